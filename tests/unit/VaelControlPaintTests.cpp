// The paper eye as pixels: the control painted with the software renderer over a colour that no
// picture uses, so that anything seen through the drawing shows up.
#include "ApertureGeometry.h"
#include "FocusLoop.h"
#include "NuvloxEditor.h"
#include "NuvloxProcessor.h"
#include "VaelControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

struct VaelControlTestAccess
{
    static void dropBlade (VaelControl& control, int blade) { control.bladeImages[(size_t) blade] = {}; }

    static void keepOnlyTheEye (VaelControl& control)
    {
        control.pupilImage = {};
        for (auto& blade : control.bladeImages)
            blade = {};
    }

    static const juce::Image& eye (const VaelControl& control) { return control.eyeImage; }
    static void dropEye (VaelControl& control) { control.eyeImage = {}; }
    static void restoreEye (VaelControl& control, const juce::Image& eye) { control.eyeImage = eye; }
    static bool eyeWasCopied (const VaelControl& control) { return control.eyeLayer.lastDrawWasCopied(); }
    static void showFocus (VaelControl& control, bool shown) { control.showsFocus = shown; }

    static bool allPicturesLoaded (const VaelControl& control)
    {
        auto loaded = control.eyeImage.isValid() && control.pupilImage.isValid();
        for (const auto& blade : control.bladeImages)
            loaded = loaded && blade.isValid();
        return loaded;
    }
};

namespace
{
const juce::Colour behind { 0xffff00ff };

bool looksLikeBehind (juce::Colour c)
{
    return c.getRed() > 200 && c.getGreen() < 80 && c.getBlue() > 200;
}

bool looksLikePupil (juce::Colour c)
{
    return juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) < 70;
}

int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()));
}

struct PaintedControl
{
    NuvloxProcessor processor;
    std::unique_ptr<VaelControl> control;

    PaintedControl (float v, int width = 510, int height = 255)
    {
        auto& vael = *processor.parameters.getParameter ("vael");
        vael.setValueNotifyingHost (v);
        control = std::make_unique<VaelControl> (vael);
        control->setSize (width, height);
    }

    ApertureGeometry geometry() const
    {
        return { (float) control->getWidth(), (float) control->getHeight(), control->getDisplayedValue() };
    }

    juce::Image paint (int width, int height, juce::Colour background = behind) const
    {
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (background);
        control->paint (g);
        return image;
    }

    juce::Image paint() const { return paint (control->getWidth(), control->getHeight()); }
};

juce::Colour pixelAtPolar (const juce::Image& image, const ApertureGeometry& g, float radius, float angle)
{
    return image.getPixelAt ((int) std::lround (g.cx + radius * std::cos (angle)),
                             (int) std::lround (g.cy + radius * std::sin (angle)));
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

const float openings[] = { 0.0f, 0.5f, 1.0f };
} // namespace

TEST (VaelControlPaint, AllPicturesAreLoaded)
{
    PaintedControl painted (0.0f);
    EXPECT_TRUE (VaelControlTestAccess::allPicturesLoaded (*painted.control));
}

TEST (VaelControlPaint, ApertureShowsBladesOrPupilNeverWhatIsBehind)
{
    for (const auto v : openings)
    {
        PaintedControl painted (v);
        const auto g = painted.geometry();
        const auto image = painted.paint();

        int seeThrough = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (juce::Point<float> ((float) x, (float) y).getDistanceFrom ({ g.cx, g.cy }) < 0.9f * g.r
                    && looksLikeBehind (image.getPixelAt (x, y)))
                    ++seeThrough;
        EXPECT_EQ (seeThrough, 0) << "v = " << v;

        // Closed, blade paper meets at the centre; open, the black pupil shows there.
        const auto centre = image.getPixelAt ((int) g.cx, (int) g.cy);
        EXPECT_EQ (looksLikePupil (centre), v > 0.0f) << "v = " << v << ": " << centre.toDisplayString (true);
    }
}

TEST (VaelControlPaint, OpeningWidensWithTheValue)
{
    float previous = -1.0f;
    for (const auto v : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
    {
        PaintedControl painted (v);
        const auto g = painted.geometry();
        const auto image = painted.paint();

        // Outward along blade 0's axis, the pupil ends where its inner edge lies.
        float edge = 0.0f;
        while (edge < g.r && looksLikePupil (pixelAtPolar (image, g, edge, g.t)))
            edge += 0.25f;

        EXPECT_NEAR (edge, g.e, 2.0f) << "v = " << v;
        EXPECT_GT (edge, previous) << "v = " << v;
        previous = edge;
    }
}

// Where blade 0 (red) shows is where dropping it changes the picture: a wedge centred on its axis,
// which turns clockwise as the aperture closes. Nothing else changes.
TEST (VaelControlPaint, RingTurnsWithTheValueAndAMissingBladeOpensOnlyItsWedge)
{
    constexpr float visibleHalfAngle = juce::MathConstants<float>::pi / 3.0f - 0.5295988f;

    for (const auto v : openings)
    {
        PaintedControl full (v), gap (v);
        VaelControlTestAccess::dropBlade (*gap.control, 0);
        const auto g = full.geometry();
        const auto withBlade = full.paint();
        const auto withoutBlade = gap.paint();

        // The red arc on a circle between the widest opening and the rim.
        const auto radius = 0.9f * g.r;
        float first = 10.0f, last = -10.0f;
        for (float angle = -1.5f; angle <= 1.5f; angle += 0.002f)
        {
            if (channelDistance (pixelAtPolar (withBlade, g, radius, angle), pixelAtPolar (withoutBlade, g, radius, angle)) > 24)
            {
                first = juce::jmin (first, angle);
                last = juce::jmax (last, angle);
            }
        }

        EXPECT_NEAR ((first + last) * 0.5f, g.t, 0.015f) << "v = " << v;
        EXPECT_NEAR (last - first, 2.0f * visibleHalfAngle, 0.03f) << "v = " << v;
        EXPECT_TRUE (looksLikeBehind (pixelAtPolar (withoutBlade, g, radius, g.t))) << "v = " << v;

        // Every changed pixel lies in that wedge.
        int strays = 0;
        for (int y = 0; y < withBlade.getHeight(); ++y)
            for (int x = 0; x < withBlade.getWidth(); ++x)
            {
                if (withBlade.getPixelAt (x, y) == withoutBlade.getPixelAt (x, y))
                    continue;

                const auto offset = juce::Point<float> ((float) x, (float) y) - juce::Point<float> (g.cx, g.cy);
                const auto angle = std::remainder (std::atan2 (offset.y, offset.x) - g.t, juce::MathConstants<float>::twoPi);
                const auto margin = 1.5f / juce::jmax (1.0f, offset.getDistanceFromOrigin());
                if (std::abs (angle) > visibleHalfAngle + margin || offset.getDistanceFromOrigin() > g.r + 1.0f)
                    ++strays;
            }
        EXPECT_EQ (strays, 0) << "v = " << v;
    }
}

// The pupil and blades are drawn first and clipped to the aperture circle; the eye lies on top, so
// they show only where its paper is not.
TEST (VaelControlPaint, PupilAndBladesShowOnlyThroughTheEyesHole)
{
    for (const auto v : openings)
    {
        PaintedControl full (v), eyeOnly (v);
        VaelControlTestAccess::keepOnlyTheEye (*eyeOnly.control);
        const auto g = full.geometry();
        const auto everything = full.paint();
        const auto eye = eyeOnly.paint();

        // Where the eye alone looks the same over two very different colours, its paper is opaque.
        const auto eyeOverCyan = eyeOnly.paint (eye.getWidth(), eye.getHeight(), juce::Colour (0xff00ffff));

        int outsideCircle = 0, throughPaper = 0, changed = 0;
        for (int y = 0; y < eye.getHeight(); ++y)
            for (int x = 0; x < eye.getWidth(); ++x)
            {
                const auto difference = channelDistance (everything.getPixelAt (x, y), eye.getPixelAt (x, y));
                if (difference == 0)
                    continue;

                ++changed;
                if (juce::Point<float> ((float) x, (float) y).getDistanceFrom ({ g.cx, g.cy }) > g.r + 1.0f)
                    ++outsideCircle;
                if (channelDistance (eye.getPixelAt (x, y), eyeOverCyan.getPixelAt (x, y)) <= 3 && difference > 4)
                    ++throughPaper;
            }

        EXPECT_EQ (outsideCircle, 0) << "v = " << v;
        EXPECT_EQ (throughPaper, 0) << "v = " << v;
        EXPECT_GT (changed, 0) << "v = " << v;
    }
}

TEST (VaelControlPaint, EyeFillsTheFittedRectangleOnly)
{
    struct { int w, h; juce::Rectangle<int> eye; } cases[] = {
        { 510, 255, { 0, 0, 509, 254 } },
        { 400, 300, { 0, 50, 400, 200 } },
        { 1000, 200, { 300, 0, 400, 200 } },
    };

    for (const auto& c : cases)
    {
        PaintedControl painted (0.5f, c.w, c.h);
        const auto image = painted.paint();

        int outside = 0, inside = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                if (image.getPixelAt (x, y) != behind)
                    ++(c.eye.contains (x, y) ? inside : outside);

        EXPECT_EQ (outside, 0) << c.w << " x " << c.h;
        EXPECT_GT (inside, c.eye.getWidth() * c.eye.getHeight() / 4) << c.w << " x " << c.h;
    }
}

// The eye is exactly the picture stretched into the fitted rectangle, also after a resize and on
// a second paint.
TEST (VaelControlPaint, EyeIsThePictureStretchedInPlace)
{
    PaintedControl painted (0.5f);
    VaelControlTestAccess::keepOnlyTheEye (*painted.control);
    const auto& eye = VaelControlTestAccess::eye (*painted.control);

    for (const auto& [w, h] : { std::pair { 510, 255 }, { 400, 300 }, { 1000, 200 }, { 510, 255 } })
    {
        painted.control->setSize (w, h);
        const auto area = painted.geometry().eyeArea();

        juce::Image direct (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g (direct);
            g.fillAll (behind);
            g.drawImage (eye, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0, 0, eye.getWidth(), eye.getHeight());
        }

        EXPECT_TRUE (sameImage (painted.paint(), direct)) << w << " x " << h;
        EXPECT_TRUE (sameImage (painted.paint(), direct)) << w << " x " << h << ", again";
    }
}

// The control at its place in the editor, painted as a host's window paints it, against the eye
// stretched straight onto the same picture: at the display scales hosts use, onto ARGB and RGB
// windows, repainted whole and, as when its value moves, the control alone, with the control moved
// (odd and even offsets), with only part of the editor repainted, and seen through a round clip.
// The control keeps the stretched eye between paints where it can; JUCE's software renderer
// resamples relative to the device origin and to the clip's spans, so a copy made at the control's
// own origin, or under another clip, differs from this by a level in a few pixels.
TEST (VaelControlPaint, EditorShowsTheEyeAsADirectDrawAtEveryDisplayScale)
{
    struct View
    {
        const char* what;
        juce::Point<int> controlAt;              // (0, 0): where the editor puts it
        juce::Rectangle<int> repainted;          // in editor pixels; empty: the whole editor
        bool throughARoundHole = false;          // a path clip, which the kept copy does not serve
        bool controlAlone = false;               // the window repaints just the control
    };
    const View views[] = {
        { "in place", {}, {} },
        { "repainted alone, as its value moves", {}, {}, false, true },
        { "moved", { 37, 101 }, {} },
        { "moved back, part repainted", {}, { 150, 90, 301, 172 } },
        { "moved to an even offset", { 8, 16 }, {} },
        { "seen through a round hole", {}, {}, true },
    };

    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
    {
        for (const auto scale : { 1.0f, 1.25f, 2.0f })
        {
            NuvloxProcessor processor;
            processor.parameters.getParameter ("vael")->setValueNotifyingHost (0.5f);
            const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            auto* control = dynamic_cast<VaelControl*> (editor->getChildComponent (0));
            ASSERT_NE (control, nullptr);
            const auto eye = VaelControlTestAccess::eye (*control);
            ASSERT_TRUE (eye.isValid());
            const auto inPlace = control->getPosition();

            for (const auto& view : views)
            {
                SCOPED_TRACE (juce::String (view.what) + ", scale " + juce::String (scale)
                              + (format == juce::Image::RGB ? ", RGB" : ", ARGB"));
                control->setTopLeftPosition (view.controlAt.isOrigin() ? inPlace : view.controlAt);
                VaelControlTestAccess::restoreEye (*control, eye);

                const auto clipAsTheView = [&] (juce::Graphics& g)
                {
                    if (! view.repainted.isEmpty())
                        g.reduceClipRegion (view.repainted);
                    if (view.throughARoundHole)
                    {
                        juce::Path hole;
                        hole.addEllipse (200.0f, 150.0f, 333.0f, 201.0f);
                        g.reduceClipRegion (hole);
                    }
                };
                // As JUCE's X11 window paints: an image of the repainted device pixels only, a context
                // whose origin is their top left, then the display scale.
                const auto windowArea = view.controlAlone
                    ? (control->getBounds().toFloat() * scale).getSmallestIntegerContainer()
                    : juce::Rectangle<int> (juce::roundToInt ((float) editor->getWidth() * scale),
                                            juce::roundToInt ((float) editor->getHeight() * scale));
                const auto onTheWindow = [&] (juce::Image& image, auto&& draw)
                {
                    juce::LowLevelGraphicsSoftwareRenderer context (image, -windowArea.getPosition(),
                                                                    juce::RectangleList<int> (image.getBounds()));
                    context.addTransform (juce::AffineTransform::scale (scale));
                    juce::Graphics g (context);
                    clipAsTheView (g);
                    draw (g);
                };
                const auto paintEditor = [&]
                {
                    juce::Image image (format, windowArea.getWidth(), windowArea.getHeight(), true, juce::SoftwareImageType());
                    onTheWindow (image, [&] (juce::Graphics& g) { editor->paintEntireComponent (g, true); });
                    return image;
                };
                // Twice: the first paint makes the kept copy, the second only copies it.
                const auto first = paintEditor();
                const auto second = paintEditor();
                EXPECT_EQ (VaelControlTestAccess::eyeWasCopied (*control), ! view.throughARoundHole);

                // The same editor without the control's eye, then the eye drawn directly where and
                // as the control places it.
                VaelControlTestAccess::dropEye (*control);
                auto direct = paintEditor();
                onTheWindow (direct, [&] (juce::Graphics& g)
                {
                    const auto area = ApertureGeometry ((float) control->getWidth(), (float) control->getHeight(),
                                                        control->getDisplayedValue()).eyeArea();
                    g.setOrigin (control->getPosition());
                    g.reduceClipRegion (control->getLocalBounds());
                    g.drawImage (eye, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0, 0, eye.getWidth(), eye.getHeight());
                });

                EXPECT_TRUE (sameImage (first, direct));
                EXPECT_TRUE (sameImage (second, direct));
            }
            editor->processor.editorBeingDeleted (editor.get());
        }
    }
}

TEST (VaelControlPaint, EmptyControlDrawsNothing)
{
    PaintedControl painted (1.0f, 0, 0);
    const auto image = painted.paint (32, 32);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y), behind) << x << ", " << y;
}

TEST (VaelControlPaint, PaintingIsRepeatableAndLeavesTheValueAlone)
{
    PaintedControl painted (0.5f);
    const auto before = painted.control->getDisplayedValue();

    EXPECT_TRUE (sameImage (painted.paint(), painted.paint()));
    EXPECT_EQ (painted.control->getDisplayedValue(), before);
}

TEST (VaelControlPaint, FocusLoopIsDrawnOnlyWhenShownAndStaysInsideTheControl)
{
    // The pen's red, where nothing else on the control is red: outside the aperture's red blade.
    const auto penPixels = [] (const juce::Image& image, const ApertureGeometry& geometry)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                const auto outsideAperture = juce::Point<float> ((float) x, (float) y).getDistanceFrom ({ geometry.cx, geometry.cy }) > geometry.r + 2.0f;
                n += outsideAperture && c.getRed() > 140 && c.getGreen() < 90 && c.getBlue() < 90 ? 1 : 0;
            }
        return n;
    };

    for (const auto v : openings)
    {
        SCOPED_TRACE (v);
        PaintedControl painted (v);
        EXPECT_EQ (penPixels (painted.paint(), painted.geometry()), 0);

        VaelControlTestAccess::showFocus (*painted.control, true);
        EXPECT_GT (penPixels (painted.paint(), painted.geometry()), 2000) << "no loop round the eye";
    }

    // Whole, inside the box it is given, whatever its proportions.
    for (const auto box : { juce::Rectangle<float> (0, 0, 510, 255), { 615.5f, 11.5f, 99, 51 }, { 3, 4, 40, 200 } })
    {
        const auto inked = focusloop::path (box).getBounds().expanded (focusloop::penWidth * 0.5f);
        EXPECT_TRUE (box.contains (inked)) << inked.toString() << " outside " << box.toString();
    }
}

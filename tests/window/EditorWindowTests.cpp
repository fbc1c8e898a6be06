// The built bundle's editor in a real window on an X display, driven by real pointer input
// (xdotool, through the server's test extension) and judged by what the host sees.
#include "EditorWindow.h"
#include "HostEvents.h"
#include "HostFixture.h"
#include "MessagePump.h"
#include "VirtualDisplay.h"

#include <cmath>
#include <functional>
#include <tuple>
#include <utility>

namespace
{
// Where things are in the editor: the WET button, and the aperture at the control's usual place
// (105, 140) and size.
const juce::Rectangle<int> buttonArea { 632, 22, 66, 30 };
const juce::Point<float> apertureCentre { 105.0f + 255.0f, 140.0f + 139.14f };
constexpr float apertureRadius = 70.15f;

class RealWindow : public HostedNuvlox
{
protected:
    // Each program gets its own server, so the cases can run side by side as separate programs.
    static void SetUpTestSuite()
    {
        static const VirtualDisplay display;
        ASSERT_TRUE (display.getError().empty()) << display.getError();
        HostedNuvlox::SetUpTestSuite();
    }

    void SetUp() override
    {
        instance = create();
        ASSERT_NE (instance, nullptr);
        const auto found = PluginHost::findParameters (*instance);
        ASSERT_TRUE (found.found());
        vael = found.vael;
        wet = found.wet;

        window = std::make_unique<EditorWindow> (*instance);
        ASSERT_TRUE (window->isOpen()) << window->getError();
        heard = std::make_unique<HostEvents> (*instance);
    }

    void TearDown() override
    {
        heard.reset();
        window.reset();
        instance.reset();
    }

    // Runs xdotool with the given commands while the message loop keeps running, as a user's
    // hand moves the mouse while the host's loop runs.
    void xdotool (const juce::StringArray& commands)
    {
        juce::StringArray command { "xdotool" };
        command.addArray (commands);
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (command)) << "xdotool is missing";
        ASSERT_TRUE (MessagePump::runUntil ([&] { return ! process.isRunning(); }, 20000)) << "xdotool hung";
        ASSERT_EQ (process.getExitCode(), 0u) << process.readAllProcessOutput();
        // Let the plug-in's events, its timer and the host's notifications all arrive.
        MessagePump::runFor (150);
    }

    // Moves to a point in an editor's coordinates (the fixture's window unless told).
    juce::StringArray moveTo (juce::Point<int> editorPoint, const EditorWindow* in = nullptr) const
    {
        const auto p = (in != nullptr ? in : window.get())->getScreenBounds().getPosition() + editorPoint;
        return { "mousemove", juce::String (p.x), juce::String (p.y) };
    }

    // The pointer off the editor, so that no hover look or tip is in the picture.
    void movePointerAway() { xdotool ({ "mousemove", "1560", "860" }); }

    // Press at `from`, move in small steps by `dy`, release: how a hand drags.
    void drag (juce::Point<int> from, int dy, const EditorWindow* in = nullptr)
    {
        auto c = moveTo (from, in);
        c.addArray ({ "sleep", "0.1", "mousedown", "1", "sleep", "0.05" });
        const int steps = std::abs (dy) / 10;
        for (int i = 1; i <= steps; ++i)
        {
            c.addArray (moveTo (from.translated (0, dy * i / steps), in));
            c.addArray ({ "sleep", "0.02" });
        }
        c.addArray ({ "mouseup", "1" });
        xdotool (c);
    }

    void click (juce::Point<int> where, int times = 1, const EditorWindow* in = nullptr)
    {
        auto c = moveTo (where, in);
        c.addArray ({ "sleep", "0.1", "click", "--repeat", juce::String (times), "--delay", "80", "1" });
        xdotool (c);
    }

    void setFromHost (juce::AudioProcessorParameter& p, float value)
    {
        p.setValueNotifyingHost (value);
        heard->take();
    }

    // Runs the loop until the host has heard what the input did (a loaded machine may take a
    // while to deliver it).
    static bool waitFor (const std::function<bool()>& heard) { return MessagePump::runUntil (heard, 5000); }

    bool gesturesClosed (juce::AudioProcessorParameter& p, int atLeast)
    {
        const auto i = p.getParameterIndex();
        const auto begins = heard->count (HostEvents::Kind::begin, i);
        return begins >= atLeast && begins == heard->count (HostEvents::Kind::end, i);
    }

    // Waits for at least that many closed gestures on the parameter; if they never come, says
    // what the host did hear.
    testing::AssertionResult gesturesClose (juce::AudioProcessorParameter& p, int atLeast)
    {
        if (waitFor ([&] { return gesturesClosed (p, atLeast); }))
            return testing::AssertionSuccess();

        auto failure = testing::AssertionFailure();
        failure << "expected " << atLeast << " closed gestures on parameter " << p.getParameterIndex() << "; heard:";
        for (const auto& e : heard->events())
            failure << " " << e;
        return failure;
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::AudioProcessorParameter* vael = nullptr;
    juce::AudioProcessorParameter* wet = nullptr;
    std::unique_ptr<EditorWindow> window;
    // Gestures and values as a DAW's automation recorder hears them.
    std::unique_ptr<HostEvents> heard;
};

// Pixels within the aperture that show black pupil.
int darkPixelsInAperture (const juce::Image& shot)
{
    int dark = 0;
    for (int y = (int) (apertureCentre.y - apertureRadius); y <= (int) (apertureCentre.y + apertureRadius); ++y)
        for (int x = (int) (apertureCentre.x - apertureRadius); x <= (int) (apertureCentre.x + apertureRadius); ++x)
            if (apertureCentre.getDistanceFrom ({ (float) x, (float) y }) < apertureRadius * 0.9f
                && shot.getPixelAt (x, y).getPerceivedBrightness() < 0.2f)
                ++dark;
    return dark;
}

// Pixels of the focus loop's red pen in an area of the editor, leaving out another (the eye's red
// blade, the button's face).
int redInk (const juce::Image& shot, juce::Rectangle<int> area, juce::Rectangle<int> leaveOut = {})
{
    int red = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = shot.getPixelAt (x, y);
            if (! leaveOut.contains (x, y) && c.getRed() > 140 && c.getGreen() < 90 && c.getBlue() < 90)
                ++red;
        }
    return red;
}

// The part of two pictures that differs, as a bounding box (empty if they agree).
juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> area;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
    return area;
}
} // namespace

TEST_F (RealWindow, ShowsTheEditorAndFollowsVael)
{
    const auto shotsFolder = juce::SystemStats::getEnvironmentVariable ("NUVLOX_SCREENSHOT_DIR", {});
    movePointerAway();
    for (const auto v : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE ("vael " + std::to_string (v));
        setFromHost (*vael, v);
        const auto shot = window->captureWhenStill();
        ASSERT_TRUE (shot.isValid());
        EXPECT_EQ (shot.getBounds(), juce::Rectangle<int> (0, 0, 720, 480));

        // The background sheet fills the window: light paper in every corner.
        for (const auto corner : { juce::Point<int> (2, 2), { 717, 2 }, { 2, 477 }, { 717, 477 } })
            EXPECT_GT (shot.getPixelAt (corner.x, corner.y).getPerceivedBrightness(), 0.5f) << corner.toString();

        // Closed, the blades meet over the pupil; open, most of the six-sided hole (edges at
        // 0.68 v r from the centre) shows black pupil, and nothing much beyond it.
        const auto edge = 0.68f * v * apertureRadius;
        const auto hole = 2.0f * std::sqrt (3.0f) * edge * edge;
        const auto dark = (float) darkPixelsInAperture (shot);
        if (v == 0.0f)
            EXPECT_LT (dark, 1000.0f) << "the closed aperture shows pupil";
        else
            EXPECT_TRUE (dark > 0.6f * hole && dark < hole + 1000.0f) << dark << " dark pixels for a hole of " << hole;

        if (shotsFolder.isNotEmpty())
        {
            const auto file = juce::File (shotsFolder).getChildFile ("editor-vael-" + juce::String (juce::roundToInt (v * 100)) + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (shot, out)) << file.getFullPathName();
        }
    }
}

TEST_F (RealWindow, DragUpOverTheEyeOpensByTravel)
{
    setFromHost (*vael, 0.0f);

    // 130 pixels up of the 260 that sweep the range.
    drag ({ 360, 330 }, -130);
    EXPECT_TRUE (gesturesClose (*vael, 1));
    EXPECT_NEAR (vael->getValue(), 0.5f, 0.002f);

    // And back down part of the way.
    drag ({ 360, 200 }, 65);
    EXPECT_TRUE (gesturesClose (*vael, 2));
    EXPECT_NEAR (vael->getValue(), 0.25f, 0.002f);
    EXPECT_EQ (wet->getValue(), 0.0f);
}

TEST_F (RealWindow, DoubleClickOnTheEyeResetsToHalf)
{
    setFromHost (*vael, 0.9f);
    click ({ 300, 250 }, 2);
    EXPECT_TRUE (gesturesClose (*vael, 3)) << "two presses and the reset, each a closed gesture";
    EXPECT_FLOAT_EQ (vael->getValue(), 0.5f);
}

TEST_F (RealWindow, ClickingWetTogglesItAndItsColour)
{
    // The face's warmth: the orange on-colour is far redder than blue, the beige off-colour not.
    const auto faceWarmth = [this]
    {
        const auto face = window->captureWhenStill().getPixelAt (buttonArea.getX() + 6, buttonArea.getCentreY());
        return (int) face.getRed() - (int) face.getBlue();
    };
    EXPECT_LT (faceWarmth(), 60);

    click (buttonArea.getCentre());
    EXPECT_TRUE (gesturesClose (*wet, 1));
    EXPECT_EQ (wet->getValue(), 1.0f);
    EXPECT_GT (faceWarmth(), 90);

    // Far enough apart not to be a double-click.
    MessagePump::runFor (500);
    click (buttonArea.getCentre());
    EXPECT_TRUE (gesturesClose (*wet, 2));
    EXPECT_EQ (wet->getValue(), 0.0f);
    EXPECT_LT (faceWarmth(), 60);
    EXPECT_EQ (vael->getValue(), 0.0f);
}

TEST_F (RealWindow, TwoInstancesSideBySideStayApart)
{
    auto other = create();
    ASSERT_NE (other, nullptr);
    const auto others = PluginHost::findParameters (*other);
    ASSERT_TRUE (others.found());
    auto* const otherVael = others.vael;
    auto* const otherWet = others.wet;
    EditorWindow otherWindow (*other, { 800, 40 });
    ASSERT_TRUE (otherWindow.isOpen()) << otherWindow.getError();
    // Input reaches it once it is up and has painted, which a loaded machine may delay.
    ASSERT_TRUE (otherWindow.captureWhenStill().isValid());

    setFromHost (*vael, 0.0f);
    drag ({ 360, 330 }, -130);
    click (buttonArea.getCentre(), 1, &otherWindow);
    EXPECT_TRUE (waitFor ([&] { return gesturesClosed (*vael, 1) && otherWet->getValue() == 1.0f; }));

    EXPECT_NEAR (vael->getValue(), 0.5f, 0.002f);
    EXPECT_EQ (wet->getValue(), 0.0f);
    EXPECT_EQ (otherVael->getValue(), 0.0f);
    EXPECT_EQ (otherWet->getValue(), 1.0f);
}

TEST_F (RealWindow, ReopeningTheViewLeavesParametersAlone)
{
    window.reset();
    setFromHost (*vael, 0.3f);
    setFromHost (*wet, 1.0f);

    for (int i = 0; i < 12; ++i)
    {
        EditorWindow again (*instance);
        ASSERT_TRUE (again.isOpen()) << again.getError();
        MessagePump::runFor (i % 4 == 0 ? 100 : 0);
    }

    EXPECT_FLOAT_EQ (vael->getValue(), 0.3f);
    EXPECT_EQ (wet->getValue(), 1.0f);
    EXPECT_EQ (heard->count (HostEvents::Kind::begin), 0) << "a view that only opens and closes must not edit";
}

TEST_F (RealWindow, TooltipAppearsAfterAPauseOnTheEyeOnly)
{
    setFromHost (*vael, 0.5f);
    // JUCE's TooltipWindow shows tips only in the active window, as after a click into it; without a
    // window manager nothing else makes it active.
    click ({ 40, 440 });
    movePointerAway();
    auto baseline = window->captureWhenStill();

    // Over the eye: nothing at first, then the read-out next to the pointer.
    const auto restStart = juce::Time::getMillisecondCounter();
    xdotool (moveTo ({ 300, 250 }));
    const auto early = window->capture();
    if (juce::Time::getMillisecondCounter() - restStart < 450)
        EXPECT_TRUE (differingArea (baseline, early).isEmpty()) << "the tip came before its delay";

    EXPECT_TRUE (waitFor ([&] { return ! differingArea (baseline, window->capture()).isEmpty(); }))
        << "no tooltip after resting on the eye";
    const auto tip = differingArea (baseline, window->captureWhenStill());
    EXPECT_LT (tip.getWidth(), 200);
    EXPECT_LT (tip.getHeight(), 60);

    // Over the button: its hover look, and nothing anywhere else however long the mouse rests.
    movePointerAway();
    MessagePump::runFor (1000);
    baseline = window->captureWhenStill();
    xdotool (moveTo (buttonArea.getCentre()));
    MessagePump::runFor (1500);
    const auto changed = differingArea (baseline, window->captureWhenStill());
    EXPECT_TRUE (changed.isEmpty() || buttonArea.contains (changed)) << "something besides the button changed: " << changed.toString();
}

TEST_F (RealWindow, TheKeyboardAloneReachesAndWorksBothControls)
{
    setFromHost (*vael, 0.5f);
    const juce::Rectangle<int> eyeBox { 105, 140, 510, 255 };
    const auto aroundWet = buttonArea.expanded (20, 14);
    const auto aroundEye = eyeBox;
    const auto eyeInside = eyeBox.reduced (40, 30);
    const auto loops = [&]
    {
        const auto shot = window->captureWhenStill();
        return std::pair<int, int> { redInk (shot, aroundEye, eyeInside), redInk (shot, aroundWet, buttonArea) };
    };

    // A click on the page activates the window: the focus goes to VAEL, unseen.
    click ({ 40, 440 });
    movePointerAway();
    EXPECT_EQ (loops(), (std::pair<int, int> { 0, 0 })) << "a loop without keyboard use";
    xdotool ({ "key", "Up" });
    EXPECT_TRUE (gesturesClose (*vael, 1));
    EXPECT_NEAR (vael->getValue(), 0.51f, 1.0e-6f);
    auto [eyeLoop, wetLoop] = loops();
    EXPECT_GT (eyeLoop, 500) << "the key's use shows where the focus is";
    EXPECT_EQ (wetLoop, 0);

    // Tab: WET, and Return flips it; the arrows are not VAEL's there.
    xdotool ({ "key", "Tab" });
    std::tie (eyeLoop, wetLoop) = loops();
    EXPECT_EQ (eyeLoop, 0);
    EXPECT_GT (wetLoop, 150);
    EXPECT_EQ (redInk (window->captureWhenStill(), buttonArea), 0) << "the loop crosses the button";
    xdotool ({ "key", "Return" });
    EXPECT_TRUE (gesturesClose (*wet, 1));
    EXPECT_EQ (wet->getValue(), 1.0f);
    xdotool ({ "key", "Down" });
    EXPECT_NEAR (vael->getValue(), 0.51f, 1.0e-6f);

    // Shift-Tab back to VAEL, whose keys work again; Tab twice comes round to it too.
    xdotool ({ "key", "shift+Tab" });
    xdotool ({ "key", "Down", "Down" });
    EXPECT_TRUE (gesturesClose (*vael, 3));
    EXPECT_NEAR (vael->getValue(), 0.49f, 1.0e-6f);
    xdotool ({ "key", "Tab", "Tab", "Left" });
    EXPECT_TRUE (gesturesClose (*vael, 4));
    EXPECT_NEAR (vael->getValue(), 0.48f, 1.0e-6f);
    std::tie (eyeLoop, wetLoop) = loops();
    EXPECT_GT (eyeLoop, 500);
    EXPECT_EQ (wetLoop, 0);
    EXPECT_EQ (wet->getValue(), 1.0f);

    // A drag is the mouse's: the loop goes.
    drag ({ 360, 300 }, -26);
    EXPECT_TRUE (gesturesClose (*vael, 5));
    movePointerAway();
    EXPECT_EQ (loops(), (std::pair<int, int> { 0, 0 }));
}

#include "EyeLayer.h"

namespace
{
using SavedState = juce::RenderingHelpers::SoftwareRendererSavedState;

// The software renderer's present state: LowLevelGraphicsSoftwareRenderer keeps its stack of
// states protected, and the kept eye must be drawn under exactly that state.
struct SoftwareRendererState final : juce::LowLevelGraphicsSoftwareRenderer
{
    static SavedState& of (juce::LowLevelGraphicsSoftwareRenderer& renderer)
    {
        return *(renderer.*(&SoftwareRendererState::stack));
    }
};

void drawStretched (juce::Graphics& g, const juce::Image& eye, juce::Rectangle<int> area)
{
    g.drawImage (eye, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                 0, 0, eye.getWidth(), eye.getHeight(), false);
}

bool sameRectangles (const juce::RectangleList<int>& a, const juce::RectangleList<int>& b)
{
    if (a.getNumRectangles() != b.getNumRectangles())
        return false;

    for (int i = 0; i < a.getNumRectangles(); ++i)
        if (a.getRectangle (i) != b.getRectangle (i))
            return false;

    return true;
}

// Beyond this the eye is stretched directly rather than kept. The canvas that makes the kept copy
// reaches from the device origin, but only the pixels under the clip are ever written.
constexpr int largestKeptSide = 8192;
} // namespace

bool EyeLayer::Key::operator== (const Key& other) const
{
    return picture.getPixelData() == other.picture.getPixelData() && area == other.area && onlyTranslated == other.onlyTranslated
        && offset == other.offset && transform == other.transform && alpha == other.alpha
        && quality == other.quality && sameRectangles (clip, other.clip);
}

void EyeLayer::reset()
{
    kept = {};
    hasKept = false;
    copied = false;
}

void EyeLayer::draw (juce::Graphics& g, const juce::Image& eye, juce::Rectangle<int> area)
{
    copied = false;

    if (! eye.isValid() || area.isEmpty())
        return;

    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (renderer == nullptr)
        return drawStretched (g, eye, area);

    auto& state = SoftwareRendererState::of (*renderer);
    if (state.clip == nullptr)
        return; // nothing would be drawn

    const auto* clipList = dynamic_cast<const SavedState::RectangleListRegionType*> (state.clip.get());
    const auto destinationFormat = state.image.getFormat();
    if (clipList == nullptr || (destinationFormat != juce::Image::ARGB && destinationFormat != juce::Image::RGB))
        return drawStretched (g, eye, area);

    Key key;
    key.picture = eye;
    key.area = area;
    key.onlyTranslated = state.transform.isOnlyTranslated;
    key.offset = state.transform.offset;
    key.transform = state.transform.complexTransform;
    key.clip = clipList->clip;
    key.alpha = state.fillType.colour.getAlpha();
    key.quality = (int) state.interpolationQuality;

    if (! hasKept || ! (key == keptKey))
    {
        const auto bounds = key.clip.getBounds();
        if (bounds.getRight() > largestKeptSide || bounds.getBottom() > largestKeptSide || bounds.getX() < 0 || bounds.getY() < 0)
        {
            reset();
            return drawStretched (g, eye, area);
        }

        // Device origin shared with the context, so every span starts at the same pixel.
        juce::Image canvas (juce::Image::ARGB, bounds.getRight(), bounds.getBottom(), true, juce::SoftwareImageType());
        {
            juce::LowLevelGraphicsSoftwareRenderer layerRenderer (canvas);
            auto& layerState = SoftwareRendererState::of (layerRenderer);
            layerState.clip = state.clip;
            layerState.transform = state.transform;
            layerState.fillType = state.fillType;
            layerState.interpolationQuality = state.interpolationQuality;

            juce::Graphics layer (layerRenderer);
            drawStretched (layer, eye, area);
        }

        kept = canvas.getClippedImage (bounds).createCopy();
        keptAt = bounds.getPosition();
        keptKey = std::move (key);
        hasKept = true;
    }

    // An untransformed copy at whole device pixels blends each pixel as the stretch did; outside
    // the clip the kept pixels are transparent and change nothing.
    juce::LowLevelGraphicsSoftwareRenderer blit (state.image, {}, keptKey.clip);
    blit.drawImage (kept, juce::AffineTransform::translation ((float) keptAt.x, (float) keptAt.y));
    copied = true;
}

#include "VaelControl.h"
#include "ApertureGeometry.h"
#include "FocusLoop.h"

#include "BinaryData.h"
#include "NuvloxIdentifiers.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace
{
constexpr float dragPixelsPerRange = 260.0f;
constexpr float fineDragPixelsPerRange = 1600.0f;
constexpr float wheelStep = 0.12f;
constexpr float fineWheelStep = 0.02f;
constexpr float keyStep = 0.01f;
constexpr float resetValue = 0.5f;
constexpr float repaintThreshold = 0.0001f;

float clampToRange (float v) noexcept
{
    return v < 0.0f ? 0.0f : juce::jmin (v, 1.0f);
}

juce::String readOut (const juce::RangedAudioParameter& parameter, float normalised)
{
    return juce::String (nuvlox::ids::vaelName) + " " + juce::String (parameter.convertFrom0to1 (normalised), 1) + "%";
}

// The value as accessibility clients read it after the title: the tooltip's number and the
// parameter's unit, as hosts show a value and its label ("70.0 %").
juce::String valueText (const juce::RangedAudioParameter& parameter, float normalised)
{
    return juce::String (parameter.convertFrom0to1 (normalised), 1) + " " + parameter.getLabel();
}

// A number a user or a screen reader may type, with or without the unit: "70", "-3", "12.5 %".
// Anything else is no value.
std::optional<double> parseTypedValue (const juce::String& typed, const juce::String& unit)
{
    auto text = typed.trim();
    if (unit.isNotEmpty() && text.endsWith (unit))
        text = text.dropLastCharacters (unit.length()).trimEnd();

    auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;
    if (! digits.containsAnyOf ("0123456789") || ! digits.containsOnly ("0123456789.")
        || digits.indexOfChar ('.') != digits.lastIndexOfChar ('.'))
        return std::nullopt;

    return text.getDoubleValue();
}
} // namespace

// The control's value in the parameter's own units (percent), with the arrow keys' step.
class VaelControl::AccessibleValue final : public juce::AccessibilityValueInterface
{
public:
    explicit AccessibleValue (VaelControl& c) : control (c) {}

    bool isReadOnly() const override { return false; }

    double getCurrentValue() const override { return parameter().convertFrom0to1 (parameter().getValue()); }
    juce::String getCurrentValueAsString() const override { return valueText (parameter(), parameter().getValue()); }

    // Like an arrow key: one gesture of its own, or a part of the mouse's while a drag holds one.
    // Values outside the range are clamped; what is not a number changes nothing.
    void setValue (double newValue) override
    {
        if (! std::isfinite (newValue))
            return;

        const auto& range = parameter().getNormalisableRange();
        control.writeInGesture (parameter().convertTo0to1 ((float) juce::jlimit ((double) range.start, (double) range.end, newValue)));
    }

    void setValueAsString (const juce::String& newValue) override
    {
        if (const auto typed = parseTypedValue (newValue, parameter().getLabel()))
            setValue (*typed);
    }

    AccessibleValueRange getRange() const override
    {
        const auto& range = parameter().getNormalisableRange();
        return { { range.start, range.end }, (double) parameter().convertFrom0to1 (keyStep) - range.start };
    }

private:
    const juce::RangedAudioParameter& parameter() const noexcept { return control.parameter; }

    VaelControl& control;
};

VaelControl::VaelControl (juce::RangedAudioParameter& vaelParameter)
    : parameter (vaelParameter),
      displayedValue (vaelParameter.getValue())
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setWantsKeyboardFocus (true);
    setTitle (nuvlox::ids::vaelName);
    setDescription ("Drag up to open; double-click resets to 50 percent");
    setTooltip (readOut (parameter, parameter.getValue()));
    announcedValue = parameter.getValue();
    announcedText = valueText (parameter, announcedValue);

    eyeImage = juce::ImageCache::getFromMemory (BinaryData::eye_png, BinaryData::eye_pngSize);
    pupilImage = juce::ImageCache::getFromMemory (BinaryData::pupil_png, BinaryData::pupil_pngSize);

    const struct { const char* data; int size; } blades[] = {
        { BinaryData::red_png, BinaryData::red_pngSize },
        { BinaryData::orange_png, BinaryData::orange_pngSize },
        { BinaryData::yellow_png, BinaryData::yellow_pngSize },
        { BinaryData::green_png, BinaryData::green_pngSize },
        { BinaryData::blue_png, BinaryData::blue_pngSize },
        { BinaryData::purple_png, BinaryData::purple_pngSize },
    };
    for (size_t i = 0; i < bladeImages.size(); ++i)
        bladeImages[i] = juce::ImageCache::getFromMemory (blades[i].data, blades[i].size);

    startTimerHz (60);
}

VaelControl::~VaelControl()
{
    // Closing the editor mid-drag must not leave the host recording.
    if (dragging)
        parameter.endChangeGesture();
}

void VaelControl::writeClamped (float v)
{
    parameter.setValueNotifyingHost (clampToRange (v));
}

void VaelControl::writeInGesture (float v)
{
    // A key press while the mouse holds a gesture open joins it: gestures on one parameter must
    // never nest.
    const auto ownGesture = ! dragging;
    if (ownGesture)
        parameter.beginChangeGesture();

    writeClamped (v);

    if (ownGesture)
        parameter.endChangeGesture();
}

void VaelControl::writeStep (float step)
{
    writeInGesture (parameter.getValue() + step);
}

void VaelControl::mouseDown (const juce::MouseEvent& event)
{
    // The mouse in use: the focus loop goes until a key is used again.
    showFocus (false);
    pressing = true;
    grabKeyboardFocus();
    pressing = false;
    lastDragY = event.position.y;

    if (! dragging)
    {
        dragging = true;
        parameter.beginChangeGesture();
    }
}

void VaelControl::mouseDrag (const juce::MouseEvent& event)
{
    const auto pixelsPerRange = event.mods.isShiftDown() ? fineDragPixelsPerRange : dragPixelsPerRange;
    writeClamped (parameter.getValue() + (lastDragY - event.position.y) / pixelsPerRange);
    lastDragY = event.position.y;
}

void VaelControl::mouseUp (const juce::MouseEvent&)
{
    if (dragging)
    {
        dragging = false;
        parameter.endChangeGesture();
    }
}

void VaelControl::mouseDoubleClick (const juce::MouseEvent&)
{
    if (dragging)
    {
        dragging = false;
        parameter.endChangeGesture();
    }

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (resetValue);
    parameter.endChangeGesture();
}

void VaelControl::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Consumed while dragging, so it does not scroll the host either.
    if (dragging)
        return;

    parameter.beginChangeGesture();
    const auto delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    const auto step = juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown() ? fineWheelStep : wheelStep;
    writeClamped (parameter.getValue() + step * delta);
    parameter.endChangeGesture();
}

bool VaelControl::keyPressed (const juce::KeyPress& key)
{
    // Key codes only: Shift with an arrow steps the same as without.
    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
    {
        writeStep (keyStep);
        showFocus (hasKeyboardFocus (false));
        return true;
    }

    if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
    {
        writeStep (-keyStep);
        showFocus (hasKeyboardFocus (false));
        return true;
    }

    return false;
}

// The loop shows where the keyboard brought the focus (Tab) or was used on it, not where a mouse
// press or the window's activation put it: a mouse user never sees it.
void VaelControl::focusGained (FocusChangeType cause)
{
    showFocus (! pressing && cause == focusChangedByTabKey);
}

void VaelControl::focusLost (FocusChangeType)
{
    showFocus (false);
}

void VaelControl::showFocus (bool shown)
{
    if (shown != showsFocus)
    {
        showsFocus = shown;
        repaint();
    }
}

std::unique_ptr<juce::AccessibilityHandler> VaelControl::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::slider, juce::AccessibilityActions {},
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<AccessibleValue> (*this) });
}

void VaelControl::timerCallback()
{
    const auto v = parameter.getValue();
    setTooltip (readOut (parameter, v));

    // Whatever moved the value (a drag, a key, automation from any thread, a preset), a screen
    // reader hears of it here, on the message thread, once what it would read has changed. An
    // idle tick (the same value, bit for bit) makes no text for it.
    if (std::memcmp (&v, &announcedValue, sizeof v) != 0)
    {
        announcedValue = v;
        if (auto text = valueText (parameter, v); text != announcedText)
        {
            announcedText = std::move (text);
            if (auto* handler = getAccessibilityHandler())
            {
                handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
                ++valueNotices;
            }
        }
    }

    // Against the last painted value, so a slow drift still shows once it adds up.
    if (std::abs (v - displayedValue) > repaintThreshold)
    {
        displayedValue = v;
        repaint();
    }
}

void VaelControl::paint (juce::Graphics& g)
{
    const ApertureGeometry geometry ((float) getWidth(), (float) getHeight(), displayedValue);

    {
        const juce::Graphics::ScopedSaveState outer (g);

        juce::Path circle;
        circle.addEllipse (geometry.apertureCircle());
        g.reduceClipRegion (circle, juce::AffineTransform());

        if (pupilImage.isValid())
        {
            const auto area = geometry.pupilArea();
            g.drawImage (pupilImage, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                         0, 0, pupilImage.getWidth(), pupilImage.getHeight(), false);
        }

        const auto outline = geometry.bladeOutline();

        for (int i = 0; i < ApertureGeometry::numBlades; ++i)
        {
            const auto& blade = bladeImages[(size_t) i];

            // An undecoded blade leaves its wedge open; its zero width must not reach a transform.
            if (! blade.isValid())
                continue;

            const juce::Graphics::ScopedSaveState inner (g);
            g.reduceClipRegion (outline, geometry.bladePlacement (i));
            g.drawImageTransformed (blade, geometry.bladePictureTransform (i, (float) blade.getWidth()), false);
        }
    }

    // Stretching the eye costs more than all the rest of a paint and never changes with the value:
    // the layer keeps it where a copy is exactly the same pixels.
    eyeLayer.draw (g, eyeImage, geometry.eyeArea());

    if (showsFocus)
        focusloop::draw (g, getLocalBounds().toFloat());
}


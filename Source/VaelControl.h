#pragma once

#include "EyeLayer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The paper eye: shows the vael parameter as the opening of six blades and edits it by drag,
// wheel, arrow keys and double-click, always inside change gestures. The parameter is the single
// source of truth; a 60 Hz timer brings it to the screen.
class VaelControl final : public juce::Component,
                          public juce::SettableTooltipClient,
                          public juce::Timer
{
public:
    explicit VaelControl (juce::RangedAudioParameter& vaelParameter);
    ~VaelControl() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

    // A slider to JUCE's accessibility clients (screen readers through UI Automation or macOS'
    // accessibility): its value in percent, read as the tooltip writes it and set like a key press.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    void timerCallback() override;

    // The normalised value that paint draws.
    float getDisplayedValue() const noexcept { return displayedValue; }

    // Whether paint draws the focus loop: the control has the keyboard focus, and Tab brought it
    // there or an arrow key has been used since the last mouse press.
    bool isShowingFocus() const noexcept { return showsFocus; }

    // How many valueChanged notices have gone to JUCE's accessibility handler (tests look at this:
    // on Linux JUCE passes them to no client).
    int getValueNoticeCount() const noexcept { return valueNotices; }

private:
    friend struct VaelControlTestAccess;
    class AccessibleValue;

    void writeClamped (float normalisedValue);
    void writeInGesture (float normalisedValue);
    void writeStep (float normalisedStep);
    void showFocus (bool);

    juce::Image eyeImage;
    juce::Image pupilImage;
    std::array<juce::Image, 6> bladeImages;
    juce::RangedAudioParameter& parameter;
    float lastDragY = 0.0f;
    float displayedValue;
    bool dragging = false;
    bool pressing = false;   // inside mouseDown, whose focus grab is the mouse's
    bool showsFocus = false;
    float announcedValue = 0.0f; // the value behind announcedText, so that an idle tick makes no text
    juce::String announcedText;  // the value text accessibility clients were last told of
    int valueNotices = 0;       // valueChanged notices handed to JUCE's accessibility handler
    EyeLayer eyeLayer; // the stretched eye, kept between paints

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VaelControl)
};

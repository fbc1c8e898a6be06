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

    void timerCallback() override;

    // The normalised value that paint draws.
    float getDisplayedValue() const noexcept { return displayedValue; }

private:
    friend struct VaelControlTestAccess;

    void writeClamped (float normalisedValue);
    void writeStep (float normalisedStep);

    juce::Image eyeImage;
    juce::Image pupilImage;
    std::array<juce::Image, 6> bladeImages;
    juce::RangedAudioParameter& parameter;
    float lastDragY = 0.0f;
    float displayedValue;
    bool dragging = false;
    EyeLayer eyeLayer; // the stretched eye, kept between paints

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VaelControl)
};

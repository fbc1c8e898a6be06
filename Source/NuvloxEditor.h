#pragma once

#include "VaelControl.h"

#include <juce_audio_processors/juce_audio_processors.h>

class NuvloxProcessor;

// The fixed 720 x 480 panel the host embeds: the background sheet, the paper eye bound to vael
// and the WET toggle bound to wet. Everything the user changes lives in those two parameters.
class NuvloxEditor final : public juce::AudioProcessorEditor,
                           private juce::FocusChangeListener
{
public:
    explicit NuvloxEditor (NuvloxProcessor&);
    ~NuvloxEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Whether paint draws the focus loop round WET (it has the keyboard focus).
    bool isShowingWetFocus() const noexcept { return wetShowsFocus; }

private:
    void globalFocusChanged (juce::Component*) override;

    // Destroyed in reverse: the attachment lets go of the button while the button still exists.
    juce::Image backgroundImage;
    VaelControl vaelControl;
    juce::TextButton wetButton;
    juce::AudioProcessorValueTreeState::ButtonAttachment wetAttachment;
    juce::TooltipWindow tooltipWindow;
    bool wetShowsFocus = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NuvloxEditor)
};

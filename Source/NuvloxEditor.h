#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class NuvloxProcessor;

// The fixed 720 x 480 panel the host embeds.
class NuvloxEditor final : public juce::AudioProcessorEditor
{
public:
    explicit NuvloxEditor (NuvloxProcessor&);
    ~NuvloxEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NuvloxEditor)
};

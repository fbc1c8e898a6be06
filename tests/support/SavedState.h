#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The bytes the processor's save hook gives, as a host stores them with its project.
inline juce::MemoryBlock save (juce::AudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

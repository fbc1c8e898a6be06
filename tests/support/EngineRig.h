#pragma once

// A processor driven the way JUCE's plug-in client drives it, with the engine's inputs set directly.
#include "NuvloxIdentifiers.h"
#include "NuvloxProcessor.h"

#include <gtest/gtest.h>

class EngineRig
{
public:
    void setMonoInput (bool mono)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (processor.setBusesLayout (layout));
    }

    // Raw values as the engine reads them, including ones the parameters would never hold.
    void setRaw (float vael, float wet)
    {
        processor.parameters.getRawParameterValue (nuvlox::ids::vael)->store (vael);
        processor.parameters.getRawParameterValue (nuvlox::ids::wet)->store (wet);
    }

    void prepare (double rate, int blockSize = 512) { processor.prepareToPlay (rate, blockSize); }

    void process (juce::AudioBuffer<float>& buffer) { processor.processBlock (buffer, midi); }

    // The buffer in consecutive blocks of `blockSize` (the last one shorter), processed in place.
    void run (juce::AudioBuffer<float>& buffer, int blockSize = 512)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                            std::min (blockSize, buffer.getNumSamples() - start));
            process (block);
        }
    }

    static juce::AudioBuffer<float> constant (int numSamples, float value, int channels = 2)
    {
        juce::AudioBuffer<float> buffer (channels, numSamples);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);
        return buffer;
    }

    // 1.0 at sample 0 of both channels.
    static juce::AudioBuffer<float> impulse (int numSamples)
    {
        auto buffer = constant (numSamples, 0.0f);
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, 1.0f);
        return buffer;
    }

    static juce::AudioBuffer<float> noise (int numSamples, int seed, int channels = 2)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> buffer (channels, numSamples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
        return buffer;
    }

    NuvloxProcessor processor;

private:
    juce::MidiBuffer midi;
};

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A short synthesised drum loop (two bars at 120 bpm: kick, snare, hats and a clave) whose
// sparse hits let each of the delay's taps be heard. The same every time.
class RenderDemoInput
{
public:
    static constexpr double seconds = 4.0;

    static juce::AudioBuffer<float> synthesise (double sampleRate);
};

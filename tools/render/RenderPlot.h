#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_audio_basics/juce_audio_basics.h>

// Draws a stereo impulse response as two stem plots, left above right, over the first 110 ms,
// each tap marked with its time in milliseconds and its gain.
class RenderPlot
{
public:
    static constexpr double spanSeconds = 0.110;
    static constexpr int width = 1280, height = 720;

    // `settings` is the caption line under the title, e.g. "VAEL 70.0 %   WET off   44100 Hz".
    static juce::Image draw (const juce::AudioBuffer<float>& response, double sampleRate, const juce::String& settings);
};

#include "RenderDemoInput.h"

#include <cmath>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// One voice rendered into `out` from sample `start`, panned (-1 left .. 1 right).
template <typename Voice>
void addHit (juce::AudioBuffer<float>& out, double sampleRate, double startSeconds, double lengthSeconds,
             float gain, float pan, Voice&& voice)
{
    const auto start = (int) std::lround (startSeconds * sampleRate);
    const auto length = juce::jmin ((int) (lengthSeconds * sampleRate), out.getNumSamples() - start);
    const float gains[] { gain * std::sqrt (0.5f * (1.0f - pan)), gain * std::sqrt (0.5f * (1.0f + pan)) };

    for (int i = 0; i < length; ++i)
    {
        const auto v = (float) voice ((double) i / sampleRate);
        for (int c = 0; c < 2; ++c)
            out.addSample (c, start + i, v * gains[c]);
    }
}
} // namespace

juce::AudioBuffer<float> RenderDemoInput::synthesise (double sampleRate)
{
    juce::AudioBuffer<float> out (2, (int) std::lround (seconds * sampleRate));
    out.clear();

    juce::Random random (20261220);
    const double sixteenth = 60.0 / 120.0 / 4.0;

    for (int bar = 0; bar < 2; ++bar)
    {
        const auto at = [&] (int step) { return (bar * 16 + step) * sixteenth; };

        for (int step : { 0, 6, 8, 11 })
        {
            // Kick: a sine falling from 160 to 48 Hz, with a short click on top.
            double phase = 0.0, lastT = 0.0;
            addHit (out, sampleRate, at (step), 0.45, 0.9f, 0.0f, [&] (double t)
            {
                const auto frequency = 48.0 + 112.0 * std::exp (-t / 0.035);
                phase += twoPi * frequency * (t - lastT);
                lastT = t;
                const auto click = t < 0.003 ? (random.nextDouble() * 2.0 - 1.0) * (1.0 - t / 0.003) * 0.3 : 0.0;
                return std::sin (phase) * std::exp (-t / 0.22) + click;
            });
        }

        for (int step : { 4, 12 })
        {
            // Snare: brightened noise over two body tones.
            double previous = 0.0;
            addHit (out, sampleRate, at (step), 0.3, 0.55f, 0.0f, [&] (double t)
            {
                const auto noise = random.nextDouble() * 2.0 - 1.0;
                const auto bright = noise - 0.6 * previous;
                previous = noise;
                const auto body = 0.6 * std::sin (twoPi * 185.0 * t) + 0.35 * std::sin (twoPi * 330.0 * t);
                return bright * std::exp (-t / 0.075) + body * std::exp (-t / 0.045);
            });
        }

        for (int step = 0; step < 16; step += 2)
        {
            // Closed hats on the eighths, accented on the beat; an open hat to end the loop.
            const bool open = bar == 1 && step == 14;
            double previous = 0.0;
            addHit (out, sampleRate, at (step), open ? 0.35 : 0.08, step % 4 == 0 ? 0.22f : 0.14f, 0.35f, [&] (double t)
            {
                const auto noise = random.nextDouble() * 2.0 - 1.0;
                const auto high = noise - previous;
                previous = noise;
                return high * std::exp (-t / (open ? 0.09 : 0.018));
            });
        }

        for (int step : { 3, 10 })
        {
            // Clave: two short high partials, the clearest sound for hearing each tap.
            addHit (out, sampleRate, at (step) + bar * sixteenth * 2, 0.12, 0.35f, -0.4f, [] (double t)
            {
                return (std::sin (twoPi * 2500.0 * t) + 0.5 * std::sin (twoPi * 1650.0 * t)) * std::exp (-t / 0.02);
            });
        }
    }

    // Leave headroom for the taps: peak at -6 dBFS.
    const auto peak = juce::jmax (out.getMagnitude (0, 0, out.getNumSamples()), 1.0e-9f);
    out.applyGain (0.5f / peak);
    return out;
}

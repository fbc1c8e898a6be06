#pragma once

// The aperture delay written out as plainly as possible, one sample at a time, with a modulo for
// every tap: the yardstick the engine must match bit for bit, and the "literal" row of the
// benchmark. Test-only; shares no code with the engine on purpose. The caller sets the
// floating-point mode (denormals flushed) as the processor does for each block.

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

class LiteralAperture
{
public:
    void prepare (double sampleRate, float vael, float wet)
    {
        const double delaysMs[6] = { 29.0, 37.0, 47.0, 61.0, 83.0, 107.0 };
        for (int k = 0; k < 6; ++k)
            taps[k] = std::llround ((sampleRate * delaysMs[k]) / 1000.0);

        line.assign ((size_t) (taps[5] + 1), 0.0f);
        position = 0;

        tap = { tapTarget (vael), tapTarget (vael), tap.step, rampLength (sampleRate * 0.02), 0 };
        dry = { dryTarget (wet), dryTarget (wet), dry.step, rampLength (sampleRate * 0.01), 0 };
    }

    // ch1 is written; with monoInput it is not read.
    void process (float* ch0, float* ch1, int numSamples, bool monoInput, float vael, float wet)
    {
        retarget (tap, tapTarget (vael));
        retarget (dry, dryTarget (wet));

        const uint64_t n = line.size();
        const float* second = monoInput ? ch0 : ch1;

        for (int i = 0; i < numSamples; ++i)
        {
            const float inR = second[i];
            const float inL = ch0[i];
            const float mono = (inR + inL) * 0.5f;
            line[position] = mono;

            float value[6];
            for (int k = 0; k < 6; ++k)
                value[k] = line[(n + position - (uint64_t) taps[k]) % n];

            float sumL = 0.0f;
            sumL = sumL + value[0];
            sumL = sumL + value[2];
            sumL = sumL + value[4];
            float sumR = 0.0f;
            sumR = sumR + value[1];
            sumR = sumR + value[3];
            sumR = sumR + value[5];

            position = position + 1;
            if (position == n)
                position = 0;

            const float g = advance (tap);
            const float d = advance (dry);
            const float w = g * 0.41666666f;

            ch0[i] = w * sumL + d * inL;
            ch1[i] = w * sumR + d * inR;
        }
    }

    uint64_t lineLength() const { return line.size(); }

private:
    struct Ramp
    {
        float current = 0.0f, target = 0.0f, step = 0.0f;
        int32_t length = 1, remaining = 0;
    };

    static int32_t rampLength (double samples)
    {
        const long rounded = std::lround (samples);
        return rounded < 1 ? 1 : (int32_t) rounded;
    }

    // A NaN aperture counts as closed (the engine's choice; the plain clamp would pass it).
    static float tapTarget (float vael)
    {
        float a = vael * 0.01f;
        if (a < 0.0f)
            a = 0.0f;
        else if (a > 1.0f)
            a = 1.0f;
        else if (std::isnan (a))
            a = 0.0f;
        return a * a;
    }

    static float dryTarget (float wet) { return wet > 0.5f ? 0.0f : 1.0f; }

    static void retarget (Ramp& r, float t)
    {
        if (std::equal_to<float>{} (t, r.target))
            return;
        r.target = t;
        r.remaining = r.length;
        r.step = (t - r.current) / (float) r.length;
    }

    static float advance (Ramp& r)
    {
        if (r.remaining > 0)
        {
            r.current = r.current + r.step;
            r.remaining = r.remaining - 1;
            if (r.remaining == 0)
                r.current = r.target;
        }
        return r.current;
    }

    int64_t taps[6] = {};
    std::vector<float> line;
    uint64_t position = 0;
    Ramp tap, dry;
};

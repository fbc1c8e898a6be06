// The engine against the plain per-sample formula: long random runs with random block sizes,
// automation and re-prepares must give every output sample bit for bit.
#include "EngineRig.h"
#include "LiteralAperture.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
bool sameBits (float a, float b)
{
    // Which NaN payload survives an operation is not ours to fix; that it is NaN is.
    if (std::isnan (a) || std::isnan (b))
        return std::isnan (a) && std::isnan (b);
    return std::memcmp (&a, &b, sizeof a) == 0;
}

float randomSample (juce::Random& random)
{
    const int kind = random.nextInt (1000);
    if (kind < 960)
        return random.nextFloat() * 2.0f - 1.0f;
    if (kind < 975)
        return (random.nextBool() ? 1.0f : -1.0f) * 1.0e-39f; // denormal
    if (kind < 990)
        return random.nextBool() ? 0.0f : -0.0f;
    if (kind < 998)
        return (random.nextFloat() - 0.5f) * 1.0e30f;
    return random.nextBool() ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
}

int randomBlockSize (juce::Random& random)
{
    const int kind = random.nextInt (100);
    if (kind < 8)
        return 0;
    if (kind < 16)
        return 1;
    if (kind < 60)
        return random.nextInt (64) + 2;
    if (kind < 97)
        return random.nextInt (2048);
    return random.nextInt (20000); // far beyond the prepared size
}

float randomVael (juce::Random& random, float present)
{
    const int kind = random.nextInt (100);
    if (kind < 30)
        return present;
    if (kind < 95)
        return random.nextFloat() * 100.0f;
    const float odd[] = { -5.0f, 150.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 0.0f, -0.0f };
    return odd[random.nextInt (6)];
}
} // namespace

TEST (EngineIdentity, BitIdenticalToTheLiteralFormula)
{
    // The low rates reach the odd corners: spans of a few samples at 100 Hz, two taps of the same
    // length at 20 Hz, taps of 0 samples at 10 and 0 Hz.
    for (double rate : { 44100.0, 48000.0, 96000.0, 22050.0, 192000.0, 100.0, 20.0, 10.0, 0.0 })
        for (bool mono : { false, true })
        {
            SCOPED_TRACE (juce::String (rate) + (mono ? " mono" : " stereo"));
            juce::Random random ((int64_t) rate * 2 + (mono ? 1 : 0));

            EngineRig rig;
            rig.setMonoInput (mono);
            LiteralAperture reference;

            float vael = random.nextFloat() * 100.0f;
            float wet = random.nextBool() ? 1.0f : 0.0f;
            rig.setRaw (vael, wet);
            rig.prepare (rate, 512);
            reference.prepare (rate, vael, wet);

            juce::AudioBuffer<float> buffer (2, 20000), expected (2, 20000);
            int64_t done = 0;
            for (int block = 0; done < 400000; ++block)
            {
                if (random.nextInt (4) == 0)
                    vael = randomVael (random, vael);
                if (random.nextInt (10) == 0)
                    wet = random.nextBool() ? 1.0f : 0.0f;
                rig.setRaw (vael, wet);

                if (random.nextInt (300) == 0)
                {
                    rig.prepare (rate, 512);
                    reference.prepare (rate, vael, wet);
                }

                const int n = randomBlockSize (random);
                buffer.setSize (2, n, false, false, true);
                expected.setSize (2, n, false, false, true);
                // Now and then a long run of -0 on both sides, so that all of a side's taps
                // and its dry input are -0 together: the one case where the sign of a zero sum
                // shows in the output.
                const bool negativeZeros = random.nextInt (30) == 0;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample (ch, i, negativeZeros ? -0.0f : randomSample (random));
                expected.makeCopyOf (buffer, true);

                rig.process (buffer);
                {
                    juce::ScopedNoDenormals noDenormals;
                    reference.process (expected.getWritePointer (0), expected.getWritePointer (1), n, mono, vael, wet);
                }

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        ASSERT_TRUE (sameBits (buffer.getSample (ch, i), expected.getSample (ch, i)))
                            << "block " << block << " (" << n << " samples) ch " << ch << " i " << i << ": "
                            << buffer.getSample (ch, i) << " vs " << expected.getSample (ch, i);
                done += n;
            }
        }
}

// The aperture delay through the processor's own hooks: lengths, gains, ramps and the exact
// samples an impulse comes out at.
#include "EngineRig.h"
#include "KnownTaps.h"

#include <cmath>
#include <limits>
#include <map>

namespace
{
constexpr float tapScale = knownTaps::fullScale;
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

struct RateCase
{
    double rate;
    // Sides alternate: even indices are the left output's taps and odd indices the right's,
    // shortest first. expectTapsAt relies on this interleaving.
    aperture::TapLengths taps;
    // One more than the longest tap, so that a tap of that length can still be read: 2359 needs
    // 2360. With all taps at zero the line still holds one sample.
    int64_t lineLength;
    int32_t tapRamp;
    int32_t dryRamp;
};

// Lengths are rounded to the nearest sample. The second tap is 1776 samples at 48 kHz, or 37 ms;
// at 22050 Hz that makes 815.85, listed as 816. Ramps round the same way but never fall below 1:
// the 10 ms dry ramp gives 220.5, listed as 221, and at 10 Hz 0.1 sample becomes 1.
const RateCase rateCases[] = {
    { 0.0, { 0, 0, 0, 0, 0, 0 }, 1, 1, 1 },
    { 10.0, { 0, 0, 0, 1, 1, 1 }, 2, 1, 1 },
    { 22050.0, { 639, 816, 1036, 1345, 1830, 2359 }, 2360, 441, 221 },
    { 44100.0, { knownTaps::left[0], knownTaps::right[0], knownTaps::left[1], knownTaps::right[1], knownTaps::left[2], knownTaps::right[2] }, 4720, 882, 441 },
    { 48000.0, { 1392, 1776, 2256, 2928, 3984, 5136 }, 5137, 960, 480 },
    { 88200.0, { 2558, 3263, 4145, 5380, 7321, 9437 }, 9438, 1764, 882 },
    { 96000.0, { 2784, 3552, 4512, 5856, 7968, 10272 }, 10273, 1920, 960 },
    { 192000.0, { 5568, 7104, 9024, 11712, 15936, 20544 }, 20545, 3840, 1920 },
    { 768000.0, { 22272, 28416, 36096, 46848, 63744, 82176 }, 82177, 15360, 7680 },
};

// With the aperture open, the dry path muted and a unit impulse at sample 0, each output sample
// is the number of that side's taps of exactly that length, times the tap scale.
void expectTapsAt (const juce::AudioBuffer<float>& out, const aperture::TapLengths& taps, float w)
{
    for (int side = 0; side < 2; ++side)
    {
        // Taps of one side can share a length at very low rates, and their outputs then add up. At
        // 10 Hz the left side has lengths 0, 0 and 1, so it expects 2w at sample 0 and w at sample
        // 1, while the right has 0, 1 and 1 and expects the reverse.
        std::map<int64_t, int> count;
        for (int k = side; k < 6; k += 2)
            ++count[taps[(size_t) k]];

        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const auto found = count.find (i);
            // Samples without a tap must be exactly zero, so leftover dry signal or old line
            // content fails here as well as a misplaced tap.
            const float expected = found == count.end() ? 0.0f : w * (float) found->second;
            ASSERT_EQ (out.getSample (side, i), expected) << "side " << side << " sample " << i;
        }
    }
}
} // namespace

TEST (EngineLayout, LengthsAtEveryRate)
{
    for (const auto& c : rateCases)
    {
        SCOPED_TRACE (c.rate);
        const auto taps = aperture::tapLengthsFor (c.rate);
        EXPECT_EQ (taps, c.taps);
        EXPECT_EQ (aperture::lineLengthFor (taps), c.lineLength);
        EXPECT_EQ (aperture::rampLengthFor (c.rate, aperture::tapRampSeconds), c.tapRamp);
        EXPECT_EQ (aperture::rampLengthFor (c.rate, aperture::dryRampSeconds), c.dryRamp);
    }
}

// Ties the computed lengths to the audio: a tap read one sample early or late passes the table
// test above but fails here.
TEST (EngineLayout, ImpulseLandsOnTheTapsAtEveryRate)
{
    for (const auto& c : rateCases)
    {
        SCOPED_TRACE (c.rate);
        EngineRig rig;
        rig.setRaw (100.0f, 1.0f);
        rig.prepare (c.rate);
        // Runs past the longest tap, so the 50 samples after the line's end are also checked for
        // silence and a line that wraps round and repeats the impulse is caught.
        auto out = EngineRig::impulse ((int) c.lineLength + 50);
        rig.run (out, 4096);
        expectTapsAt (out, c.taps, tapScale);
    }
}

// Negative, infinite and NaN rates must behave like rate 0: all taps have length zero, so each
// side gives three times the tap scale at sample 0 and silence after it.
TEST (EngineLayout, UnusableRatesGiveTheShortestLine)
{
    for (double rate : { -44100.0, (double) -inf, (double) inf, (double) notANumber })
    {
        SCOPED_TRACE (rate);
        EngineRig rig;
        rig.setRaw (100.0f, 1.0f);
        rig.prepare (rate);
        auto out = EngineRig::impulse (8);
        rig.run (out);
        expectTapsAt (out, rateCases[0].taps, tapScale);
    }
}

// The gain is the square of the aperture as a fraction: 25 gives 0.25 * 0.25 = 0.0625, and times
// the tap scale of about 0.41667 that is 0.0260417.
TEST (EngineGains, ByAperture)
{
    struct Case
    {
        float vael, gain, w;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f },
        { 25.0f, 0.0625f, 0.026041666f },
        { 50.0f, 0.25f, 0.104166664f },
        { 75.0f, 0.5625f, 0.234375f },
        { 100.0f, 1.0f, 0.41666666f },
    };
    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (aperture::tapGainFor (c.vael), c.gain) << c.vael;
        EXPECT_FLOAT_EQ (aperture::tapGainFor (c.vael) * tapScale, c.w) << c.vael;
    }
}

TEST (EngineGains, OutOfRangeAndNonFiniteApertureAfterPrepare)
{
    // The new value arrives during play, ramps in (882 samples at 44.1 kHz) and is in full force
    // by the first tap at 1279.
    struct Case
    {
        float vael, w;
    };
    // Values beyond the range act as its nearest end, infinities included, and NaN counts as
    // closed. The dry path is muted throughout, so the samples read below hold tap output alone.
    const Case cases[] = { { 150.0f, tapScale }, { -5.0f, 0.0f }, { inf, tapScale }, { -inf, 0.0f }, { notANumber, 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.vael);
        EngineRig rig;
        rig.setRaw (0.0f, 1.0f);
        rig.prepare (44100.0);
        rig.setRaw (c.vael, 1.0f);
        auto out = EngineRig::impulse (3000);
        rig.run (out, 256);
        EXPECT_EQ (out.getSample (0, knownTaps::left[0]), c.w);
        EXPECT_EQ (out.getSample (1, knownTaps::right[0]), c.w);
        // A non-finite gain could spoil samples between the taps too, since infinity times zero is
        // NaN, so the whole output is scanned and not just the first taps.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << ch << " " << i;
    }
}

TEST (EngineImpulse, At44100StereoAndMonoInput)
{
    for (bool mono : { false, true })
    {
        SCOPED_TRACE (mono ? "mono input" : "stereo input");
        EngineRig rig;
        rig.setMonoInput (mono);
        // Half aperture with the dry path on, both in force from the start: the impulse comes out
        // whole at sample 0 and each tap at 0.25 times the tap scale.
        rig.setRaw (50.0f, 0.0f);
        rig.prepare (44100.0);

        auto out = EngineRig::impulse (6000);
        // If the right input were read, the 9.0 would come out at sample 17 or 17 samples after a
        // tap, where the loop below demands zero.
        if (mono)
            out.clear (1, 0, out.getNumSamples()), out.setSample (1, 17, 9.0f); // never read
        rig.run (out, 512);

        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const auto& taps = side == 0 ? knownTaps::left : knownTaps::right;
                const bool isTap = std::find (std::begin (taps), std::end (taps), i) != std::end (taps);
                const float value = out.getSample (side, i);
                if (i == 0)
                    ASSERT_EQ (value, 1.0f);
                else if (isTap)
                    ASSERT_FLOAT_EQ (value, knownTaps::atHalfAperture) << side << " " << i;
                else
                    ASSERT_EQ (value, 0.0f) << side << " " << i;
            }
    }
}

// With the taps at zero gain and the dry gain at one, samples must come through bit for bit, even
// though the line is being fed. Mono input puts the left channel on both outputs.
TEST (EngineMix, ClosedApertureIsIdentity)
{
    for (bool mono : { false, true })
    {
        EngineRig rig;
        rig.setMonoInput (mono);
        rig.setRaw (0.0f, 0.0f);
        rig.prepare (48000.0);
        auto buffer = EngineRig::noise (20000, 3);
        const juce::AudioBuffer<float> input (buffer);
        rig.run (buffer, 333);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i)) << i;
            ASSERT_EQ (buffer.getSample (1, i), input.getSample (mono ? 0 : 1, i)) << i;
        }
    }
}

TEST (EngineMix, OpenApertureAndWetFromTheFirstSample)
{
    EngineRig rig;
    rig.setRaw (100.0f, 1.0f);
    rig.prepare (48000.0);
    auto buffer = EngineRig::noise (2000, 5);
    const juce::AudioBuffer<float> input (buffer);
    rig.run (buffer, 64);

    // Before the first tap only the absent dry path could sound.
    EXPECT_EQ (buffer.getMagnitude (0, 0, 1392), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 1776), 0.0f);
    // The line is fed the average of both inputs, so the left output's first tap repeats half the
    // sum of input sample 0.
    const float firstMono = (input.getSample (1, 0) + input.getSample (0, 0)) * 0.5f;
    EXPECT_EQ (buffer.getSample (0, 1392), tapScale * firstMono);
}

TEST (EngineRamps, DryGainAt48k)
{
    // With the aperture closed and a steady 1.0 in, the output is the dry gain itself.
    EngineRig rig;
    rig.setRaw (0.0f, 0.0f);
    rig.prepare (48000.0);

    struct Case
    {
        float wet, first, last;
    };
    // The order of the cases matters because they share one rig: the first ends with the dry gain
    // at 0, which is where the second starts.
    for (const auto& c : { Case { 1.0f, 0.9979166f, 0.0f }, Case { 0.0f, 0.0020833f, 1.0f } })
    {
        SCOPED_TRACE (c.wet);
        rig.setRaw (0.0f, c.wet);
        auto out = EngineRig::constant (600, 1.0f);
        rig.run (out, 128);
        EXPECT_NEAR (out.getSample (0, 0), c.first, 1.0e-6f);
        // The start is the opposite end from `last`, so this is -1/480 for the first case and
        // +1/480 for the second. The first output sample has already taken one step, hence 479/480
        // there and the exact target at index 479, not 480.
        const float step = (c.last - (1.0f - c.last)) / 480.0f;
        for (int i = 1; i < 479; ++i)
            ASSERT_NEAR (out.getSample (0, i) - out.getSample (0, i - 1), step, 1.0e-6f) << i;
        EXPECT_NE (out.getSample (0, 478), c.last);
        for (int i = 479; i < 600; ++i)
            ASSERT_EQ (out.getSample (0, i), c.last) << i;
    }
}

TEST (EngineRamps, TapGainAt48k)
{
    // Fill the line with 1.0 while closed; each side's three taps then sum to exactly 3.
    EngineRig rig;
    rig.setRaw (0.0f, 1.0f);
    rig.prepare (48000.0);
    // Longer than the 5137-sample line, so every tap reads 1.0 before the aperture opens, and the
    // output from then on depends on the gain alone.
    auto fill = EngineRig::constant (6000, 1.0f);
    rig.run (fill);

    rig.setRaw (100.0f, 1.0f);
    auto out = EngineRig::constant (1200, 1.0f);
    rig.run (out, 100);
    const float full = tapScale * 3.0f;
    EXPECT_NEAR (out.getSample (0, 0), full / 960.0f, 1.0e-6f);
    // The ramp runs on the gain, not on the aperture: after 480 of 960 steps the output is half of
    // full. Ramping the aperture and squaring it afterwards would give a quarter here.
    EXPECT_NEAR (out.getSample (0, 479), full * 0.5f, 1.0e-5f);
    EXPECT_LT (out.getSample (0, 958), full);
    for (int i = 959; i < 1200; ++i)
        ASSERT_EQ (out.getSample (0, i), full) << i;
}

// At 48 kHz with the aperture closed and a steady 1.0 in, so that the output is the dry gain:
// `wet` switched on and 100 samples into its ramp.
class EngineDryRampUnderway : public ::testing::Test
{
protected:
    // Leaves the dry gain at 1 - 100/480, about 0.7917, with 380 steps to go. `reached` is read
    // from the output, so the tests continue from the gain that was really applied.
    void SetUp() override
    {
        rig.setRaw (0.0f, 0.0f);
        rig.prepare (48000.0);
        rig.setRaw (0.0f, 1.0f);
        auto first = EngineRig::constant (100, 1.0f);
        rig.run (first);
        reached = first.getSample (0, 99);
    }

    // Continues on the same rig, so index 0 of the result is the 101st sample after `wet` was
    // switched on.
    juce::AudioBuffer<float> next (int numSamples)
    {
        auto out = EngineRig::constant (numSamples, 1.0f);
        rig.run (out, 50);
        return out;
    }

    EngineRig rig;
    float reached = 0.0f;
};

TEST_F (EngineDryRampUnderway, NewValueStartsAFreshFullRamp)
{
    rig.setRaw (0.0f, 0.0f);
    const auto out = next (600);
    // The way back is shorter, about 0.2083, but still takes all 480 samples, so each step is
    // about 0.000434 instead of 1/480.
    const float step = (1.0f - reached) / 480.0f;
    EXPECT_FLOAT_EQ (out.getSample (0, 0), reached + step);
    EXPECT_LT (out.getSample (0, 478), 1.0f);
    EXPECT_EQ (out.getSample (0, 479), 1.0f);
}

TEST_F (EngineDryRampUnderway, SameValueSeenAgainDoesNotRestart)
{
    // Off and on again between two blocks: the block only sees "on", its running target.
    rig.setRaw (0.0f, 0.0f);
    rig.setRaw (0.0f, 1.0f);
    const auto out = next (500);
    // 480 - 100 leaves 380 steps, so zero is reached at index 379. A restarted ramp would get
    // there only at 479.
    EXPECT_GT (out.getSample (0, 378), 0.0f);
    EXPECT_EQ (out.getSample (0, 379), 0.0f);
}

TEST (EngineRamps, EmptyBlockArmsWithoutAdvancing)
{
    EngineRig rig;
    rig.setRaw (0.0f, 0.0f);
    rig.prepare (48000.0);

    rig.setRaw (0.0f, 1.0f);
    // Three blocks without samples follow the change of value. None may use up a step, so the
    // block after them still starts at 479/480 and ends at index 479.
    for (int i = 0; i < 3; ++i)
    {
        juce::AudioBuffer<float> empty (2, 0);
        rig.process (empty);
    }
    auto out = EngineRig::constant (480, 1.0f);
    rig.run (out);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 1.0f - 1.0f / 480.0f);
    EXPECT_GT (out.getSample (0, 478), 0.0f);
    EXPECT_EQ (out.getSample (0, 479), 0.0f);
}

TEST (EnginePrepare, EveryPrepareSilencesTheLineAndTakesValuesAtOnce)
{
    // Down to a shorter line too: the storage is reused, and must not replay what it held.
    const std::pair<double, double> changes[] = { { 44100.0, 96000.0 }, { 96000.0, 22050.0 }, { 48000.0, 48000.0 }, { 44100.0, 10.0 } };
    for (const auto& [from, to] : changes)
    {
        SCOPED_TRACE (juce::String (from) + " -> " + juce::String (to));
        EngineRig rig;
        rig.setRaw (50.0f, 0.0f);
        rig.prepare (from);
        // Longer than the largest line here, 10273 samples at 96 kHz, so the whole line holds
        // noise before the second prepare.
        auto noise = EngineRig::noise (30000, 11);
        rig.run (noise);

        // Changed since the last block: the prepare takes it over with no ramp.
        rig.setRaw (100.0f, 1.0f);
        rig.prepare (to);
        const auto taps = aperture::tapLengthsFor (to);
        auto out = EngineRig::impulse ((int) aperture::lineLengthFor (taps) + 10);
        // Old noise would show up between the taps. A dry gain still ramping down would let the
        // impulse through at sample 0, at 479/480 if the new rate is 48 kHz.
        rig.run (out, 1000);
        expectTapsAt (out, taps, tapScale);
    }
}

// Without a prepare there is no line to read, so even a fully open, wet-only setting must give the
// plain input, with mono still copied to both sides.
TEST (EngineLifecycle, BlockBeforeAnyPreparePassesTheDryInput)
{
    for (bool mono : { false, true })
    {
        EngineRig rig;
        rig.setMonoInput (mono);
        rig.setRaw (100.0f, 1.0f);
        auto buffer = EngineRig::noise (300, 2);
        const juce::AudioBuffer<float> input (buffer);
        rig.process (buffer);
        for (int i = 0; i < 300; ++i)
        {
            ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i));
            ASSERT_EQ (buffer.getSample (1, i), input.getSample (mono ? 0 : 1, i));
        }
    }
}

TEST (EngineLifecycle, TouchesOnlyChannelsZeroAndOneThatExist)
{
    // Takes the buffer by value and builds a new rig for each call, so the source noise stays
    // intact and the runs compared below share no state.
    auto processed = [] (bool mono, juce::AudioBuffer<float> buffer)
    {
        EngineRig rig;
        rig.setMonoInput (mono);
        rig.setRaw (60.0f, 0.0f);
        rig.prepare (44100.0);
        rig.run (buffer, 700);
        return buffer;
    };
    const auto noise = EngineRig::noise (5000, 4, 3);
    const auto stereo = processed (false, noise);
    const auto mono = processed (true, noise);

    // A third channel is left alone; channels 0 and 1 are as in a two-channel buffer.
    juce::AudioBuffer<float> twoChannels (2, 5000);
    twoChannels.copyFrom (0, 0, noise, 0, 0, 5000);
    twoChannels.copyFrom (1, 0, noise, 1, 0, 5000);
    const auto expected = processed (false, twoChannels);
    for (int i = 0; i < 5000; ++i)
    {
        ASSERT_EQ (stereo.getSample (0, i), expected.getSample (0, i)) << i;
        ASSERT_EQ (stereo.getSample (1, i), expected.getSample (1, i)) << i;
        ASSERT_EQ (stereo.getSample (2, i), noise.getSample (2, i)) << i;
    }

    // A buffer of one channel carries both inputs and keeps only the left output.
    juce::AudioBuffer<float> oneChannel (1, 5000);
    oneChannel.copyFrom (0, 0, noise, 0, 0, 5000);
    // The rig is set to stereo input here, yet the result must equal the left output of the mono
    // run, because the only channel stands in for both inputs.
    const auto left = processed (false, oneChannel);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ (left.getSample (0, i), mono.getSample (0, i)) << i;

    // No channel at all: nothing to read or write.
    processed (false, juce::AudioBuffer<float> (0, 5000));
}

TEST (EngineRealtime, DenormalsAreFlushedInsideTheBlockOnly)
{
    EngineRig rig;
    rig.setRaw (0.0f, 0.0f);
    rig.prepare (48000.0);
    // 1e-40 is below the smallest normal float, about 1.18e-38. At this setting the block would
    // otherwise return its input unchanged, so a zero can only come from flushing.
    auto buffer = EngineRig::constant (256, 1.0e-40f);
    ASSERT_NE (buffer.getSample (0, 0), 0.0f);
    rig.process (buffer);
    // Read as zero and flushed: a denormal gets no slow-path arithmetic.
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);

    // The caller's floating-point mode is back afterwards.
    volatile float small = 1.0e-30f;
    EXPECT_NE (small * 1.0e-10f, 0.0f);
}

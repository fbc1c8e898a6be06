// The aperture delay through the built bundle, driven as a DAW drives it: parameter changes
// arrive with the blocks, bypass is the host's switch.
#include "HostFixture.h"
#include "KnownTaps.h"

namespace
{
constexpr float tapScale = knownTaps::fullScale;

void processInBlocks (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        std::min (blockSize, buffer.getNumSamples() - start));
        instance.processBlock (block, midi);
    }
}

// Each side's output: 1.0 dry at sample 0 and the given value at its taps, 0 elsewhere.
void expectImpulseResponse (const juce::AudioBuffer<float>& out, float dry, float tap, int offset = 0)
{
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const auto& t = side == 0 ? knownTaps::left : knownTaps::right;
            const bool isTap = std::find (std::begin (t), std::end (t), i + offset) != std::end (t);
            const float expected = i + offset == 0 ? dry : (isTap ? tap : 0.0f);
            ASSERT_FLOAT_EQ (out.getSample (side, i), expected) << "side " << side << " sample " << i;
        }
}

} // namespace

TEST_F (HostedNuvlox, ImpulseShowsTheSixTapsForMonoAndStereoInput)
{
    for (bool mono : { false, true })
    {
        SCOPED_TRACE (mono ? "mono input" : "stereo input");
        auto instance = create (44100.0, 512, mono ? Input::mono : Input::stereo);
        ASSERT_NE (instance, nullptr);

        // Arrives with the first block and ramps in over 882 samples, before the first tap.
        PluginHost::findParameters (*instance).vael->setValue (0.5f);

        juce::AudioBuffer<float> buffer (2, 6000);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, mono ? 0.0f : 1.0f);
        processInBlocks (*instance, buffer, 512);
        expectImpulseResponse (buffer, 1.0f, knownTaps::atHalfAperture);
    }
}

TEST_F (HostedNuvlox, WetAutomationRampsTheDryPath)
{
    auto instance = create (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    auto* wet = PluginHost::findParameters (*instance).wet;
    ASSERT_NE (wet, nullptr);

    // Aperture closed, steady 1.0 in: the output is the dry gain.
    struct Case
    {
        float normalised, first, last;
    };
    for (const auto& c : { Case { 1.0f, 0.9979166f, 0.0f }, Case { 0.0f, 0.0020833f, 1.0f } })
    {
        SCOPED_TRACE (c.normalised);
        wet->setValue (c.normalised);
        juce::AudioBuffer<float> buffer (2, 768);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 768);
        processInBlocks (*instance, buffer, 256);

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_NEAR (buffer.getSample (ch, 0), c.first, 1.0e-6f);
            for (int i = 1; i < 479; ++i)
                ASSERT_NEAR (buffer.getSample (ch, i) - buffer.getSample (ch, i - 1), (c.last - c.first) / 479.0f, 1.0e-6f) << i;
            for (int i = 479; i < 768; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), c.last) << i;
        }
    }
}

TEST_F (HostedNuvlox, BypassLeavesTheLineUntouchedAndThenReplaysIt)
{
    auto instance = create (44100.0, 500);
    ASSERT_NE (instance, nullptr);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    // Only the taps sound, at full aperture.
    const auto [vael, wet] = PluginHost::findParameters (*instance);
    vael->setValue (1.0f);
    wet->setValue (1.0f);
    juce::AudioBuffer<float> settle (2, 2000);
    settle.clear();
    processInBlocks (*instance, settle, 500);

    // An impulse goes in, and the host bypasses before any tap has sounded.
    juce::AudioBuffer<float> before (2, 1000);
    before.clear();
    before.setSample (0, 0, 1.0f);
    before.setSample (1, 0, 1.0f);
    processInBlocks (*instance, before, 500);
    EXPECT_EQ (before.getMagnitude (0, 1000), 0.0f);

    // While bypassed the input passes as it is and reaches no line.
    bypass->setValue (1.0f);
    juce::Random random (5);
    juce::AudioBuffer<float> bypassed (2, 6000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 6000; ++i)
            bypassed.setSample (ch, i, random.nextFloat() - 0.5f);
    const juce::AudioBuffer<float> bypassInput (bypassed);
    processInBlocks (*instance, bypassed, 500);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 6000; ++i)
            ASSERT_EQ (bypassed.getSample (ch, i), bypassInput.getSample (ch, i)) << ch << " " << i;

    // Back on: the taps carry on from where the line stood, with only the impulse in it.
    bypass->setValue (0.0f);
    juce::AudioBuffer<float> after (2, 5000);
    after.clear();
    processInBlocks (*instance, after, 500);
    expectImpulseResponse (after, 0.0f, tapScale, 1000);
}

// What hosts and conformance checkers do to a plug-in that has nothing to do with music:
// odd call orders, odd block sizes, other threads, many instances at once.
#include "HostFixture.h"

#include <atomic>
#include <thread>

namespace
{
// With the aperture shut and the dry path on, the effect is the identity whatever came before.
void expectIdentityOnNoise (juce::AudioPluginInstance& instance, int numSamples, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
    // processBlock overwrites the buffer in place, so the comparison needs its own copy of what
    // went in.
    const juce::AudioBuffer<float> input (buffer);

    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);

    // Compared bit for bit, with no tolerance. ASSERT leaves this helper only: the calling test
    // goes on to its next step.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << "ch " << ch << " i " << i;
}

// True for an empty buffer, so a block of zero samples counts as finite.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}
} // namespace

TEST_F (HostedNuvlox, ActivationInAnyOrder)
{
    auto instance = create (44100.0, 256);
    ASSERT_NE (instance, nullptr);

    // Released twice in a row, then prepared twice with no release between. The later call has to
    // win: the next block is 1024 samples, sixteen times the maximum of 64 given first.
    instance->releaseResources();
    instance->releaseResources();
    instance->prepareToPlay (48000.0, 64);
    instance->prepareToPlay (96000.0, 1024);
    expectIdentityOnNoise (*instance, 1024, 1);
    // A reset while active, followed by a block shorter than the maximum, must not need another
    // prepareToPlay.
    instance->reset();
    expectIdentityOnNoise (*instance, 100, 2);
    instance->releaseResources();
    instance->prepareToPlay (22050.0, 32);
    expectIdentityOnNoise (*instance, 32, 3);
}

TEST_F (HostedNuvlox, BlockSizesFromZeroToTheMaximum)
{
    // VST3 hosts never exceed the maximum they activated with (JUCE's VST3 wrapper copies each
    // block into storage of that size); the engine itself takes any size, see the unit tests.
    auto instance = create (48000.0, 8192);
    ASSERT_NE (instance, nullptr);

    // The closing 3 puts a very short block straight after the longest one. At size 0 there is
    // nothing to compare, so that pass checks only that the call returns. The size is also the
    // noise seed.
    for (int size : { 0, 1, 2, 63, 64, 65, 512, 8191, 8192, 3 })
    {
        SCOPED_TRACE (size);
        expectIdentityOnNoise (*instance, size, size);
    }
}

TEST_F (HostedNuvlox, ParameterFlushWithNoAudio)
{
    auto instance = create (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    const auto parameters = PluginHost::findParameters (*instance);
    ASSERT_TRUE (parameters.found());

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    for (float v : { 1.0f, 0.0f, 0.5f })
    {
        parameters.vael->setValueNotifyingHost (v);
        parameters.wet->setValueNotifyingHost (v);
        // A block of no samples still has to carry the parameter changes across.
        instance->processBlock (empty, midi);
        EXPECT_FLOAT_EQ (parameters.vael->getValue(), v);
    }

    // Back to rest: the flushed changes leave nothing behind once the ramps have settled.
    parameters.vael->setValueNotifyingHost (0.0f);
    parameters.wet->setValueNotifyingHost (0.0f);
    juce::AudioBuffer<float> settle (2, 256);
    settle.clear();
    // 16 blocks of 256 are 4096 samples, about 85 ms at 48 kHz. The settling input is silent, so
    // no old signal is mixed into the noise checked next.
    for (int block = 0; block < 16; ++block)
        instance->processBlock (settle, midi);
    expectIdentityOnNoise (*instance, 256, 9);
}

TEST_F (HostedNuvlox, ProcessingAndAutomationFromOtherThreads)
{
    auto instance = create (48000.0, 128);
    ASSERT_NE (instance, nullptr);
    const auto parameters = PluginHost::findParameters (*instance);
    ASSERT_TRUE (parameters.found());

    std::atomic<bool> finite { true };
    // The thread reports through the atomic flag, and the test checks it once both threads have
    // joined.
    std::thread audio ([&]
    {
        juce::Random random (5);
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        for (int block = 0; block < 2000; ++block)
        {
            // nextInt (129) gives 0 to 128, so both empty blocks and full ones of the activated
            // maximum occur.
            const int size = random.nextInt (129);
            // The last argument keeps the storage allocated for 128 samples, so changing size
            // doesn't reallocate.
            buffer.setSize (2, size, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < size; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);
            instance->processBlock (buffer, midi);
            if (! allFinite (buffer))
                finite = false;
        }
    });
    std::thread automation ([&]
    {
        juce::Random random (6);
        // Writes without pausing, so changes can land at any point of a block, including while
        // processBlock runs.
        for (int i = 0; i < 5000; ++i)
        {
            parameters.vael->setValue (random.nextFloat());
            parameters.wet->setValue (random.nextBool() ? 1.0f : 0.0f);
        }
    });
    // Both threads use the instance and locals by reference, so they must end before this scope
    // does.
    automation.join();
    audio.join();
    EXPECT_TRUE (finite.load());
}

TEST_F (HostedNuvlox, ManyInstancesAtOnce)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    for (int i = 0; i < 16; ++i)
    {
        // Rates run from 44100 to 59100 Hz, a different one for each instance. All are created
        // here, before any thread starts.
        instances.push_back (create (44100.0 + 1000.0 * i, 256));
        ASSERT_NE (instances.back(), nullptr);
    }

    std::vector<std::thread> threads;
    std::atomic<int> failures { 0 };
    for (size_t i = 0; i < instances.size(); ++i)
    {
        // The index is captured by value because the loop moves on while the thread runs; the
        // vector itself no longer changes.
        threads.emplace_back ([&, i]
        {
            auto& instance = *instances[i];
            // Instance 0 gets 0 and instance 15 gets 0.9375, so no two share a setting.
            if (auto* vael = PluginHost::findParameters (instance).vael)
                vael->setValueNotifyingHost ((float) i / 16.0f);
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            for (int block = 0; block < 200; ++block)
            {
                buffer.clear();
                // A single full-scale sample on the left channel at the start of each block.
                buffer.setSample (0, 0, 1.0f);
                instance.processBlock (buffer, midi);
                if (! allFinite (buffer))
                    ++failures;
            }
        });
    }
    // Every thread must be joined before the count is read and before the instances are destroyed.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (failures.load(), 0);
}

// The built bundle on a host's audio thread: thousands of blocks while automation arrives the two
// ways hosts send it (set between blocks on the audio thread, and from another thread while the
// message thread runs), with every allocation on the audio thread counted. Its own program: it
// replaces the process's allocator and exports it, so the loaded module allocates through it too.
#include "AllocationCounter.h"
#include "BlobStream.h"
#include "HostFixture.h"

#include <atomic>
#include <cmath>
#include <thread>

using nuvlox::testing::ThreadAllocationCounter;

namespace
{
// JUCE 7.0.5's VST3 client copies each input bus's channel map, a vector, on every block before
// it calls the processor (JUCE 8 reads it in place). Nothing else may allocate, so the count is
// exact.
const int frameworkAllocationsPerBlock = juce::String (NUVLOX_JUCE_VERSION).startsWith ("7.") ? 1 : 0;

struct Figures
{
    int64_t allocations = 0, releases = 0;
};
} // namespace

class HostedRealtime : public HostedNuvlox
{
};

// Without this, a clean run below could mean only that the module's allocations never reach
// the counter. The component's getState builds its XML on the heap, inside the module; the
// stream it writes to has its room already.
TEST_F (HostedRealtime, CounterSeesAllocationsInsideTheModule)
{
    ASSERT_TRUE (ThreadAllocationCounter::isAvailable());
    auto instance = create();
    ASSERT_NE (instance, nullptr);
    auto* component = componentOf (*instance);
    ASSERT_NE (component, nullptr);

    std::vector<char> room;
    room.reserve (1 << 20);
    BlobStream stream (std::move (room));

    Figures seen;
    Steinberg::tresult result;
    {
        ThreadAllocationCounter counter;
        result = component->getState (&stream);
        seen = { counter.allocations(), counter.releases() };
    }
    ASSERT_EQ (result, Steinberg::kResultOk);
    EXPECT_GT (stream.data().size(), 8u);
    EXPECT_GT (seen.allocations, 0) << "the module's allocator is not the one this program counts";
    EXPECT_GT (seen.releases, 0);
}

TEST_F (HostedRealtime, AudioThreadNeverAllocatesUnderAutomation)
{
    constexpr double rate = 48000.0;
    constexpr int maxBlock = 512, blocks = 4000;

    for (bool mono : { false, true })
    {
        SCOPED_TRACE (mono ? "mono input" : "stereo input");
        auto instance = create (rate, maxBlock, mono ? Input::mono : Input::stereo);
        ASSERT_NE (instance, nullptr);

        // Plain pointers: the threads below capture them, which structured bindings can't be.
        const auto found = PluginHost::findParameters (*instance);
        auto* vael = found.vael;
        auto* wet = found.wet;
        auto* bypass = instance->getBypassParameter();
        ASSERT_NE (vael, nullptr);
        ASSERT_NE (wet, nullptr);
        ASSERT_NE (bypass, nullptr);

        // Everything the audio thread uses is made here, before it starts.
        juce::AudioBuffer<float> buffer (2, maxBlock);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        juce::Random random (11);
        std::vector<int> sizes;
        std::vector<float> targets;
        for (int i = 0; i < blocks; ++i)
        {
            sizes.push_back (i % 100 == 0 ? 0 : 1 + random.nextInt (maxBlock));
            targets.push_back (random.nextFloat());
        }

        std::atomic<bool> audioDone { false };
        std::atomic<int> automationWrites { 0 };
        Figures audio;
        float peak = 0.0f;
        bool finite = true;

        std::thread audioThread ([&]
        {
            while (automationWrites == 0)
                std::this_thread::yield();

            // A thread's first blocks cost JUCE once: the host side sizes its channel
            // list, and the module's thread-local storage is made when this thread first needs
            // it, here for the first parameter change.
            for (int i = 0; i < 2; ++i)
            {
                vael->setValue (0.5f);
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, maxBlock);
                view.clear();
                instance->processBlock (view, midi);
            }

            ThreadAllocationCounter counter;
            for (int i = 0; i < blocks; ++i)
            {
                // Automation played back: set on the audio thread between blocks.
                if (i % 5 == 0)
                    vael->setValue (targets[(size_t) i]);
                if (i % 37 == 0)
                    wet->setValue ((i / 37) % 2 == 0 ? 1.0f : 0.0f);
                if (i % 500 == 250 || i % 500 == 270)
                    bypass->setValue (i % 500 == 250 ? 1.0f : 0.0f);

                const int n = sizes[(size_t) i];
                for (int ch = 0; ch < 2; ++ch)
                    for (int s = 0; s < n; ++s)
                        buffer.setSample (ch, s, ((s * 7 + i + ch * 3) % 31) / 31.0f - 0.5f);

                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, n);
                instance->processBlock (view, midi);

                for (int ch = 0; ch < 2; ++ch)
                    for (int s = 0; s < n; ++s)
                    {
                        const auto v = view.getSample (ch, s);
                        finite = finite && std::isfinite (v);
                        peak = std::max (peak, std::abs (v));
                    }

                // A device's period: the other threads get their turn, as they do beside a
                // real audio callback.
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            }
            audio = { counter.allocations(), counter.releases() };
            audioDone = true;
        });

        // A control surface or an editor moving the same parameter from another thread.
        std::thread automationThread ([&]
        {
            for (int i = 0; ! audioDone; ++i)
            {
                vael->setValue ((float) (i % 101) / 100.0f);
                ++automationWrites;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

        // The message thread meanwhile hands the queued values on to the edit controller.
        while (! audioDone)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        audioThread.join();
        automationThread.join();

        EXPECT_EQ (audio.allocations, blocks * frameworkAllocationsPerBlock);
        EXPECT_EQ (audio.releases, blocks * frameworkAllocationsPerBlock);
        EXPECT_GT (automationWrites.load(), 1);
        EXPECT_TRUE (finite);
        EXPECT_GT (peak, 0.0f);
        EXPECT_LT (peak, 8.0f);
        instance->releaseResources();
    }
}

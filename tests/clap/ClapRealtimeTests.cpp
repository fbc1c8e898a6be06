// The CLAP form on a host's audio thread with every heap call counted, the module's included:
// this program replaces the process's allocator and exports it, and links no JUCE of its own.
// Parameter value events arrive in every block, at offsets inside it; now and then the host
// resets the plug-in, as CLAP hosts do on a transport jump. The plug-in is the one this build
// made, or NUVLOX_CLAP from the environment.
#include "AllocationCounter.h"
#include "ClapHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

using nuvlox::testing::ThreadAllocationCounter;

namespace
{
const std::string clapFile = [] {
    const char* value = std::getenv ("NUVLOX_CLAP");
    return std::string (value != nullptr && *value != 0 ? value : NUVLOX_CLAP_BUNDLE);
}();
constexpr double rate = 48000.0;
constexpr int blocks = 4000;
constexpr uint32_t maxBlock = 1024;
} // namespace

// The count reaches into the module: its state save builds text on the heap there.
TEST (ClapRealtime, CounterSeesAllocationsInsideTheModule)
{
    ASSERT_TRUE (ThreadAllocationCounter::isAvailable());
    ClapModule module (clapFile);
    ASSERT_NE (module.factory(), nullptr) << module.error();
    ClapInstance instance (module, NUVLOX_CLAP_ID);
    ASSERT_TRUE (instance.isValid());
    ThreadAllocationCounter counter;
    ASSERT_TRUE (instance.saveState().has_value());
    EXPECT_GT (counter.allocations(), 1);
}

TEST (ClapRealtime, AudioThreadNeverAllocatesWithParameterEventsInEveryBlock)
{
    ClapModule module (clapFile);
    ASSERT_NE (module.factory(), nullptr) << module.error();
    ClapInstance instance (module, NUVLOX_CLAP_ID);
    ASSERT_TRUE (instance.isValid());
    const auto vael = instance.paramId ("VAEL");
    const auto wet = instance.paramId ("WET");
    ASSERT_TRUE (vael && wet);
    ASSERT_TRUE (instance.activate (rate));
    // CLAP wants processing started on the audio thread; it is started there again below.
    instance.stopProcessing();

    // Everything the audio thread uses is made here: block sizes (a zero now and then, as hosts
    // send to deliver events alone), event offsets and values.
    std::mt19937 random (17);
    std::vector<uint32_t> sizes, offsets;
    std::vector<double> targets;
    for (int i = 0; i < blocks; ++i)
    {
        const uint32_t n = i % 100 == 0 ? 0 : 1 + random() % maxBlock;
        sizes.push_back (n);
        offsets.push_back (n == 0 ? 0 : random() % n);
        targets.push_back ((double) (random() % 1001) / 10.0);
    }
    std::vector<float> in[2], out[2];
    for (auto* buffers : { in, out })
        for (auto& channel : { 0, 1 })
            buffers[channel].assign (maxBlock, 0.0f);

    std::atomic<bool> done { false };
    int64_t allocations = -1, releases = -1;
    int firstOddBlock = -1;
    bool finite = true;
    float peak = 0.0f;
    std::thread audio ([&]
    {
        instance.startProcessing();
        auto runBlock = [&] (int i)
        {
            const auto n = sizes[(size_t) i];
            instance.queue ({ offsets[(size_t) i], *vael, targets[(size_t) i] });
            if (i % 37 == 0)
                instance.queue ({ n / 2, *wet, (i / 37) % 2 == 0 ? 1.0 : 0.0 });
            if (i % 500 == 250)
                instance.reset();
            for (int ch = 0; ch < 2; ++ch)
                for (uint32_t s = 0; s < n; ++s)
                    in[ch][s] = (float) std::sin (0.001 * (double) (i * 7 + (int) s + ch));
            instance.process (in[0].data(), in[1].data(), out[0].data(), out[1].data(), n);
            for (int ch = 0; ch < 2; ++ch)
                for (uint32_t s = 0; s < n; ++s)
                {
                    finite = finite && std::isfinite (out[ch][s]);
                    peak = std::max (peak, std::abs (out[ch][s]));
                }
        };
        // A thread's first calls into the module cost once (its thread-local storage).
        runBlock (1);
        runBlock (2);

        ThreadAllocationCounter counter;
        int64_t before = 0;
        for (int i = 0; i < blocks; ++i)
        {
            runBlock (i);
            if (counter.allocations() != before && firstOddBlock < 0)
                firstOddBlock = i;
            before = counter.allocations();
            // A device's period: the other threads get their turn, as beside a real callback.
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
        allocations = counter.allocations();
        releases = counter.releases();
        instance.stopProcessing();
        done = true;
    });
    // Meanwhile the host's interface reads the values back, as a host's parameter view does.
    while (! done)
    {
        instance.paramValue (*vael);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    audio.join();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (releases, 0);
    EXPECT_EQ (firstOddBlock, -1) << "block " << firstOddBlock << " (" << sizes[(size_t) std::max (firstOddBlock, 0)]
                                  << " samples) allocated";
    EXPECT_TRUE (finite);
    EXPECT_GT (peak, 0.0f);
    EXPECT_LT (peak, 8.0f);
}

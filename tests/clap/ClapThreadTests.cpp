// The CLAP form with the host's threads as hosts run them: the audio thread processing with
// parameter events in every block while the main thread saves and restores state and reads the
// parameters, and instances of their own on threads of their own. Small enough for the tsan
// tree, where any report fails the program.
#include "ClapHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr uint32_t block = 64;

// Blocks on the calling thread until `stop`, a VAEL event in each; whether all output was finite.
bool playUntil (ClapInstance& instance, clap_id vael, const std::atomic<bool>& stop)
{
    std::vector<float> in (block, 0.25f), out[2] { std::vector<float> (block), std::vector<float> (block) };
    bool finite = true;
    for (uint32_t n = 0; ! stop.load(); ++n)
    {
        instance.queue ({ n % block, vael, (double) (n % 101) });
        instance.process (in.data(), in.data(), out[0].data(), out[1].data(), block);
        for (uint32_t i = 0; i < block; ++i)
            finite = finite && std::isfinite (out[0][i]) && std::isfinite (out[1][i]);
    }
    return finite;
}
} // namespace

TEST (ClapThreads, StateAndParametersOnTheMainThreadWhileAudioRuns)
{
    ClapModule module (NUVLOX_CLAP_BUNDLE);
    ASSERT_NE (module.factory(), nullptr) << module.error();
    ClapInstance instance (module, NUVLOX_CLAP_ID);
    ASSERT_TRUE (instance.isValid());
    const auto vael = *instance.paramId ("VAEL");
    const auto wet = *instance.paramId ("WET");
    ASSERT_TRUE (instance.activate (48000.0));

    // A state of its own to restore, saved with WET on.
    std::vector<float> in (block, 0.0f), out (block);
    instance.queue ({ 0, wet, 1.0 });
    instance.process (in.data(), in.data(), out.data(), out.data(), block);
    const auto saved = instance.saveState();
    ASSERT_TRUE (saved.has_value());

    std::atomic<bool> stop { false }, finite { true };
    std::thread audio ([&] { finite = playUntil (instance, vael, stop); });
    int saves = 0, loads = 0;
    for (int i = 0; i < 300; ++i)
    {
        saves += instance.saveState (7).has_value() ? 1 : 0;
        loads += instance.loadState (*saved, 5) ? 1 : 0;
        const auto value = instance.paramValue (vael);
        EXPECT_TRUE (value.has_value() && *value >= 0.0 && *value <= 100.0);
        EXPECT_TRUE (instance.valueToText (vael, *value).has_value());
    }
    stop = true;
    audio.join();
    EXPECT_EQ (saves, 300);
    EXPECT_EQ (loads, 300);
    EXPECT_TRUE (finite);
    EXPECT_EQ (instance.paramValue (wet), 1.0);
}

TEST (ClapThreads, InstancesOnThreadsOfTheirOwn)
{
    ClapModule module (NUVLOX_CLAP_BUNDLE);
    ASSERT_NE (module.factory(), nullptr) << module.error();
    constexpr int count = 4;
    std::vector<std::unique_ptr<ClapInstance>> instances;
    for (int i = 0; i < count; ++i)
    {
        instances.push_back (std::make_unique<ClapInstance> (module, NUVLOX_CLAP_ID));
        ASSERT_TRUE (instances.back()->isValid());
        ASSERT_TRUE (instances.back()->activate (44100.0 + 4000.0 * i));
    }

    const auto vael = *instances.front()->paramId ("VAEL");
    std::atomic<bool> stop { false };
    std::atomic<int> finite { 0 };
    std::vector<std::thread> threads;
    for (auto& instance : instances)
        threads.emplace_back ([&, p = instance.get()] { finite += playUntil (*p, vael, stop) ? 1 : 0; });
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    stop = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (finite, count);

    // Torn down on another thread than the one that played, as hosts do.
    for (auto& instance : instances)
        instance->deactivate();
    instances.clear();
}

// The LV2 form's cost per stereo frame, hosted by the bare lilv host of the LV2 tests. Debian's
// lv2bench (lilv 0.24.14) offers no options feature, which JUCE's LV2 client requires, so it
// skips the plug-in; this does what lv2bench does, with the features given.
#include "LilvHost.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
void lv2Run (benchmark::State& state)
{
    const auto block = (uint32_t) state.range (0);
    Lv2World world (NUVLOX_LV2_BUNDLE);
    Lv2Instance instance (world, world.plugin (NUVLOX_LV2_URI), 48000.0);
    if (! instance.isValid())
    {
        state.SkipWithError ("the LV2 bundle does not instantiate");
        return;
    }
    instance.setParameter (std::string (NUVLOX_LV2_URI) + ":vael", 50.0f);
    instance.setParameter (std::string (NUVLOX_LV2_URI) + ":wet", 1.0f);
    instance.runSilence (4800);

    std::vector<float> left (block, 0.25f), right (block, -0.25f), outLeft (block), outRight (block);
    for (auto _ : state)
    {
        instance.process (left.data(), right.data(), outLeft.data(), outRight.data(), block);
        benchmark::DoNotOptimize (outLeft.data());
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * block);
    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * block,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (lv2Run)->Name ("lv2/at_rest")->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK_MAIN();

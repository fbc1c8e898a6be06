// What opening the editor costs (with the pictures still in JUCE's ImageCache, and
// with the cache emptied first), and what an open editor that nobody touches costs per second.
#include "MessagePump.h"
#include "NuvloxProcessor.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace
{
double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

using Editor = std::unique_ptr<juce::AudioProcessorEditor>;

// As a host's wrapper does: tell the processor before deleting its editor.
void close (Editor& editor)
{
    if (editor != nullptr)
        editor->processor.editorBeingDeleted (editor.get());
    editor.reset();
}

void openEditor (benchmark::State& state)
{
    const bool cold = state.range (0) != 0;
    NuvloxProcessor processor;
    Editor first (processor.createEditorIfNeeded()); // the first decode happens outside the timing
    close (first);

    for (auto _ : state)
    {
        if (cold)
        {
            state.PauseTiming();
            juce::ImageCache::releaseUnusedImages();
            state.ResumeTiming();
        }

        Editor editor (processor.createEditorIfNeeded());
        benchmark::DoNotOptimize (editor.get());

        state.PauseTiming();
        close (editor);
        state.ResumeTiming();
    }
}

// Process CPU time while the message loop runs for a few seconds: with nothing open, with an
// open editor (its only activity is the control's 60 Hz refresh and the tooltip window's poll),
// and, as a yardstick, with one empty 60 Hz juce::Timer. Reported as percent of one core.
struct EmptyTimer final : juce::Timer
{
    EmptyTimer() { startTimerHz (60); }
    ~EmptyTimer() override { stopTimer(); }
    void timerCallback() override {}
};

enum class Idle { nothing, editor, emptyTimer };

void idleCost (benchmark::State& state)
{
    const auto what = (Idle) state.range (0);
    NuvloxProcessor processor;
    Editor editor (what == Idle::editor ? processor.createEditorIfNeeded() : nullptr);
    std::unique_ptr<EmptyTimer> timer (what == Idle::emptyTimer ? new EmptyTimer() : nullptr);
    MessagePump::runFor (200);

    double cpu = 0.0, wall = 0.0;
    for (auto _ : state)
    {
        const auto cpuStart = processCpuSeconds();
        const auto wallStart = juce::Time::getMillisecondCounterHiRes();
        MessagePump::runFor (5000);
        cpu += processCpuSeconds() - cpuStart;
        wall += (juce::Time::getMillisecondCounterHiRes() - wallStart) * 1.0e-3;
    }

    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    close (editor);
}
} // namespace

BENCHMARK (openEditor)->ArgName ("cold")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (idleCost)->ArgName ("nothing/editor/emptyTimer")->DenseRange (0, 2)->Iterations (1)->Unit (benchmark::kMillisecond);

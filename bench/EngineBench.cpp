// Cost of the aperture delay per stereo frame at 48 kHz, next to three yardsticks, and the memory
// one instance holds. Every variant processes a hot stereo buffer in place, one host block at a
// time, under the same denormal mode the plug-in sets for each block.
//
//   engine   the plug-in's processBlock (atomic parameter reads included)
//   literal  the plain per-sample formula with a modulo for every tap (tests/reference)
//   dsp      the usual way: juce::dsp::DelayLine<float, None> and juce::SmoothedValue gains
//   floor    moves the same bytes and only adds: 2 inputs in, 1 line write, 6 line reads,
//            2 outputs; spans between wrap points, vectorised
#include "AllocationCounter.h"
#include "LiteralAperture.h"
#include "NuvloxProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

using nuvlox::testing::ThreadAllocationCounter;

namespace
{
constexpr double rate = 48000.0;

// A host reaches a plug-in through a call, with its state in memory: so does every yardstick.
#if defined(_MSC_VER)
 #define BENCH_NOINLINE __declspec (noinline)
#else
 #define BENCH_NOINLINE __attribute__ ((noinline))
#endif

// Other programs share the machine; the fastest of several repetitions is the least disturbed.
void withMinimum (benchmark::internal::Benchmark* b)
{
    b->ComputeStatistics ("min", [] (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); });
}

// Arguments: block size, and whether both ramps are kept running (a new target every block).
void blockArguments (benchmark::internal::Benchmark* b)
{
    withMinimum (b);
    b->ArgNames ({ "block", "ramping" });
    for (int ramping : { 0, 1 })
        for (int block : { 1, 16, 64, 512, 4096 })
            b->Args ({ block, ramping });
}

juce::AudioBuffer<float> noise (int numSamples)
{
    juce::Random random (1);
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
    return buffer;
}

// At rest: half open with the dry path muted, so the in-place signal stays bounded. Running:
// both parameters change at every block.
struct Automation
{
    bool ramping;
    int block = 0;
    float vael() const { return ramping && (block & 1) ? 60.0f : 50.0f; }
    float wet() const { return ramping && (block & 1) ? 0.0f : 1.0f; }
};

void report (benchmark::State& state)
{
    const auto frames = (double) state.iterations() * (double) state.range (0);
    state.counters["per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void engine (benchmark::State& state)
{
    const int block = (int) state.range (0);
    NuvloxProcessor processor;
    auto* vael = processor.parameters.getRawParameterValue ("vael");
    auto* wet = processor.parameters.getRawParameterValue ("wet");
    Automation automation { state.range (1) != 0 };
    vael->store (automation.vael());
    wet->store (automation.wet());
    processor.prepareToPlay (rate, block);

    auto buffer = noise (block);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        // As automation writes them; at rest nothing is written.
        if (automation.ramping)
        {
            ++automation.block;
            vael->store (automation.vael(), std::memory_order_relaxed);
            wet->store (automation.wet(), std::memory_order_relaxed);
        }
        processor.processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }
    report (state);
}

BENCH_NOINLINE void processLiteral (LiteralAperture& reference, juce::AudioBuffer<float>& buffer, float vael, float wet)
{
    reference.process (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples(), false, vael, wet);
}

void literal (benchmark::State& state)
{
    const int block = (int) state.range (0);
    Automation automation { state.range (1) != 0 };
    LiteralAperture reference;
    reference.prepare (rate, automation.vael(), automation.wet());

    auto buffer = noise (block);
    for (auto _ : state)
    {
        ++automation.block;
        juce::ScopedNoDenormals noDenormals;
        processLiteral (reference, buffer, automation.vael(), automation.wet());
        benchmark::ClobberMemory();
    }
    report (state);
}

// The six taps as one would usually write them with JUCE's own classes.
class DspDelay
{
public:
    void prepare (double sampleRate, int block, float vael, float wet)
    {
        const auto taps = aperture::tapLengthsFor (sampleRate);
        for (size_t k = 0; k < 6; ++k)
            tapLengths[k] = (float) taps[k];
        line.setMaximumDelayInSamples ((int) taps[5]);
        line.prepare ({ sampleRate, (juce::uint32) block, 1 });
        tapGain.reset (sampleRate, aperture::tapRampSeconds);
        dryGain.reset (sampleRate, aperture::dryRampSeconds);
        tapGain.setCurrentAndTargetValue (aperture::tapGainFor (vael));
        dryGain.setCurrentAndTargetValue (aperture::dryGainFor (wet));
    }

    BENCH_NOINLINE void process (juce::AudioBuffer<float>& buffer, float vael, float wet)
    {
        tapGain.setTargetValue (aperture::tapGainFor (vael));
        dryGain.setTargetValue (aperture::dryGainFor (wet));
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float inL = left[i], inR = right[i];
            line.pushSample (0, (inL + inR) * 0.5f);
            float tap[6];
            for (int k = 0; k < 6; ++k)
                tap[k] = line.popSample (0, tapLengths[(size_t) k], k == 5);
            const float w = tapGain.getNextValue() * aperture::tapScale;
            const float d = dryGain.getNextValue();
            left[i] = w * (tap[0] + tap[2] + tap[4]) + d * inL;
            right[i] = w * (tap[1] + tap[3] + tap[5]) + d * inR;
        }
    }

private:
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> line;
    std::array<float, 6> tapLengths {};
    juce::SmoothedValue<float> tapGain, dryGain;
};

void dsp (benchmark::State& state)
{
    const int block = (int) state.range (0);
    Automation automation { state.range (1) != 0 };
    DspDelay delay;
    delay.prepare (rate, block, automation.vael(), automation.wet());

    auto buffer = noise (block);
    for (auto _ : state)
    {
        ++automation.block;
        juce::ScopedNoDenormals noDenormals;
        delay.process (buffer, automation.vael(), automation.wet());
        benchmark::ClobberMemory();
    }
    report (state);
}

// The least any version must do. The line is one span longer than the engine's so that, within
// a span, the region written never overlaps a region read and one pass may do everything.
class FloorKernel
{
public:
    void prepare (double sampleRate)
    {
        taps = aperture::tapLengthsFor (sampleRate);
        line.assign ((size_t) (aperture::lineLengthFor (taps) + maxSpan), 0.0f);
        position = 0;
    }

    BENCH_NOINLINE void process (float* left, float* right, int numSamples)
    {
        const auto n = (int64_t) line.size();
        for (int64_t done = 0; done < numSamples;)
        {
            auto span = std::min ({ numSamples - done, maxSpan, n - position });
            const float* source[6];
            for (size_t k = 0; k < 6; ++k)
            {
                const auto r = position >= taps[k] ? position - taps[k] : position + n - taps[k];
                span = std::min (span, n - r);
                source[k] = line.data() + r;
            }
            move (left + done, right + done, line.data() + position, source, (int) span);
            position += span;
            if (position == n)
                position = 0;
            done += span;
        }
    }

private:
    static void move (float* __restrict left, float* __restrict right, float* __restrict write,
                      const float* const* source, int count)
    {
        const float* __restrict t0 = source[0];
        const float* __restrict t1 = source[1];
        const float* __restrict t2 = source[2];
        const float* __restrict t3 = source[3];
        const float* __restrict t4 = source[4];
        const float* __restrict t5 = source[5];
        for (int i = 0; i < count; ++i)
        {
            write[i] = left[i] + right[i];
            left[i] = t0[i] + t2[i] + t4[i];
            right[i] = t1[i] + t3[i] + t5[i];
        }
    }

    static constexpr int64_t maxSpan = 256;
    aperture::TapLengths taps {};
    std::vector<float> line;
    int64_t position = 0;
};

void floorKernel (benchmark::State& state)
{
    const int block = (int) state.range (0);
    FloorKernel kernel;
    kernel.prepare (rate);

    auto buffer = noise (block);
    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;
        kernel.process (buffer.getWritePointer (0), buffer.getWritePointer (1), block);
        benchmark::ClobberMemory();
    }
    report (state);
}

// The heap one instance holds and the most it held at once, counted on the thread that makes,
// prepares, runs and destroys it: the framework's other threads are not the instance's.
void instanceMemory (benchmark::State& state)
{
    if (! ThreadAllocationCounter::isAvailable())
    {
        state.SkipWithError ("heap counting needs the GNU C library");
        return;
    }

    {
        NuvloxProcessor warmUp; // JUCE's one-time singletons are not the instance's
    }

    const auto sampleRate = (double) state.range (0);
    int64_t held = 0, peak = 0;
    for (auto _ : state)
    {
        auto buffer = noise (4096);
        juce::MidiBuffer midi;
        ThreadAllocationCounter counter;
        {
            auto processor = std::make_unique<NuvloxProcessor>();
            processor->prepareToPlay (sampleRate, 4096);
            for (int i = 0; i < 100; ++i)
                processor->processBlock (buffer, midi);
            held = counter.bytesHeld();
        }
        peak = counter.peakBytesHeld();
    }
    state.counters["held_KiB"] = (double) held / 1024.0;
    state.counters["peak_KiB"] = (double) peak / 1024.0;
}
} // namespace

BENCHMARK (engine)->Apply (blockArguments);
BENCHMARK (literal)->Apply (blockArguments);
BENCHMARK (dsp)->Apply (blockArguments);
BENCHMARK (floorKernel)->Apply (withMinimum)->ArgNames ({ "block", "ramping" })->ArgsProduct ({ { 1, 16, 64, 512, 4096 }, { 0 } });
BENCHMARK (instanceMemory)->ArgName ("rate")->Arg (48000)->Arg (768000)->Iterations (1);

#pragma once

#include "LinearRamp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

// The aperture delay: the input folded to mono, one circular line, six fixed taps (three per
// side), a ramped tap gain and a ramped dry gain. Free of JUCE, so that it can be checked on
// its own; the processor owns the state and calls `process` once per block.
//
// Every operation below is single precision in the order written, and the plug-in is compiled
// without multiply-add contraction, so the output is bit-for-bit the plain per-sample formula.
namespace aperture
{
// In line order. The left output sums taps 0, 2 and 4, the right output taps 1, 3 and 5.
constexpr std::array<double, 6> tapDelaysMs { 29.0, 37.0, 47.0, 61.0, 83.0, 107.0 };

constexpr float tapScale = 0.41666666f;
constexpr float monoFold = 0.5f;
constexpr float apertureScale = 0.01f;
constexpr float wetThreshold = 0.5f;
constexpr double tapRampSeconds = 0.02;
constexpr double dryRampSeconds = 0.01;

using TapLengths = std::array<int64_t, 6>;

// Negative, infinite or NaN rates would give negative or meaningless lengths (and an impossible
// line size); they are taken as 0, which gives the shortest valid line.
inline double usableSampleRate (double sampleRate) noexcept
{
    return std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 0.0;
}

inline TapLengths tapLengthsFor (double sampleRate) noexcept
{
    TapLengths lengths {};
    for (size_t k = 0; k < lengths.size(); ++k)
        lengths[k] = static_cast<int64_t> (std::llround ((sampleRate * tapDelaysMs[k]) / 1000.0));
    return lengths;
}

// The longest tap reads the oldest sample in the line.
inline int64_t lineLengthFor (const TapLengths& lengths) noexcept { return lengths.back() + 1; }

inline int32_t rampLengthFor (double sampleRate, double seconds) noexcept
{
    const long samples = std::lround (sampleRate * seconds);
    return static_cast<int32_t> (std::clamp<long> (samples, 1, std::numeric_limits<int32_t>::max()));
}

// The square of the aperture amount. A NaN raw value gives 0: passed through, it would restart
// the ramp at every block and turn every output sample into NaN.
inline float tapGainFor (float vael) noexcept
{
    const float a = vael * apertureScale;
    const float clamped = a > 1.0f ? 1.0f : (a > 0.0f ? a : 0.0f);
    return clamped * clamped;
}

inline float dryGainFor (float wet) noexcept { return wet > wetThreshold ? 0.0f : 1.0f; }

// The delay line and the two gains, as the processor holds them.
struct EngineState
{
    float* line;
    int64_t lineLength;
    const TapLengths& tapLengths;
    uint64_t& writePosition;
    LinearRamp& tapGain;
    LinearRamp& dryGain;
};

namespace detail
{
// Spans are short enough for their scratch to live on the stack and stay in the first cache.
constexpr int64_t maxSpan = 512;

// One span of the line from `slot` on, in which no index wraps. The five shorter taps read only
// samples written before the span; the longest tap reads the slot just after the one written,
// which is the oldest sample in the line: slot[i + 1] is read before slot[i + 1] is written, a
// dependence the compiler sees and keeps while it vectorises. Adding +0 as a sample enters the
// line keeps -0 out of it, so sums that start from the first tap equal the formula's, which start
// from +0.
template <bool monoInput, bool perSampleGains>
inline void mixSpan (float* __restrict left, float* __restrict right, float* slot,
                     const float* __restrict t29, const float* __restrict t37,
                     const float* __restrict t47, const float* __restrict t61,
                     const float* __restrict t83,
                     const float* __restrict wGains, const float* __restrict dGains,
                     float w, float d, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float inL = left[i];
        const float inR = monoInput ? inL : right[i];
        const float t107 = slot[i + 1];
        slot[i] = (inR + inL) * monoFold + 0.0f;
        const float sumL = (t29[i] + t47[i]) + t83[i];
        const float sumR = (t37[i] + t61[i]) + t107;
        const float wi = perSampleGains ? wGains[i] : w;
        const float di = perSampleGains ? dGains[i] : d;
        left[i] = wi * sumL + di * inL;
        right[i] = wi * sumR + di * inR;
    }
}

// The gains of the next `count` samples, w (tap gain times the tap scale) and d. The ramps must
// step one sample after another to land on the same bits as the plain formula, so this stays
// sequential; only the stretches in which no ramp lands run without a branch per sample.
inline void fillGains (LinearRamp& tapRamp, LinearRamp& dryRamp, float* __restrict w, float* __restrict d, int count) noexcept
{
    // Local copies: the gain arrays could otherwise alias the ramps and force every step
    // through memory.
    auto tap = tapRamp;
    auto dry = dryRamp;
    for (int i = 0; i < count;)
    {
        const bool tapRuns = tap.isRunning(), dryRuns = dry.isRunning();
        int steps = count - i;
        if (tapRuns)
            steps = std::min (steps, tap.remaining - 1);
        if (dryRuns)
            steps = std::min (steps, dry.remaining - 1);

        if (steps == 0 || ! (tapRuns || dryRuns))
        {
            // A landing sample, or both at rest for the rest of the span.
            for (const int end = tapRuns || dryRuns ? i + 1 : count; i < end; ++i)
            {
                w[i] = tap.advance() * tapScale;
                d[i] = dry.advance();
            }
            continue;
        }

        float g = tap.current, h = dry.current;
        const int end = i + steps;
        if (tapRuns && dryRuns)
            for (; i < end; ++i)
            {
                g += tap.step;
                h += dry.step;
                w[i] = g * tapScale;
                d[i] = h;
            }
        else if (tapRuns)
            for (; i < end; ++i)
            {
                g += tap.step;
                w[i] = g * tapScale;
                d[i] = h;
            }
        else
            for (; i < end; ++i)
            {
                h += dry.step;
                w[i] = g * tapScale;
                d[i] = h;
            }

        tap.current = g;
        dry.current = h;
        tap.remaining -= tapRuns ? steps : 0;
        dry.remaining -= dryRuns ? steps : 0;
    }
    tapRamp = tap;
    dryRamp = dry;
}

// The plain per-sample order, for what spans cannot express: below about 17 Hz a tap can be 0
// samples long and must read the sample just written, and in the line's last slot the longest
// tap wraps round to the first.
inline void processSampleBySample (const EngineState& s, float* left, float* right, bool monoInput, int numSamples) noexcept
{
    const auto n = static_cast<uint64_t> (s.lineLength);
    auto tap = [&s, n] (int k)
    {
        const auto t = static_cast<uint64_t> (s.tapLengths[(size_t) k]);
        const auto wp = s.writePosition;
        return s.line[wp >= t ? wp - t : wp + n - t];
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const float inL = left[i];
        const float inR = monoInput ? inL : right[i];
        s.line[s.writePosition] = (inR + inL) * monoFold + 0.0f; // as in mixSpan: no -0 in the line
        const float sumL = ((0.0f + tap (0)) + tap (2)) + tap (4);
        const float sumR = ((0.0f + tap (1)) + tap (3)) + tap (5);
        if (++s.writePosition == n)
            s.writePosition = 0;
        const float w = s.tapGain.advance() * tapScale;
        const float d = s.dryGain.advance();
        left[i] = w * sumL + d * inL;
        if (right != nullptr)
            right[i] = w * sumR + d * inR;
    }
}
} // namespace detail

// Processes one block in place. `right` may be null (a buffer with one channel): the right
// output is then dropped. With `monoInput` the left channel is both inputs. The line must hold
// at least one sample. Any block length works; nothing depends on the host's block size.
inline void process (const EngineState& s, float* left, float* right, bool monoInput, int numSamples) noexcept
{
    monoInput = monoInput || right == nullptr;

    const int64_t n = s.lineLength;
    const auto& taps = s.tapLengths;
    if (taps[0] == 0)
    {
        detail::processSampleBySample (s, left, right, monoInput, numSamples);
        return;
    }

    using detail::maxSpan;
    float wGains[maxSpan], dGains[maxSpan], dropped[maxSpan];

    for (int64_t done = 0; done < numSamples;)
    {
        const auto wp = static_cast<int64_t> (s.writePosition);
        float* l = left + done;
        float* r = right != nullptr ? right + done : nullptr;

        // In the last slot the longest tap wraps to the first: one sample the plain way.
        if (wp == n - 1)
        {
            detail::processSampleBySample (s, l, r, monoInput, 1);
            ++done;
            continue;
        }

        // Every shorter tap reads a region of the line that this span neither writes nor
        // crosses the end of.
        auto span = std::min ({ numSamples - done, maxSpan, taps[0], n - 1 - wp, n - taps[4] });
        const float* source[5];
        for (size_t k = 0; k < 5; ++k)
        {
            const auto readPosition = wp >= taps[k] ? wp - taps[k] : wp + n - taps[k];
            span = std::min (span, n - readPosition);
            source[k] = s.line + readPosition;
        }

        const auto count = static_cast<int> (span);
        if (r == nullptr)
            r = dropped;
        float* slot = s.line + wp;

        if (s.tapGain.isRunning() || s.dryGain.isRunning())
        {
            detail::fillGains (s.tapGain, s.dryGain, wGains, dGains, count);
            if (monoInput)
                detail::mixSpan<true, true> (l, r, slot, source[0], source[1], source[2], source[3], source[4], wGains, dGains, 0.0f, 0.0f, count);
            else
                detail::mixSpan<false, true> (l, r, slot, source[0], source[1], source[2], source[3], source[4], wGains, dGains, 0.0f, 0.0f, count);
        }
        else
        {
            const float w = s.tapGain.current * tapScale;
            const float d = s.dryGain.current;
            if (monoInput)
                detail::mixSpan<true, false> (l, r, slot, source[0], source[1], source[2], source[3], source[4], nullptr, nullptr, w, d, count);
            else
                detail::mixSpan<false, false> (l, r, slot, source[0], source[1], source[2], source[3], source[4], nullptr, nullptr, w, d, count);
        }

        s.writePosition = static_cast<uint64_t> (wp + span);
        done += span;
    }
}
} // namespace aperture

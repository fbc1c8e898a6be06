#pragma once

// Where a unit impulse at sample 0 comes out of the effect at 44.1 kHz, and at what height:
// written once for every suite that checks it (unit, host, render tests and the Windows probe,
// which is built without JUCE, so this header includes nothing).
namespace knownTaps
{
constexpr double sampleRate = 44100.0;

// 29, 47 and 83 ms on the left; 37, 61 and 107 ms on the right.
constexpr int left[3] { 1279, 2073, 3660 };
constexpr int right[3] { 1632, 2690, 4719 };

// One tap's gain with the aperture fully open, and at vael 50 (0.5 squared times that).
constexpr float fullScale = 0.41666666f;
constexpr float atHalfAperture = 0.104166664f;
} // namespace knownTaps

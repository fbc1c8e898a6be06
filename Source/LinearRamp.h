#pragma once

#include <cstdint>
#include <functional>

// A gain that moves to a new value along a straight line of `length` samples, so that no change
// makes the level jump. A plain value: the audio thread owns it and nothing else touches it.
struct LinearRamp
{
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int32_t length = 1;
    int32_t remaining = 0;

    // Takes the value over at once, with no ramp (what a prepare does). A ramp of fewer than one
    // sample would divide by zero, so one sample is the shortest.
    void restAt (float value, int32_t newLength) noexcept
    {
        current = value;
        target = value;
        remaining = 0;
        length = newLength < 1 ? 1 : newLength;
    }

    // An exact comparison, meant (std::equal_to says so): +0 and -0 are the same target and a NaN
    // is always new. A new target starts a fresh full-length ramp from wherever the gain stands.
    void retarget (float newTarget) noexcept
    {
        if (std::equal_to<float>{} (newTarget, target))
            return;

        target = newTarget;
        remaining = length;
        step = (newTarget - current) / static_cast<float> (length);
    }

    // The gain for the next sample. The last step lands exactly on the target, whatever rounding
    // the steps gathered on the way.
    float advance() noexcept
    {
        if (remaining > 0)
        {
            current += step;
            if (--remaining == 0)
                current = target;
        }
        return current;
    }

    bool isRunning() const noexcept { return remaining > 0; }
};

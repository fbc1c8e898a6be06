#pragma once

#include <cstdint>

// A one-line progress bar on stderr, redrawn in place. It stays silent unless stderr is a
// terminal and the job is long enough for anyone to wait for it.
class RenderProgress
{
public:
    RenderProgress (int64_t totalSamples, double sampleRate);

    void update (int64_t samplesDone);
    void finish();

    static constexpr double minimumSeconds = 5.0;

private:
    void draw (int percent);

    int64_t total;
    double rate;
    bool enabled;
    int lastPercent = -1;
};

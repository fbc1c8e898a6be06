/*
 * Draws a progress bar on stderr, each redraw starting with a carriage return so that it
 * overwrites the last. The constructor decides once whether anything is shown; after that update
 * redraws only when the whole percentage changes, and finish draws 100 % and ends the line.
 */
#include "RenderProgress.h"

#include <cstdio>
#include <string>

#if defined (_WIN32)
 #include <io.h>
static bool stderrIsTerminal() { return _isatty (_fileno (stderr)) != 0; }
#else
 #include <unistd.h>
static bool stderrIsTerminal() { return isatty (STDERR_FILENO) == 1; }
#endif

RenderProgress::RenderProgress (int64_t totalSamples, double sampleRate)
    : total (totalSamples),
      rate (sampleRate),
      enabled (stderrIsTerminal() && totalSamples > 0 && (double) totalSamples / sampleRate > minimumSeconds)
{
}

void RenderProgress::update (int64_t samplesDone)
{
    if (! enabled)
        return;

    // enabled implies total is above zero, so the division is defined. Multiplying first matters:
    // 1 / 3 * 100 would give 0 in integers, not 33.
    const auto percent = (int) (samplesDone * 100 / total);
    if (percent != lastPercent)
        draw (percent);
}

void RenderProgress::finish()
{
    if (! enabled)
        return;

    draw (100);
    std::fputc ('\n', stderr);
    std::fflush (stderr);
}

void RenderProgress::draw (int percent)
{
    constexpr int width = 40;
    const int filled = percent * width / 100;

    std::string bar ((size_t) filled, '#');
    bar.append ((size_t) (width - filled), '-');

    const auto doneSeconds = (double) total * percent / 100.0 / rate;
    std::fprintf (stderr, "\rrendering [%s] %3d%%  %.1f / %.1f s", bar.c_str(), percent, doneSeconds,
                  (double) total / rate);
    std::fflush (stderr);
    lastPercent = percent;
}

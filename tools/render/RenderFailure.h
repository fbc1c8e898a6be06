#pragma once

#include <juce_core/juce_core.h>

// Why nuvlox-render stops: the one-line message it prints and the exit status it returns.
// Thrown from wherever the failure is found and caught once, in main, so that everything
// half-done (temporary files, the hosted plug-in) is unwound on the way out.
struct RenderFailure
{
    juce::String message;
    int exitCode = exitFailure;

    static constexpr int exitFailure = 1, exitUsage = 2, exitInterrupted = 130;
};

[[noreturn]] inline void fail (const juce::String& message, int exitCode = RenderFailure::exitFailure)
{
    throw RenderFailure { message, exitCode };
}

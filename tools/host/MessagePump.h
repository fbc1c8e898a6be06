#pragma once

#include <functional>

// Runs JUCE's message loop from inside a program (a test, the render tool), the way a host's run
// loop drives a plug-in: timers, async updates and posted messages are delivered while it runs.
namespace MessagePump
{
// Delivers messages for the given time.
void runFor (int milliseconds);

// Delivers messages until the condition holds or the time is up; returns the condition.
bool runUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 2000);
} // namespace MessagePump

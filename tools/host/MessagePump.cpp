#include "MessagePump.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 // The same declarations under JUCE 8's file name and JUCE 7's.
 #if __has_include (<juce_events/native/juce_EventLoopInternal_linux.h>)
  #include <juce_events/native/juce_EventLoopInternal_linux.h>
 #else
  #include <juce_events/native/juce_linux_EventLoopInternal.h>
 #endif
 #include <poll.h>
#endif

namespace
{
// One round of the loop: waits for the queue's descriptors at most the given time.
void deliverPending (int maximumWaitMilliseconds)
{
   #if JUCE_MODAL_LOOPS_PERMITTED
    juce::MessageManager::getInstance()->runDispatchLoopUntil (maximumWaitMilliseconds);
   #elif JUCE_LINUX || JUCE_BSD
    // The plug-in is built without modal loops, so act as a VST3 host's run loop does: wait on
    // the descriptors JUCE registered and hand each ready one back to it.
    std::vector<pollfd> fds;
    for (auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        fds.push_back ({ fd, POLLIN, 0 });

    if (fds.empty() || ::poll (fds.data(), (nfds_t) fds.size(), maximumWaitMilliseconds) <= 0)
        return;

    for (const auto& p : fds)
        if ((p.revents & POLLIN) != 0)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (p.fd);
   #else
    #error "no way to run the message loop from a test on this platform"
   #endif
}
} // namespace

void MessagePump::runFor (int milliseconds)
{
    // Even for no time at all, what is already waiting is delivered.
    deliverPending (0);
    runUntil ([] { return false; }, milliseconds);
}

bool MessagePump::runUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;

    while (! condition())
    {
        const auto left = end - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0)
            return false;

        // Messages wake the wait, so a short cap only bounds how late a time-out is noticed.
        deliverPending (juce::jlimit (1, 50, (int) left));
    }

    return true;
}

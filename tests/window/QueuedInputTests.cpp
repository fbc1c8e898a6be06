// Input that some other X call has already read off the connection into Xlib's queue (JUCE's
// tooltip window asks the server for the pointer 8 times a second) must still reach its window:
// the connection is never readable for it again, so only JUCE itself can notice it is waiting.
#include "MessagePump.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class ClickTarget final : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::white);
        ++paints;
    }

    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    void mouseUp (const juce::MouseEvent&) override { ++releases; }

    int paints = 0, presses = 0, releases = 0;
};
} // namespace

TEST (QueuedInput, AClickReadOffTheConnectionByAnotherCallStillArrives)
{
    if (! NUVLOX_JUCE_IN_TREE)
        GTEST_SKIP() << "JUCE " << NUVLOX_JUCE_VERSION << " is not the copy in third_party/JUCE, which handles queued input";

    static const VirtualDisplay display;
    ASSERT_TRUE (display.getError().empty()) << display.getError();

    ClickTarget target;
    target.setBounds (100, 100, 200, 100);
    target.addToDesktop (0);
    target.setVisible (true);
    // An editor's own animation timer: JUCE messages keep coming, X events do not.
    juce::TimedCallback tick ([] {});
    tick.startTimerHz (60);
    ASSERT_TRUE (MessagePump::runUntil ([&] { return target.paints > 0; }, 10000)) << "the window never painted";
    MessagePump::runFor (200);

    // The click comes while nothing reads the connection...
    juce::ChildProcess xdotool;
    ASSERT_TRUE (xdotool.start (juce::StringArray { "xdotool", "mousemove", "200", "150", "click", "1" })) << "xdotool is missing";
    ASSERT_TRUE (xdotool.waitForProcessToFinish (20000)) << "xdotool hung";
    ASSERT_EQ (xdotool.getExitCode(), 0u);
    juce::Thread::sleep (300);

    // ...and a call that waits for the server's answer reads it into Xlib's queue.
    juce::Desktop::getMousePosition();

    EXPECT_TRUE (MessagePump::runUntil ([&] { return target.releases == 1; }, 3000))
        << target.presses << " presses and " << target.releases << " releases arrived";
    EXPECT_EQ (target.presses, 1);
}

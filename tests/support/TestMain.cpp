#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // With no DISPLAY, JUCE connects to ":0.0", which on a test machine is whatever X server
    // took that number: often another test's Xvfb, whose exit then ends this program too ("XIO:
    // fatal IO error"). A name that is no display keeps this program headless; the window tests
    // start X servers of their own and set DISPLAY to theirs.
    if (const char* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        setenv ("DISPLAY", "no-display", 1);

    // JUCE's message thread is this one, as in a host.
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // JUCE's message thread is this one, as in a host.
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}

#pragma once

#include "PluginHost.h"

#include <gtest/gtest.h>

// The bundle under test: NUVLOX_VST3 in the environment, else the one this build produced.
juce::File bundleUnderTest();

// One scan of the bundle per test program; each test makes its own instances.
class HostedNuvlox : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    // A new instance, activated at the given rate and maximum block size, as a host does before
    // processing (fails the test if it can't).
    std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate = 44100.0, int blockSize = 512);

    static PluginHost* host;
};

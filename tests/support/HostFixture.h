#pragma once

#include "PluginHost.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <gtest/gtest.h>

// The bundle under test: NUVLOX_VST3 in the environment, else the one this build produced.
juce::File bundleUnderTest();

// The instance's VST3 component, for the calls a DAW makes on it directly (state as it saves it
// in a project); null for an instance of another format.
Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance&);

// One scan of the bundle per test program; each test makes its own instances.
class HostedNuvlox : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    enum class Input { stereo, mono };

    // A new instance, activated at the given rate and maximum block size, as a host does before
    // processing, on a mono or stereo input with the stereo output (fails the test if it can't).
    std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate = 44100.0, int blockSize = 512,
                                                       Input input = Input::stereo);

    static PluginHost* host;
};

/*
 * Keeps one scanned PluginHost for a whole test suite and hands each test an instance already
 * prepared to play, so create() works only between suite set-up and tear-down.
 */
#include "HostFixture.h"

PluginHost* HostedNuvlox::host = nullptr;

juce::File bundleUnderTest()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("NUVLOX_VST3", {});
    return juce::File (fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (NUVLOX_TEST_BUNDLE));
}

void HostedNuvlox::SetUpTestSuite()
{
    host = new PluginHost();
    const auto error = host->scan (bundleUnderTest());
    ASSERT_TRUE (error.isEmpty()) << error;
}

void HostedNuvlox::TearDownTestSuite()
{
    delete host;
    host = nullptr;
}

std::unique_ptr<juce::AudioPluginInstance> HostedNuvlox::create (double sampleRate, int blockSize)
{
    juce::String error;
    auto instance = host->createInstance (sampleRate, blockSize, error);
    // EXPECT, since ASSERT can't be used in a function that returns a value; callers get null and
    // must check for it.
    EXPECT_NE (instance, nullptr) << error;
    // The format only records the rate and block size; a host activates before processing.
    if (instance != nullptr)
        instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

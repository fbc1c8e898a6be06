/*
 * Finds the VST3 bundle, scans it once for the whole suite and hands each test its own instance,
 * ready to process. The scanned host sits in a static pointer that the suite's set-up fills and
 * its tear-down clears, so create() works only between the two.
 */
#include "HostFixture.h"

PluginHost* HostedNuvlox::host = nullptr;

juce::File bundleUnderTest()
{
    // A variable that is set but empty counts as unset and falls back to the built bundle.
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("NUVLOX_VST3", {});
    return juce::File (fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (NUVLOX_TEST_BUNDLE));
}

Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& instance)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    };
    // The visitor's pointer stays null unless getExtensions calls back with a VST3 client.
    Visitor visitor;
    instance.getExtensions (visitor);
    return visitor.component;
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

std::unique_ptr<juce::AudioPluginInstance> HostedNuvlox::create (double sampleRate, int blockSize, Input input)
{
    juce::String error;
    auto instance = host->createInstance (sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    if (instance != nullptr && input == Input::mono)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        if (! instance->setBusesLayout (layout))
        {
            ADD_FAILURE() << "the mono input layout was refused";
            // ADD_FAILURE doesn't stop the test, so callers must check for null before using the
            // result.
            return nullptr;
        }
    }
    // The format only records the rate and block size; a host activates before processing.
    if (instance != nullptr)
        instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

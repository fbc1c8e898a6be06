// The LV2 bundle through JUCE's own LV2 hosting (LV2PluginFormat), as a JUCE-based host loads
// it: parameters, state and the editor in a real window.
#include "EditorWindow.h"
#include "MessagePump.h"
#include "VirtualDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

namespace
{
class JuceLv2Host : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        formats = new juce::AudioPluginFormatManager();
        formats->addFormat (new juce::LV2PluginFormat());
        // The build links the bundle into this program's ~/.lv2, where the format finds it.
        juce::OwnedArray<juce::PluginDescription> found;
        formats->getFormat (0)->findAllTypesForFile (found, NUVLOX_LV2_URI);
        ASSERT_EQ (found.size(), 1) << "JUCE's LV2 hosting finds no " << NUVLOX_LV2_URI;
        description = new juce::PluginDescription (*found.getFirst());
    }

    static void TearDownTestSuite()
    {
        delete description;
        description = nullptr;
        delete formats;
        formats = nullptr;
    }

    void SetUp() override { ASSERT_NE (description, nullptr); }

    static std::unique_ptr<juce::AudioPluginInstance> create()
    {
        juce::String error;
        auto instance = formats->createPluginInstance (*description, 44100.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        if (instance != nullptr)
            instance->prepareToPlay (44100.0, 512);
        return instance;
    }

    static juce::AudioProcessorParameter* find (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }

    // One block of silence: parameter changes reach the plug-in with the next run.
    static void process (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
    }

    static juce::MemoryBlock state (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock block;
        instance.getStateInformation (block);
        return block;
    }

    static juce::AudioPluginFormatManager* formats;
    static juce::PluginDescription* description;
};

juce::AudioPluginFormatManager* JuceLv2Host::formats = nullptr;
juce::PluginDescription* JuceLv2Host::description = nullptr;
} // namespace

TEST_F (JuceLv2Host, DescribesTheEffectWithItsTwoParameters)
{
    EXPECT_EQ (description->name, "Nuvlox");
    EXPECT_EQ (description->pluginFormatName, "LV2");
    EXPECT_EQ (description->fileOrIdentifier, NUVLOX_LV2_URI);
    // The built bundle, not some other copy.
    EXPECT_TRUE (juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {})).getChildFile (".lv2/Nuvlox.lv2")
                     .isSymbolicLink());
    EXPECT_FALSE (description->isInstrument);

    auto instance = create();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);

    juce::StringArray names;
    for (auto* p : instance->getParameters())
        names.add (p->getName (100));
    // The host's own bypass switch (the LV2 "enabled" port) comes first, as JUCE's hosting lists
    // it; then the parameters' control ports, then the parameters as properties.
    EXPECT_EQ (names.joinIntoString (","), "Bypass,VAEL,WET,VAEL,WET");

    auto* vael = find (*instance, "VAEL");
    auto* wet = find (*instance, "WET");
    ASSERT_NE (vael, nullptr);
    ASSERT_NE (wet, nullptr);
    EXPECT_EQ (vael->getValue(), 0.0f);
    EXPECT_EQ (vael->getDefaultValue(), 0.0f);
    EXPECT_EQ (wet->getValue(), 0.0f);
    EXPECT_EQ (wet->getNumSteps(), 2);
}

TEST_F (JuceLv2Host, StateRoundTripsIntoAFreshInstance)
{
    auto first = create();
    ASSERT_NE (first, nullptr);
    find (*first, "VAEL")->setValueNotifyingHost (0.7f);
    find (*first, "WET")->setValueNotifyingHost (1.0f);
    process (*first);
    const auto saved = state (*first);
    ASSERT_GT (saved.getSize(), 0u);

    auto fresh = create();
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());
    process (*fresh);

    EXPECT_FLOAT_EQ (find (*fresh, "VAEL")->getValue(), 0.7f);
    EXPECT_EQ (find (*fresh, "WET")->getValue(), 1.0f);
    EXPECT_EQ (state (*fresh), saved);

    // Nonsense handed to the host's restore changes nothing.
    const char junk[] = "not a state";
    fresh->setStateInformation (junk, (int) sizeof (junk));
    process (*fresh);
    EXPECT_FLOAT_EQ (find (*fresh, "VAEL")->getValue(), 0.7f);
    EXPECT_EQ (state (*fresh), saved);
}

TEST_F (JuceLv2Host, EditorOpensInARealWindow)
{
    static const VirtualDisplay display;
    ASSERT_TRUE (display.getError().empty()) << display.getError();

    auto instance = create();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());
    {
        EditorWindow window (*instance);
        ASSERT_TRUE (window.isOpen()) << window.getError();
        EXPECT_EQ (window.getScreenBounds().getWidth(), 720);
        EXPECT_EQ (window.getScreenBounds().getHeight(), 480);

        const auto picture = window.captureWhenStill();
        ASSERT_TRUE (picture.isValid());
        // Not a blank window: the cut-paper background has more than one colour.
        const auto corner = picture.getPixelAt (5, 5);
        bool differs = false;
        for (int y = 0; y < picture.getHeight() && ! differs; y += 7)
            for (int x = 0; x < picture.getWidth() && ! differs; x += 7)
                differs = picture.getPixelAt (x, y) != corner;
        EXPECT_TRUE (differs);
    }
    MessagePump::runFor (100);
}

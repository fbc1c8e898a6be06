// The factory presets' VST3 files loaded into the built bundle as a DAW loads a preset file: with
// the VST3 SDK's preset reader (through JUCE's hosting), into an instance set elsewhere. The
// values must come back exactly, and saving the preset again must give the shipped bytes.
#include "HostFixture.h"
#include "NuvloxFactoryPresets.h"

namespace
{
// NUVLOX_VST3_PRESETS in the environment (an installed copy), else the build's.
juce::File presetFolder()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("NUVLOX_VST3_PRESETS", {});
    return juce::File (fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (NUVLOX_FACTORY_PRESETS_DIR "/vst3"));
}

bool loadAsADawDoes (juce::AudioPluginInstance& instance, const juce::MemoryBlock& file)
{
    struct Loader final : juce::ExtensionsVisitor
    {
        explicit Loader (const juce::MemoryBlock& f) : file (f) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (file); }
        const juce::MemoryBlock& file;
        bool loaded = false;
    };
    Loader loader (file);
    instance.getExtensions (loader);
    return loader.loaded;
}
} // namespace

TEST_F (HostedNuvlox, FactoryPresetFilesLoadTheirValuesExactly)
{
    for (const auto& preset : nuvlox::factoryPresets::all)
    {
        SCOPED_TRACE (preset.vst3File);
        juce::MemoryBlock file;
        ASSERT_TRUE (presetFolder().getChildFile (preset.vst3File).loadFileAsData (file))
            << presetFolder().getFullPathName();

        auto instance = create();
        ASSERT_NE (instance, nullptr);
        const auto parameters = PluginHost::findParameters (*instance);
        parameters.vael->setValueNotifyingHost (preset.vael > 50.0 ? 0.1f : 0.9f);
        parameters.wet->setValueNotifyingHost (preset.wet ? 0.0f : 1.0f);

        ASSERT_TRUE (loadAsADawDoes (*instance, file));
        EXPECT_EQ (parameters.vael->getValue(), (float) (preset.vael / 100.0));
        EXPECT_EQ (parameters.wet->getValue(), preset.wet ? 1.0f : 0.0f);
        EXPECT_EQ (instance->getBypassParameter()->getValue(), 0.0f);
        EXPECT_EQ (PluginHost::getPresetFile (*instance), file);
    }
}

// Saved states from earlier versions (tests/golden, a folder per version), restored through the
// built bundle as a DAW reopens a project or loads a preset: the settings must come back, and saving again must
// give the same bytes, or users' projects change meaning or break on upgrade.
#include "BlobStream.h"
#include "HostFixture.h"

#include <set>
#include <string_view>

namespace
{
const juce::File goldenFolder (NUVLOX_GOLDEN_DIR);

juce::MemoryBlock golden (const char* name)
{
    juce::MemoryBlock data;
    EXPECT_TRUE (goldenFolder.getChildFile (name).loadFileAsData (data)) << name;
    return data;
}

struct GoldenState
{
    const char* file;         // VERSION/NAME under tests/golden
    const char* savedAgainAs; // a host always saves the trailer, so a bare blob comes back with one
    float vael;
    bool wet;
    bool bypassed = false;
};

// Component states as a DAW stores them, and preset files.
const GoldenState componentStates[] = {
    { "0.1.4/vael0-wet-off.state", "0.1.4/vael0-wet-off.state", 0.0f, false },
    { "0.1.4/vael50-wet-off.state", "0.1.4/vael50-wet-off.state", 50.0f, false },
    { "0.1.4/vael100-wet-on.state", "0.1.4/vael100-wet-on.state", 100.0f, true },
    { "0.1.4/vael12.5-wet-on.state", "0.1.4/vael12.5-wet-on.state", 12.5f, true },
    { "0.1.4/vael50-wet-off-no-trailer.state", "0.1.4/vael50-wet-off.state", 50.0f, false },
    { "0.1.4/vael100-wet-on-no-trailer.state", "0.1.4/vael100-wet-on.state", 100.0f, true },
    { "0.1.4/vael75-wet-on-bypassed.state", "0.1.4/vael75-wet-on-bypassed.state", 75.0f, true, true },
};

const GoldenState presetFiles[] = {
    { "0.1.4/vael70-wet-off.vstpreset", "0.1.4/vael70-wet-off.vstpreset", 70.0f, false },
    { "0.1.4/vael25-wet-on.vstpreset", "0.1.4/vael25-wet-on.vstpreset", 25.0f, true },
};

void expectSettings (juce::AudioPluginInstance& instance, const GoldenState& state)
{
    EXPECT_FLOAT_EQ (PluginHost::findParameters (instance).vael->getValue() * 100.0f, state.vael);
    EXPECT_EQ (PluginHost::findParameters (instance).wet->getValue(), state.wet ? 1.0f : 0.0f);
    EXPECT_EQ (instance.getBypassParameter()->getValue(), state.bypassed ? 1.0f : 0.0f);
}
} // namespace

// A file added to a version's folder without a case here would never be read back.
TEST (GoldenStates, EveryFileInEveryVersionsFolderHasACase)
{
    std::set<juce::String> named;
    for (const auto& state : componentStates)
        named.insert (state.file);
    for (const auto& preset : presetFiles)
        named.insert (preset.file);

    std::set<juce::String> stored;
    for (const auto& version : goldenFolder.findChildFiles (juce::File::findDirectories, false))
        for (const auto& file : version.findChildFiles (juce::File::findFiles, false))
            if (file.getFileName() != "README.md")
                stored.insert (file.getRelativePathFrom (goldenFolder));

    EXPECT_FALSE (stored.empty()) << goldenFolder.getFullPathName();
    EXPECT_EQ (stored, named);
}

TEST_F (HostedNuvlox, GoldenComponentStatesRestoreAndSaveTheSameBytes)
{
    for (const auto& state : componentStates)
    {
        SCOPED_TRACE (state.file);
        auto instance = create();
        ASSERT_NE (instance, nullptr);
        auto* component = componentOf (*instance);
        ASSERT_NE (component, nullptr);

        // The instance starts elsewhere for every file, so a restore that did nothing shows. A
        // bare blob says nothing of bypass: the instance keeps its own (off).
        const auto bytes = golden (state.file);
        const std::string_view text ((const char*) bytes.getData(), bytes.getSize());
        const auto hasTrailer = text.size() > 15 && text.substr (text.size() - 15) == "JUCEPrivateData";
        PluginHost::findParameters (*instance).vael->setValueNotifyingHost (0.333f);
        PluginHost::findParameters (*instance).wet->setValueNotifyingHost (state.wet ? 0.0f : 1.0f);
        if (hasTrailer)
            instance->getBypassParameter()->setValueNotifyingHost (state.bypassed ? 0.0f : 1.0f);

        // As a DAW reopens a project: the component's setState, then the controller's
        // setComponentState with the same bytes (JUCE's VST3 hosting does both).
        PluginHost::setComponentState (*instance, bytes);
        expectSettings (*instance, state);

        BlobStream out;
        ASSERT_EQ (component->getState (&out), Steinberg::kResultOk);
        const auto expected = golden (state.savedAgainAs);
        EXPECT_EQ (juce::MemoryBlock (out.data().data(), out.data().size()), expected)
            << "saved again:\n" << juce::String::toHexString (out.data().data(), (int) out.data().size());
    }
}

TEST_F (HostedNuvlox, GoldenPresetFilesLoadAndSaveTheSameBytes)
{
    for (const auto& preset : presetFiles)
    {
        SCOPED_TRACE (preset.file);
        auto instance = create();
        ASSERT_NE (instance, nullptr);
        PluginHost::findParameters (*instance).vael->setValueNotifyingHost (0.333f);
        PluginHost::findParameters (*instance).wet->setValueNotifyingHost (preset.wet ? 0.0f : 1.0f);

        const auto bytes = golden (preset.file);
        ASSERT_EQ (PluginHost::setPresetFile (*instance, bytes), juce::String());
        expectSettings (*instance, preset);
        EXPECT_EQ (PluginHost::getPresetFile (*instance), golden (preset.savedAgainAs));
    }
}

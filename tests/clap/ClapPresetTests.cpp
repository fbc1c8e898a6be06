// The factory presets through CLAP's preset discovery and preset-load, in the bare host: the
// same list as the VST3 and LV2 presets, each loading to the state its VST3 preset holds.
#include "ClapHost.h"
#include "NuvloxFactoryPresets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
namespace presets = nuvlox::factoryPresets;

// One listed preset, filled in over several calls: begin_preset creates it with the name and key,
// then add_plugin_id and set_flags add to it.
struct Found
{
    std::string name, key;
    std::vector<std::string> pluginIds;
    uint32_t flags = 0;
};

// A host's indexer: what the provider declares and then lists for each location.
struct Index
{
    std::vector<clap_preset_discovery_location> locations;
    std::vector<Found> presets;
    int fileTypes = 0;
};

// The callbacks capture nothing, so they convert to the plain function pointers CLAP wants; they
// reach the Index through indexer_data instead. The returned struct holds a pointer to `index`,
// which must therefore outlive it.
clap_preset_discovery_indexer indexerFor (Index& index)
{
    clap_preset_discovery_indexer indexer {};
    indexer.clap_version = CLAP_VERSION;
    indexer.name = "Nuvlox test indexer";
    indexer.indexer_data = &index;
    indexer.declare_filetype = [] (const clap_preset_discovery_indexer* i, const clap_preset_discovery_filetype*)
    {
        ++static_cast<Index*> (i->indexer_data)->fileTypes;
        return true;
    };
    indexer.declare_location = [] (const clap_preset_discovery_indexer* i, const clap_preset_discovery_location* l)
    {
        // Copies the struct but not the text its pointers refer to, so the strings are to be read
        // before the provider is destroyed.
        static_cast<Index*> (i->indexer_data)->locations.push_back (*l);
        return true;
    };
    indexer.declare_soundpack = [] (const clap_preset_discovery_indexer*, const clap_preset_discovery_soundpack*) { return true; };
    indexer.get_extension = [] (const clap_preset_discovery_indexer*, const char*) -> const void* { return nullptr; };
    return indexer;
}

// The preset being described is the last one begun. Calling back() on an empty vector is
// undefined, so this relies on begin_preset having run first, as CLAP's call order has it.
Found& current (const clap_preset_discovery_metadata_receiver* receiver)
{
    return static_cast<Index*> (receiver->receiver_data)->presets.back();
}

clap_preset_discovery_metadata_receiver receiverFor (Index& index)
{
    clap_preset_discovery_metadata_receiver r {};
    r.receiver_data = &index;
    r.on_error = [] (const clap_preset_discovery_metadata_receiver*, int32_t, const char*) {};
    r.begin_preset = [] (const clap_preset_discovery_metadata_receiver* self, const char* name, const char* key)
    {
        // A std::string can't be built from a null pointer, so a null name or key is stored as
        // empty text. Flags start at 0 and stay there unless the provider sets them for this
        // preset.
        static_cast<Index*> (self->receiver_data)->presets.push_back ({ name != nullptr ? name : "", key != nullptr ? key : "", {}, 0 });
        return true;
    };
    // Joins ABI and id into one string, so that a single comparison in the test checks both.
    r.add_plugin_id = [] (const clap_preset_discovery_metadata_receiver* self, const clap_universal_plugin_id* id)
    { current (self).pluginIds.push_back (std::string (id->abi) + ":" + id->id); };
    r.set_soundpack_id = [] (const clap_preset_discovery_metadata_receiver*, const char*) {};
    r.set_flags = [] (const clap_preset_discovery_metadata_receiver* self, uint32_t flags) { current (self).flags = flags; };
    r.add_creator = [] (const clap_preset_discovery_metadata_receiver*, const char*) {};
    r.set_description = [] (const clap_preset_discovery_metadata_receiver*, const char*) {};
    r.set_timestamps = [] (const clap_preset_discovery_metadata_receiver*, clap_timestamp, clap_timestamp) {};
    r.add_feature = [] (const clap_preset_discovery_metadata_receiver*, const char*) {};
    r.add_extra_info = [] (const clap_preset_discovery_metadata_receiver*, const char*, const char*) {};
    return r;
}

// Byte i lands at bit 8 * i: the bytes 34 12 (hex) with width 2 give 0x1234. The cast to 64 bits
// comes before the shift, since an int can't be shifted that far. Nothing is bounds-checked here;
// callers compare against the file size first.
uint64_t littleEndian (const std::vector<uint8_t>& bytes, size_t at, size_t width)
{
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= (uint64_t) bytes[at + i] << (8 * i);
    return value;
}

// The processor's blob in a .vstpreset file: the start of its component chunk ("Comp"), before
// JUCE's VST3 trailer. Empty when the file is not what the VST3 preset format says.
std::vector<uint8_t> vst3PresetBlob (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    const std::vector<uint8_t> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    // A file that can't be opened reads as no bytes and ends here too. The 48-byte minimum covers
    // the 8-byte list offset read from byte 40.
    if (bytes.size() < 48 || std::memcmp (bytes.data(), "VST3", 4) != 0)
        return {};
    const auto list = (size_t) littleEndian (bytes, 40, 8);
    if (list + 8 > bytes.size() || std::memcmp (bytes.data() + list, "List", 4) != 0)
        return {};
    const auto entries = (size_t) littleEndian (bytes, list + 4, 4);
    // The entry count comes from the file, so each 20-byte entry must also fit in the bytes
    // present. With the list at 1000, entry 1 starts at 1028 and needs a file of at least 1048
    // bytes.
    for (size_t e = 0; e < entries && list + 8 + (e + 1) * 20 <= bytes.size(); ++e)
    {
        const auto at = list + 8 + e * 20;
        if (std::memcmp (bytes.data() + at, "Comp", 4) != 0)
            continue;
        // An entry is a 4-byte id followed by the chunk's 8-byte offset; the remaining 8 bytes are
        // not used, because the blob carries its own length.
        const auto offset = (size_t) littleEndian (bytes, at + 4, 8);
        if (offset + 9 > bytes.size())
            return {};
        const auto length = (size_t) littleEndian (bytes, offset + 4, 4);
        if (offset + 9 + length > bytes.size())
            return {};
        // The blob is 8 header bytes, of which the last four are the length, then that many bytes
        // and one more. A length of 100 gives 109 bytes; whatever follows in the chunk is left
        // out, so the result can be compared with a CLAP state byte for byte.
        return { bytes.begin() + (std::ptrdiff_t) offset, bytes.begin() + (std::ptrdiff_t) (offset + 9 + length) };
    }
    return {};
}

// GoogleTest makes a new fixture for each test, so each has its own module, which outlives the
// instances local to the test body.
class ClapPresets : public ::testing::Test
{
protected:
    ClapModule module { NUVLOX_CLAP_BUNDLE };
};
} // namespace

TEST_F (ClapPresets, DiscoveryListsTheFactoryPresetsInsideThePlugin)
{
    const auto* factory = module.presetDiscovery();
    ASSERT_NE (factory, nullptr) << "no preset-discovery factory";
    ASSERT_EQ (factory->count (factory), 1u);
    const auto* descriptor = factory->get_descriptor (factory, 0);
    ASSERT_NE (descriptor, nullptr);
    EXPECT_EQ (factory->get_descriptor (factory, 1), nullptr);

    Index index;
    const auto indexer = indexerFor (index);
    EXPECT_EQ (factory->create (factory, &indexer, "no.such.provider"), nullptr);
    const auto* provider = factory->create (factory, &indexer, descriptor->id);
    ASSERT_NE (provider, nullptr);
    // The provider declares its locations to the indexer during init, so the checks on `index`
    // come after it.
    ASSERT_TRUE (provider->init (provider));

    // One location, inside the plug-in, of factory content; no files to crawl.
    ASSERT_EQ (index.locations.size(), 1u);
    EXPECT_EQ (index.locations[0].kind, (uint32_t) CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN);
    EXPECT_EQ (index.locations[0].location, nullptr);
    EXPECT_EQ (index.locations[0].flags, (uint32_t) CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
    EXPECT_EQ (index.fileTypes, 0);

    const auto receiver = receiverFor (index);
    // A refused location must also add nothing: a preset listed here would upset the count checked
    // after the next call.
    EXPECT_FALSE (provider->get_metadata (provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/tmp", &receiver));
    ASSERT_TRUE (provider->get_metadata (provider, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, &receiver));
    // Asserted rather than expected, because the loop uses the same index into presets::all. The
    // order of the two lists has to match as well.
    ASSERT_EQ (index.presets.size(), std::size (presets::all));
    for (size_t i = 0; i < index.presets.size(); ++i)
    {
        EXPECT_EQ (index.presets[i].name, presets::all[i].label);
        EXPECT_EQ (index.presets[i].key, presets::all[i].id);
        EXPECT_EQ (index.presets[i].pluginIds, std::vector<std::string> { std::string ("clap:") + NUVLOX_CLAP_ID });
        EXPECT_EQ (index.presets[i].flags, (uint32_t) CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
    }
    provider->destroy (provider);
}

TEST_F (ClapPresets, EachLoadsToItsVst3PresetsStateAndTheHostIsTold)
{
    for (const auto& preset : presets::all)
    {
        const auto expected = vst3PresetBlob (std::string (NUVLOX_FACTORY_PRESETS_DIR) + "/vst3/" + preset.vst3File);
        ASSERT_FALSE (expected.empty()) << preset.vst3File;

        // Loaded into an instance that was playing something else, as a user picks a preset.
        ClapInstance instance (module, NUVLOX_CLAP_ID, HostFeatures { false, true });
        ASSERT_TRUE (instance.isValid());
        instance.queue ({ 0, *instance.paramId ("VAEL"), 33.0 });
        // WET is set to the opposite of what the preset holds, so a load that left it alone would
        // show up in the state comparison.
        instance.queue ({ 0, *instance.paramId ("WET"), preset.wet ? 0.0 : 1.0 });
        instance.flush();
        ASSERT_TRUE (instance.loadPreset (CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, preset.id)) << preset.id;
        // The instance is new for each preset, so this demands exactly one notification, carrying
        // this preset's id.
        EXPECT_EQ (instance.presetsLoaded, std::vector<std::string> { preset.id });
        EXPECT_EQ (instance.saveState(), expected) << preset.id;
        // Read through the parameter interface as well, since a correct saved state alone doesn't
        // show that the host sees the new value.
        EXPECT_EQ (instance.paramValue (*instance.paramId ("VAEL")), preset.vael);
    }
}

TEST_F (ClapPresets, WhatIsNoFactoryPresetIsRefusedAndChangesNothing)
{
    ClapInstance instance (module, NUVLOX_CLAP_ID, HostFeatures { false, true });
    ASSERT_TRUE (instance.isValid());
    instance.queue ({ 0, *instance.paramId ("VAEL"), 33.0 });
    instance.flush();
    // Taken after the flush, so the snapshot includes the 33.0 and a refused load that reset the
    // parameter would be noticed.
    const auto before = instance.saveState();

    struct Attempt
    {
        uint32_t kind;
        const char* location;
        const char* key;
    };
    // Three unmatched keys under the right kind and location, then the key "half" with the file
    // kind, with a location where the plug-in kind takes null, and with a kind that is neither.
    for (const auto& a : { Attempt { CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "no-such-preset" },
                           Attempt { CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "" },
                           Attempt { CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "Half open" },
                           Attempt { CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/tmp/half.vstpreset", "half" },
                           Attempt { CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "somewhere", "half" },
                           Attempt { 7u, nullptr, "half" } })
        EXPECT_FALSE (instance.loadPreset (a.kind, a.location, a.key)) << a.key;
    EXPECT_TRUE (instance.presetsLoaded.empty());
    // One error per refused attempt; adding an attempt to the list means raising this number.
    EXPECT_EQ (instance.presetErrors, 6);
    EXPECT_EQ (instance.saveState(), before);
}

// The LV2 bundle through Debian's own LV2 tools and a bare host on its lilv library.

#include "KnownTaps.h"
#include "LilvHost.h"
#include "NuvloxFactoryPresets.h"
#include "KnownTaps.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>

using namespace lv2test;

namespace
{
const std::string bundle = NUVLOX_LV2_BUNDLE;
const std::string uri = NUVLOX_LV2_URI;
const std::string stateKey = uri + ":StateString";
constexpr double rate = 44100.0;

std::string parameterUri (const std::string& id) { return uri + ":" + id; }

std::string folderOf (const std::string& path) { return path.substr (0, path.find_last_of ('/')); }

std::string shellQuoted (const std::string& s) { return "'" + s + "'"; }

// lv2info and lv2ls see the built bundle and nothing installed.
std::string withBuiltBundleOnly (const std::string& command)
{
    return "LV2_PATH=" + shellQuoted (folderOf (bundle)) + " " + command;
}
} // namespace

TEST (Lv2Tools, Lv2infoListsThePluginItsPortsAndParameters)
{
    std::string listing;
    ASSERT_EQ (run (withBuiltBundleOnly ("lv2ls"), listing), 0) << listing;
    EXPECT_EQ (listing, uri + "\n");

    std::string info;
    ASSERT_EQ (run (withBuiltBundleOnly ("lv2info " + shellQuoted (uri)), info), 0) << info;

    for (const auto* expected : { "\tName:              Nuvlox\n", "\tClass:             Plugin\n",
                                  "\tAuthor:            Gravok Plugins\n", "Has latency:       yes",
                                  "http://lv2plug.in/ns/extensions/ui#X11UI",
                                  "http://lv2plug.in/ns/ext/state#interface" })
        EXPECT_NE (info.find (expected), std::string::npos) << expected << "\nin:\n" << info;

    // Stereo audio in and out, the control atom ports for the parameters, the latency report, and
    // a control port for each parameter after JUCE's own.
    for (const auto* symbol : { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "in", "out", "latency",
                                "freeWheeling", "enabled", "vael", "wet" })
        EXPECT_NE (info.find (std::string ("Symbol:      ") + symbol + "\n"), std::string::npos) << symbol;
    EXPECT_EQ (info.find ("Port 11:"), std::string::npos) << "more ports than expected";

    // No author address that points at the bundle's own files. The presets are the factory ones,
    // each with its name (JUCE's unnamed program is not among them).
    EXPECT_EQ (info.find ("Author Email"), std::string::npos);
    std::vector<std::string> presetNames, factoryNames;
    const std::string presetsHeading = "\tPresets: \n";
    const auto presetsAt = info.find (presetsHeading);
    ASSERT_NE (presetsAt, std::string::npos) << info;
    std::istringstream presetLines (info.substr (presetsAt + presetsHeading.size()));
    for (std::string line; std::getline (presetLines, line) && line.rfind ("\t         ", 0) == 0;)
        presetNames.push_back (line.substr (10));
    for (const auto& preset : nuvlox::factoryPresets::all)
        factoryNames.push_back (preset.label);
    std::sort (presetNames.begin(), presetNames.end());
    std::sort (factoryNames.begin(), factoryNames.end());
    EXPECT_EQ (presetNames, factoryNames) << info;

    // The record lilv writes for the plug-in carries the parameters as writable properties.
    const auto record = makeTemporaryFolder() + "/record.ttl";
    std::string log;
    ASSERT_EQ (run (withBuiltBundleOnly ("lv2info -p " + shellQuoted (record) + " " + shellQuoted (uri)), log), 0) << log;
    const auto description = readText (record);
    EXPECT_NE (description.find ("<" + parameterUri ("vael") + ">"), std::string::npos) << description;
    EXPECT_NE (description.find ("<" + parameterUri ("wet") + ">"), std::string::npos) << description;
    EXPECT_NE (description.find ("patch#writable"), std::string::npos) << description;
}

namespace
{
// What sord_validate reports as errors: each starts with "error: ", and some break onto the next
// line.
std::vector<std::string> validationErrors (const std::string& files)
{
    std::string report;
    run ("sord_validate -l " + files, report);
    std::vector<std::string> errors;
    if (report.find ("Found ") == std::string::npos)
        return { "sord_validate gave no summary: " + report };
    for (size_t at = report.find ("error: "); at != std::string::npos;)
    {
        const auto next = report.find ("error: ", at + 7);
        auto text = report.substr (at, next == std::string::npos ? report.rfind ("Found ") - at : next - at);
        for (auto& c : text)
            if (c == '\n' || c == '\t')
                c = ' ';
        errors.push_back (text);
        at = next;
    }
    return errors;
}
} // namespace

// The Turtle data against LV2's own vocabularies: the bundles the lv2-dev package installs, and
// nothing else of /usr/lib/lv2, where other plug-ins' data brings errors of its own. Each error
// must be one docs/lv2.md explains: a line of the list names the parts an error's
// text holds, separated by " | ".
TEST (Lv2Tools, TurtleDataValidatesAgainstLv2Vocabularies)
{
    std::string found;
    ASSERT_EQ (run ("dpkg-query -L lv2-dev | grep '\\.ttl$' | sort", found), 0) << found;
    std::string vocabularies;
    std::istringstream lines (found);
    for (std::string line; std::getline (lines, line);)
        vocabularies += " " + shellQuoted (line);
    ASSERT_NE (vocabularies.find ("/core.lv2/"), std::string::npos) << "no LV2 vocabulary bundles (lv2-dev): " << found;

    // Whatever the vocabularies report about themselves is not about the bundle.
    const auto ofVocabularies = validationErrors (vocabularies);
    const auto all = validationErrors (vocabularies + " " + shellQuoted (bundle) + "/*.ttl");
    std::vector<std::string> errors;
    for (const auto& error : all)
        if (std::find (ofVocabularies.begin(), ofVocabularies.end(), error) == ofVocabularies.end())
            errors.push_back (error);

    std::vector<std::vector<std::string>> allowed;
    std::istringstream list (readText (NUVLOX_LV2_ALLOWED_ERRORS));
    for (std::string line; std::getline (list, line);)
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> parts;
        for (size_t at = 0;;)
        {
            const auto bar = line.find (" | ", at);
            parts.push_back (line.substr (at, bar == std::string::npos ? std::string::npos : bar - at));
            if (bar == std::string::npos)
                break;
            at = bar + 3;
        }
        allowed.push_back (parts);
    }
    ASSERT_FALSE (allowed.empty());

    for (const auto& error : errors)
    {
        const bool listed = std::any_of (allowed.begin(), allowed.end(), [&] (const auto& parts)
        {
            return std::all_of (parts.begin(), parts.end(),
                                [&] (const auto& part) { return error.find (part) != std::string::npos; });
        });
        EXPECT_TRUE (listed) << "not a known error: " << error;
    }
    EXPECT_LE (errors.size(), allowed.size());
}

class LilvHosted : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = world.plugin (uri);
        ASSERT_NE (plugin, nullptr) << "no " << uri << " in " << bundle;
    }

    std::unique_ptr<Lv2Instance> create()
    {
        auto instance = std::make_unique<Lv2Instance> (world, plugin, rate);
        EXPECT_TRUE (instance->isValid());
        return instance;
    }

    // Sets both parameters as a host does and lets their gain ramps settle on silence.
    static void setParameters (Lv2Instance& instance, float vael, bool wet)
    {
        instance.setParameter (parameterUri ("vael"), vael);
        instance.setParameter (parameterUri ("wet"), wet ? 1.0f : 0.0f);
        instance.runSilence (4096);
    }

    static std::vector<uint8_t> savedBlob (Lv2Instance& instance)
    {
        for (const auto& p : instance.saveProperties())
            if (p.key == stateKey)
                return fromJuceBase64 (std::string (p.value.begin(), p.value.end()));
        ADD_FAILURE() << "no " << stateKey << " in the saved state";
        return {};
    }

    Lv2World world { bundle };
    const LilvPlugin* plugin = nullptr;
};

TEST_F (LilvHosted, ParametersAreWritablePropertiesWithTheirRangesAndDefaults)
{
    auto node = [this] (const std::string& u) { return lilv_new_uri (world.get(), u.c_str()); };
    auto number = [&] (LilvNode* subject, const char* predicate)
    {
        LilvNode* p = node (predicate);
        LilvNode* value = lilv_world_get (world.get(), subject, p, nullptr);
        const float result = value != nullptr ? lilv_node_as_float (value) : NAN;
        lilv_node_free (value);
        lilv_node_free (p);
        return result;
    };
    auto text = [&] (LilvNode* subject, const char* predicate)
    {
        LilvNode* p = node (predicate);
        LilvNode* value = lilv_world_get (world.get(), subject, p, nullptr);
        const std::string result = value != nullptr ? lilv_node_as_string (value) : "";
        lilv_node_free (value);
        lilv_node_free (p);
        return result;
    };

    LilvNode* writable = node (LV2_PATCH__writable);
    LilvNodes* parameters = lilv_plugin_get_value (plugin, writable);
    ASSERT_NE (parameters, nullptr);
    EXPECT_EQ (lilv_nodes_size (parameters), 2u);
    lilv_nodes_free (parameters);
    lilv_node_free (writable);

    struct Expected
    {
        const char* id;
        const char* label;
        float minimum, maximum, defaultValue;
        const char* unit;
    };
    for (const auto& e : { Expected { "vael", "VAEL", 0.0f, 100.0f, 0.0f, "http://lv2plug.in/ns/extensions/units#pc" },
                           Expected { "wet", "WET", 0.0f, 1.0f, 0.0f, "" } })
    {
        SCOPED_TRACE (e.id);
        LilvNode* parameter = node (parameterUri (e.id));
        EXPECT_EQ (text (parameter, "http://www.w3.org/2000/01/rdf-schema#label"), e.label);
        EXPECT_EQ (number (parameter, "http://lv2plug.in/ns/lv2core#minimum"), e.minimum);
        EXPECT_EQ (number (parameter, "http://lv2plug.in/ns/lv2core#maximum"), e.maximum);
        EXPECT_EQ (number (parameter, "http://lv2plug.in/ns/lv2core#default"), e.defaultValue);
        EXPECT_EQ (text (parameter, "http://lv2plug.in/ns/extensions/units#unit"), e.unit);
        lilv_node_free (parameter);
    }

    // Each has a control input port too, with the same symbol, name, range and default, for hosts
    // that know only ports; wet's is a toggle.
    for (const auto& e : { Expected { "vael", "VAEL", 0.0f, 100.0f, 0.0f, "http://lv2plug.in/ns/extensions/units#pc" },
                           Expected { "wet", "WET", 0.0f, 1.0f, 0.0f, "" } })
    {
        SCOPED_TRACE (std::string ("port ") + e.id);
        LilvNode* symbol = lilv_new_string (world.get(), e.id);
        const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, symbol);
        lilv_node_free (symbol);
        ASSERT_NE (port, nullptr);
        LilvNode* input = node (LV2_CORE__InputPort);
        LilvNode* control = node (LV2_CORE__ControlPort);
        EXPECT_TRUE (lilv_port_is_a (plugin, port, input) && lilv_port_is_a (plugin, port, control));
        lilv_node_free (input);
        lilv_node_free (control);
        LilvNode* name = lilv_port_get_name (plugin, port);
        EXPECT_STREQ (lilv_node_as_string (name), e.label);
        lilv_node_free (name);
        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (plugin, port, &defaultValue, &minimum, &maximum);
        ASSERT_TRUE (defaultValue != nullptr && minimum != nullptr && maximum != nullptr);
        EXPECT_TRUE (lilv_node_is_float (defaultValue) && lilv_node_is_float (maximum));
        EXPECT_EQ (lilv_node_as_float (defaultValue), e.defaultValue);
        EXPECT_EQ (lilv_node_as_float (minimum), e.minimum);
        EXPECT_EQ (lilv_node_as_float (maximum), e.maximum);
        for (auto* n : { defaultValue, minimum, maximum })
            lilv_node_free (n);
        LilvNode* unitKey = node ("http://lv2plug.in/ns/extensions/units#unit");
        LilvNodes* units = lilv_port_get_value (plugin, port, unitKey);
        EXPECT_EQ (units != nullptr ? lilv_node_as_string (lilv_nodes_get_first (units)) : std::string(), e.unit);
        lilv_nodes_free (units);
        lilv_node_free (unitKey);
        LilvNode* toggled = node (LV2_CORE__toggled);
        EXPECT_EQ (lilv_port_has_property (plugin, port, toggled), std::string (e.id) == "wet");
        lilv_node_free (toggled);
        // Shown by hosts: Audacity leaves out a port marked notOnGUI.
        LilvNode* hidden = node ("http://lv2plug.in/ns/ext/port-props#notOnGUI");
        EXPECT_FALSE (lilv_port_has_property (plugin, port, hidden));
        lilv_node_free (hidden);
    }

    auto instance = create();
    instance->runSilence (64);
    EXPECT_EQ (instance->latency(), 0.0f);
}

// The same impulse through the VST3 form by nuvlox-render and through the LV2 form here, at
// vael 70 with wet on and off: the same engine must give the same bits.
TEST_F (LilvHosted, ImpulseMatchesTheVst3RenderSampleForSample)
{
    const auto folder = makeTemporaryFolder();
    const auto input = folder + "/impulse.wav";
    std::vector<float> impulse (8820, 0.0f);
    impulse[0] = 1.0f;
    impulse[3000] = -0.5f;
    writeFloatWav (input, rate, { impulse, impulse });

    for (const bool wet : { true, false })
    {
        SCOPED_TRACE (wet ? "wet on" : "wet off");
        const auto output = folder + (wet ? "/wet.wav" : "/dry.wav");
        std::string log;
        ASSERT_EQ (run (shellQuoted (NUVLOX_RENDER_TOOL) + " " + shellQuoted (input) + " " + shellQuoted (output)
                            + " --vael 70 --wet " + (wet ? "on" : "off") + " --float --plugin "
                            + shellQuoted (NUVLOX_VST3_BUNDLE),
                        log),
                   0)
            << log;
        const auto vst3 = readFloatWav (output);
        ASSERT_EQ (vst3.size(), 2u);
        const auto frames = (uint32_t) vst3[0].size();
        ASSERT_GT (frames, impulse.size()) << "the tail is missing";

        auto instance = create();
        setParameters (*instance, 70.0f, wet);
        std::vector<float> in (frames, 0.0f), left (frames), right (frames);
        std::copy (impulse.begin(), impulse.end(), in.begin());
        instance->process (in.data(), in.data(), left.data(), right.data(), frames);

        int differing = 0;
        for (uint32_t i = 0; i < frames; ++i)
            differing += (left[i] != vst3[0][i]) + (right[i] != vst3[1][i]);
        EXPECT_EQ (differing, 0);

        // Not silence: the last taps (83 and 107 ms at 44.1 kHz) are where they belong.
        const float tap = 0.7f * 0.7f * 0.41666666f;
        EXPECT_NEAR (left[3660], tap, 1e-6f);
        EXPECT_NEAR (right[4719], tap, 1e-6f);
        EXPECT_EQ (left[0], wet ? 0.0f : 1.0f);
    }
}

TEST_F (LilvHosted, StateRoundTripsThroughLilvIntoAFreshInstance)
{
    auto first = create();
    setParameters (*first, 70.0f, true);

    const auto properties = first->saveProperties();
    ASSERT_EQ (properties.size(), 1u);
    EXPECT_EQ (properties[0].key, stateKey);
    EXPECT_EQ (properties[0].type, LV2_ATOM__String);

    // The property carries the plug-in's own state blob, as its VST3 form saves it.
    const auto blob = savedBlob (*first);
    ASSERT_GT (blob.size(), 9u);
    EXPECT_EQ (std::string (blob.begin(), blob.begin() + 4), "VC2!");
    EXPECT_EQ (blob.back(), 0);
    EXPECT_EQ (valueInBlob (blob, "vael"), "70.0");
    EXPECT_EQ (valueInBlob (blob, "wet"), "1.0");

    // Byte for byte what the VST3 form saves at the same settings, before JUCE's VST3 trailer.
    {
        const auto folder = makeTemporaryFolder();
        writeFloatWav (folder + "/in.wav", rate, { std::vector<float> (64, 0.0f) });
        std::string log;
        ASSERT_EQ (run (shellQuoted (NUVLOX_RENDER_TOOL) + " " + shellQuoted (folder + "/in.wav") + " "
                            + shellQuoted (folder + "/out.wav") + " --vael 70 --wet on --plugin "
                            + shellQuoted (NUVLOX_VST3_BUNDLE) + " --save-state " + shellQuoted (folder + "/vst3.state"),
                        log),
                   0)
            << log;
        const auto vst3 = readText (folder + "/vst3.state");
        ASSERT_GT (vst3.size(), blob.size());
        EXPECT_EQ (vst3.substr (0, blob.size()), std::string (blob.begin(), blob.end()));
        EXPECT_EQ (vst3.substr (vst3.size() - 15), "JUCEPrivateData");
    }

    LilvStatePtr saved (first->saveState(), lilv_state_free);
    ASSERT_NE (saved, nullptr);
    char* savedText = lilv_state_to_string (world.get(), world.mapFeature(), world.unmapFeature(), saved.get(),
                                            "urn:nuvlox:state", nullptr);

    auto fresh = create();
    EXPECT_EQ (valueInBlob (savedBlob (*fresh), "vael"), "0.0");
    fresh->restoreState (saved.get());
    EXPECT_EQ (savedBlob (*fresh), blob);

    LilvStatePtr resaved (fresh->saveState(), lilv_state_free);
    char* resavedText = lilv_state_to_string (world.get(), world.mapFeature(), world.unmapFeature(), resaved.get(),
                                              "urn:nuvlox:state", nullptr);
    EXPECT_STREQ (resavedText, savedText);
    lilv_free (savedText);
    lilv_free (resavedText);

    // And the restored values drive the engine (once the gain ramps toward them have run): the
    // first tap of an impulse at vael 70, wet on.
    fresh->runSilence (4096);
    std::vector<float> in (2048, 0.0f), left (2048), right (2048);
    in[0] = 1.0f;
    fresh->process (in.data(), in.data(), left.data(), right.data(), 2048);
    EXPECT_EQ (left[0], 0.0f);
    EXPECT_NEAR (left[1279], 0.7f * 0.7f * 0.41666666f, 1e-6f);
}

// The factory presets as an LV2 host finds and loads them: related to the plug-in, each resource
// loaded and read into a state with lilv, restored into an instance that was set elsewhere. The
// values come back exactly, the instance then saves the preset's own state property unchanged,
// and an impulse gives the dry sample and the six taps at the preset's setting, and nothing else.
TEST_F (LilvHosted, FactoryPresetsRestoreTheirValuesAndGiveTheSixTaps)
{
    auto node = [this] (const std::string& u) { return lilv_new_uri (world.get(), u.c_str()); };
    LilvNode* presetClass = node (LV2_PRESETS__Preset);
    LilvNode* label = node ("http://www.w3.org/2000/01/rdf-schema#label");
    LilvNode* stateOf = node (LV2_STATE__state);
    LilvNode* stateProperty = node (stateKey);

    std::vector<std::string> related, factory;
    LilvNodes* found = lilv_plugin_get_related (plugin, presetClass);
    LILV_FOREACH (nodes, i, found)
        related.push_back (lilv_node_as_uri (lilv_nodes_get (found, i)));
    lilv_nodes_free (found);
    for (const auto& preset : nuvlox::factoryPresets::all)
        factory.push_back (preset.lv2Uri);
    std::sort (related.begin(), related.end());
    std::sort (factory.begin(), factory.end());
    EXPECT_EQ (related, factory);

    for (const auto& preset : nuvlox::factoryPresets::all)
    {
        SCOPED_TRACE (preset.label);
        LilvNode* subject = node (preset.lv2Uri);
        EXPECT_GE (lilv_world_load_resource (world.get(), subject), 0); // its file may be loaded already
        LilvNode* name = lilv_world_get (world.get(), subject, label, nullptr);
        EXPECT_STREQ (name != nullptr ? lilv_node_as_string (name) : "", preset.label);
        std::string stored;
        if (LilvNode* body = lilv_world_get (world.get(), subject, stateOf, nullptr))
        {
            if (LilvNode* text = lilv_world_get (world.get(), body, stateProperty, nullptr))
            {
                stored = lilv_node_as_string (text);
                lilv_node_free (text);
            }
            lilv_node_free (body);
        }
        lilv_node_free (name);

        LilvStatePtr state (lilv_state_new_from_world (world.get(), world.mapFeature(), subject), lilv_state_free);
        lilv_node_free (subject);
        ASSERT_NE (state, nullptr);
        EXPECT_STREQ (lilv_state_get_label (state.get()), preset.label);

        // As an LV2 host loads it (state and port values) into an instance set elsewhere, and as a
        // host that knows only control ports applies it (Audacity: the port values alone, in a new
        // instance): both play the preset's values.
        for (const bool portsOnly : { false, true })
        {
            SCOPED_TRACE (portsOnly ? "port values only" : "state and port values");
            auto instance = create();
            if (portsOnly)
                instance->setPortValues (state.get());
            else
            {
                setParameters (*instance, preset.vael > 50.0 ? 10.0f : 90.0f, ! preset.wet);
                instance->restoreState (state.get());
        }
        EXPECT_EQ (instance->control ("vael"), (float) preset.vael);
        EXPECT_EQ (instance->control ("wet"), preset.wet ? 1.0f : 0.0f);
        instance->runSilence (4096);

        const auto blob = savedBlob (*instance);
        EXPECT_EQ (std::stod (valueInBlob (blob, "vael")), preset.vael);
        EXPECT_EQ (std::stod (valueInBlob (blob, "wet")), preset.wet ? 1.0 : 0.0);
        if (! portsOnly)
            EXPECT_EQ (toJuceBase64 (blob), stored);

        constexpr uint32_t frames = 8192;
        std::vector<float> in (frames, 0.0f), left (frames), right (frames);
        in[0] = 1.0f;
        instance->process (in.data(), in.data(), left.data(), right.data(), frames);

        std::vector<float> expectedLeft (frames, 0.0f), expectedRight (frames, 0.0f);
        expectedLeft[0] = expectedRight[0] = preset.wet ? 0.0f : 1.0f;
        const auto tap = (float) (preset.vael / 100.0 * preset.vael / 100.0) * knownTaps::fullScale;
        for (int i = 0; i < 3; ++i)
        {
            expectedLeft[(size_t) knownTaps::left[i]] += tap;
            expectedRight[(size_t) knownTaps::right[i]] += tap;
        }
        int differing = 0;
        for (uint32_t i = 0; i < frames; ++i)
            differing += (std::abs (left[i] - expectedLeft[i]) > 1e-6f) + (std::abs (right[i] - expectedRight[i]) > 1e-6f);
        EXPECT_EQ (differing, 0);
        }
    }

    for (auto* n : { presetClass, label, stateOf, stateProperty })
        lilv_node_free (n);
}

// What a damaged project, another plug-in's state or a careless host hands the state interface.
TEST_F (LilvHosted, BadStateIsIgnoredAndLeavesTheValues)
{
    const auto text = [] (const std::string& s) { return std::vector<uint8_t> (s.begin(), s.end() + 1); };
    const auto base64 = [&] (const std::vector<uint8_t>& bytes) { return text (toJuceBase64 (bytes)); };
    const auto goodBlob = makeBlob ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <NuvloxState>"
                                    "<PARAM id=\"vael\" value=\"30.0\"/><PARAM id=\"wet\" value=\"0.0\"/></NuvloxState>");
    auto truncated = goodBlob;
    truncated.resize (goodBlob.size() / 2);
    auto badMagic = goodBlob;
    badMagic[0] = 'X';

    struct Case
    {
        const char* what;
        std::vector<StoredProperty> properties;
        double vael, wet;
    };
    const Case cases[] = {
        { "no property at all", {}, 70.0, 1.0 },
        { "another plug-in's key", { { "urn:other:StateString", LV2_ATOM__String, base64 (goodBlob), 0 } }, 70.0, 1.0 },
        { "wrong type", { { stateKey, LV2_ATOM__Int, { 1, 0, 0, 0 }, 0 } }, 70.0, 1.0 },
        { "wrong type, right text", { { stateKey, LV2_ATOM__Chunk, base64 (goodBlob), 0 } }, 70.0, 1.0 },
        { "empty text", { { stateKey, LV2_ATOM__String, text (""), 0 } }, 70.0, 1.0 },
        { "not base64", { { stateKey, LV2_ATOM__String, text ("!!not*base64 at all~~"), 0 } }, 70.0, 1.0 },
        // The text's leading count is what JUCE's decoder allocates, whatever follows it.
        { "count beyond 32 bits", { { stateKey, LV2_ATOM__String, text ("4294967396.VC2"), 0 } }, 70.0, 1.0 },
        { "negative count", { { stateKey, LV2_ATOM__String, text ("-7.VC2"), 0 } }, 70.0, 1.0 },
        { "count far beyond the text", { { stateKey, LV2_ATOM__String, text ("1500000000.VC2"), 0 } }, 70.0, 1.0 },
        { "text without its terminator",
          { { stateKey, LV2_ATOM__String, [&] { auto t = base64 (goodBlob); t.pop_back(); return t; }(), 0 } },
          30.0, 0.0 },
        { "random bytes", { { stateKey, LV2_ATOM__String, base64 ({ 7, 200, 3, 99, 0, 1, 2, 250, 17, 33, 1 }), 0 } },
          70.0, 1.0 },
        { "bad magic", { { stateKey, LV2_ATOM__String, base64 (badMagic), 0 } }, 70.0, 1.0 },
        { "cut short", { { stateKey, LV2_ATOM__String, base64 (truncated), 0 } }, 70.0, 1.0 },
        { "another root",
          { { stateKey, LV2_ATOM__String,
              base64 (makeBlob ("<OtherState><PARAM id=\"vael\" value=\"30.0\"/></OtherState>")), 0 } },
          70.0, 1.0 },
        { "program preset out of range", { { uri + ":Program", LV2_ATOM__Int, { 5, 0, 0, 0 }, 0 } }, 70.0, 1.0 },
        // A document that names only vael changes vael and leaves wet as it was.
        { "wet missing from the document",
          { { stateKey, LV2_ATOM__String,
              base64 (makeBlob ("<NuvloxState><PARAM id=\"vael\" value=\"30\"/></NuvloxState>")), 0 } },
          30.0, 1.0 },
        { "good state", { { stateKey, LV2_ATOM__String, base64 (goodBlob), 0 } }, 30.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = create();
        setParameters (*instance, 70.0f, true);
        const auto before = savedBlob (*instance);

        instance->restoreProperties (c.properties);
        instance->runSilence (64);

        const auto after = savedBlob (*instance);
        // A restored value is what the parameter makes of the text (30 comes back as 30.0000019).
        EXPECT_NEAR (std::atof (valueInBlob (after, "vael").c_str()), c.vael, 1e-4);
        EXPECT_EQ (valueInBlob (after, "wet"), c.wet == 1.0 ? "1.0" : "0.0");
        if (c.vael == 70.0 && c.wet == 1.0)
            EXPECT_EQ (after, before);
    }
}

// A host's stop and restart (deactivate, activate) leaves no audio from before it in the taps, as
// a VST3 host's new activation does. JUCE's LV2 client alone prepares the processor only once,
// when it is instantiated; the library's entry point prepares it again at each activation.
TEST_F (LilvHosted, ReactivationClearsTheLine)
{
    auto instance = create();
    setParameters (*instance, 100.0f, true);
    std::vector<float> in (64, 0.0f), left (8192), right (8192);
    in[0] = 1.0f;
    instance->process (in.data(), in.data(), left.data(), right.data(), 64);

    instance->reactivate();
    std::vector<float> silence (8192, 0.0f);
    instance->process (silence.data(), silence.data(), left.data(), right.data(), 8192);
    EXPECT_EQ (*std::max_element (left.begin(), left.end()), 0.0f);
    EXPECT_EQ (*std::max_element (right.begin(), right.end()), 0.0f);
}

namespace
{
const std::string minBlock = LV2_BUF_SIZE__minBlockLength, maxBlock = LV2_BUF_SIZE__maxBlockLength,
                  nominalBlock = LV2_BUF_SIZE__nominalBlockLength, sampleRateKey = LV2_PARAMETERS__sampleRate;

// Audacity 3.2.4 (Debian 12), read from its plug-in check and an applied effect under a debugger:
// the sequence size as a 4-byte atom:Int, its size_t block lengths as atom:Int of 8 bytes with a
// maximum (and nominal length) of 2^20 frames, the sample rate as a 4-byte atom:Float; these
// features beside urid:map, urid:unmap and the options, in this order (uri-map and log carry data
// there, which JUCE never reads). Its check then connects only the control and atom ports,
// activates, deactivates and frees the instance, and marks the plug-in incompatible when the
// instance does not start. Applying the effect, it runs blocks of 8192 frames and a shorter last.
HostSetup audacitySetup (uint32_t blockLength)
{
    HostSetup setup;
    setup.options = { hostOption (LV2_BUF_SIZE__sequenceSize, LV2_ATOM__Int, (int32_t) 8192),
                      hostOption (minBlock, LV2_ATOM__Int, (uint64_t) 1),
                      hostOption (maxBlock, LV2_ATOM__Int, (uint64_t) 1 << 20),
                      hostOption (nominalBlock, LV2_ATOM__Int, (uint64_t) 1 << 20),
                      hostOption (sampleRateKey, LV2_ATOM__Float, (float) rate) };
    setup.flagFeatures = { "http://lv2plug.in/ns/extensions/ui#noUserResize",
                           "http://lv2plug.in/ns/extensions/ui#fixedSize",
                           "http://lv2plug.in/ns/extensions/ui#idleInterface",
                           "http://lv2plug.in/ns/extensions/ui#makeResident",
                           LV2_BUF_SIZE__boundedBlockLength,
                           LV2_BUF_SIZE__fixedBlockLength,
                           "http://lv2plug.in/ns/ext/uri-map",
                           "http://lv2plug.in/ns/ext/log#log",
                           "http://kxstudio.sf.net/ns/lv2ext/external-ui#Widget" };
    setup.blockLength = blockLength;
    return setup;
}

// An impulse at vael 100 with wet on, in blocks of the setup's length and a shorter last one,
// gives the six taps at full height and nothing else; the ramps settle on silence before it.
// With throughPorts, set as a host that knows only control ports sets them.
void expectSixTaps (Lv2Instance& instance, uint32_t blockLength, bool throughPorts = false)
{
    if (throughPorts)
    {
        instance.setControl ("vael", 100.0f);
        instance.setControl ("wet", 1.0f);
    }
    else
    {
        instance.setParameter (parameterUri ("vael"), 100.0f);
        instance.setParameter (parameterUri ("wet"), 1.0f);
    }
    instance.runSilence (4096);

    const uint32_t frames = std::max<uint32_t> (blockLength, 8192) + blockLength / 3;
    std::vector<float> in (frames, 0.0f), out[2] { std::vector<float> (frames), std::vector<float> (frames) };
    in[0] = 1.0f;
    instance.process (in.data(), in.data(), out[0].data(), out[1].data(), frames);

    for (int side = 0; side < 2; ++side)
    {
        const int* taps = side == 0 ? knownTaps::left : knownTaps::right;
        int strays = 0;
        for (uint32_t i = 0; i < frames; ++i)
        {
            const bool tap = std::find (taps, taps + 3, (int) i) != taps + 3;
            if (tap)
                EXPECT_NEAR (out[side][i], knownTaps::fullScale, 1e-6f) << (side == 0 ? "left " : "right ") << i;
            else
                strays += out[side][i] != 0.0f;
        }
        EXPECT_EQ (strays, 0) << (side == 0 ? "left" : "right");
    }
}
} // namespace

// The calls of Audacity 3.2.4's plug-in check, with its options and features. Before the entry
// point read the block lengths itself, JUCE refused Audacity's atom:Int of 8 bytes there.
TEST_F (LilvHosted, AudacityPluginCheckStartsTheInstance)
{
    auto setup = audacitySetup (8192);
    setup.connectAudio = false;
    Lv2Instance checked (world, plugin, rate, setup);
    ASSERT_TRUE (checked.isValid()) << "refused Audacity's options";
    checked.deactivate();
}

// Block-length and sample-rate options as hosts send them: the plug-in starts whenever the maximum
// block length can be read from its type and size and is at least 1, and then processes blocks
// of the length promised; it refuses only a maximum that is missing, has no value, is below 1 or
// is sent in fewer bytes than its type needs. Only the maximum matters to it: the sample rate is
// the one instantiate is given, and other options it does not read.
TEST_F (LilvHosted, HostOptionsAreReadByTypeAndSize)
{
    const auto intOf = [] (const std::string& key, int32_t v) { return hostOption (key, LV2_ATOM__Int, v); };
    const auto wideInt = [] (const std::string& key, int64_t v) { return hostOption (key, LV2_ATOM__Int, v); };
    const auto noValue = [] (const std::string& key, const char* type, uint32_t size)
    { return HostOption { key, type, size, std::nullopt }; };
    const auto rateOf = hostOption (sampleRateKey, LV2_ATOM__Float, (float) rate);

    struct Case
    {
        const char* what;
        std::vector<HostOption> options;
        bool starts;
        uint32_t blockLength = 512; // what the host then runs
        std::vector<std::string> flagFeatures { LV2_BUF_SIZE__boundedBlockLength };
    };
    const Case cases[] = {
        { "atom:Int of 4 bytes", { intOf (minBlock, 1), intOf (maxBlock, 512), rateOf }, true, 512 },
        { "Audacity 3.2.4", *audacitySetup (0).options, true, 8192, audacitySetup (0).flagFeatures },
        { "Audacity's options, run in blocks as long as promised", *audacitySetup (0).options, true, 1 << 20 },
        { "atom:Int of 8 bytes, maximum only", { wideInt (maxBlock, 4096) }, true, 4096 },
        { "atom:Long",
          { hostOption (minBlock, LV2_ATOM__Long, (int64_t) 16), hostOption (maxBlock, LV2_ATOM__Long, (int64_t) 2048),
            hostOption (nominalBlock, LV2_ATOM__Long, (int64_t) 1024), rateOf },
          true, 2048 },
        { "atom:Float", { hostOption (maxBlock, LV2_ATOM__Float, 1024.0f), rateOf }, true, 1024 },
        { "atom:Float of 8 bytes", { hostOption (maxBlock, LV2_ATOM__Float, 768.0) }, true, 768 },
        { "atom:Double, with a Double sample rate",
          { hostOption (maxBlock, LV2_ATOM__Double, 8192.0), hostOption (sampleRateKey, LV2_ATOM__Double, rate) },
          true, 8192 },
        { "a fractional maximum allows the whole frames", { hostOption (maxBlock, LV2_ATOM__Float, 300.5f) }, true, 300 },
        { "a maximum of 1", { intOf (minBlock, 1), intOf (maxBlock, 1) }, true, 1 },
        { "options without a value before the maximum",
          { noValue (minBlock, LV2_ATOM__Int, 4), noValue (sampleRateKey, LV2_ATOM__Float, 4), intOf (maxBlock, 256) },
          true, 256 },
        { "a maximum beyond 32 bits, run in blocks longer than JUCE is prepared for",
          { hostOption (maxBlock, LV2_ATOM__Long, (int64_t) 1 << 40) }, true, 1 << 21 },
        { "an unreadable sample-rate option", { intOf (maxBlock, 512), hostOption (sampleRateKey, LV2_ATOM__Double, 1.0f) },
          true, 512 },

        { "no maximum", { intOf (minBlock, 1), intOf (nominalBlock, 512), rateOf }, false },
        { "no options at all", {}, false },
        { "a maximum without a value", { noValue (maxBlock, LV2_ATOM__Int, 4) }, false },
        { "a maximum of 0", { intOf (maxBlock, 0) }, false },
        { "a negative maximum of 8 bytes", { wideInt (maxBlock, -512) }, false },
        { "a maximum that a Float rounds down to 0", { hostOption (maxBlock, LV2_ATOM__Float, 0.75f) }, false },
        { "a NaN maximum", { hostOption (maxBlock, LV2_ATOM__Float, NAN) }, false },
        { "atom:Long in 4 bytes", { hostOption (maxBlock, LV2_ATOM__Long, (int32_t) 512) }, false },
        { "atom:Int in 2 bytes", { hostOption (maxBlock, LV2_ATOM__Int, (int16_t) 512) }, false },
        { "atom:Double in 4 bytes", { hostOption (maxBlock, LV2_ATOM__Double, 512.0f) }, false },
        { "a maximum of a type that is no number", { hostOption (maxBlock, LV2_ATOM__URID, (uint32_t) 512) }, false },
        { "no boundedBlockLength feature", { intOf (maxBlock, 512) }, false, 512, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HostSetup setup;
        setup.options = c.options;
        setup.flagFeatures = c.flagFeatures;
        setup.blockLength = c.blockLength;
        Lv2Instance instance (world, plugin, rate, setup);
        EXPECT_EQ (instance.isValid(), c.starts);
        if (c.starts && instance.isValid())
            expectSixTaps (instance, c.blockLength);
    }
}

// The parameters' control ports, as hosts drive them. A port's value reaches its parameter when
// the host changes it, and a patch:Set in the same block wins. A restored state is not overwritten
// by ports the host left as they were (Ardour reopening a session, lilv restoring a state): the
// first run after a restore takes the ports as they stand, and only later changes apply.
TEST_F (LilvHosted, ControlPortsSetTheParametersAndLeaveRestoredStateAlone)
{
    std::vector<StoredProperty> restored70On;
    {
        auto source = create();
        setParameters (*source, 70.0f, true);
        restored70On = source->saveProperties();
    }
    const auto run = [] (Lv2Instance& i) { i.runSilence (64); };

    struct Case
    {
        const char* what;
        std::function<void (Lv2Instance&)> steps;
        double vael;
        bool wet;
    };
    const Case cases[] = {
        { "ports set before the first run", [&] (Lv2Instance& i) { i.setControl ("vael", 50.0f); i.setControl ("wet", 1.0f); run (i); },
          50.0, true },
        { "ports changed later, one at a time",
          [&] (Lv2Instance& i)
          {
              run (i);
              i.setControl ("vael", 30.0f);
              run (i);
              i.setControl ("wet", 1.0f);
              run (i);
          },
          30.0, true },
        { "a port left as it was keeps a value a property set",
          [&] (Lv2Instance& i)
          {
              i.setControl ("vael", 30.0f);
              run (i);
              i.setParameter (parameterUri ("vael"), 80.0f);
              run (i);
              i.setControl ("wet", 1.0f);
              run (i);
          },
          80.0, true },
        { "a patch:Set in the same block wins",
          [&] (Lv2Instance& i)
          {
              i.setControl ("vael", 50.0f);
              i.setParameter (parameterUri ("vael"), 90.0f);
              run (i);
          },
          90.0, false },
        { "restored state, ports at their defaults", [&] (Lv2Instance& i) { i.restoreProperties (restored70On); run (i); run (i); },
          70.0, true },
        { "restored state, ports at other values before the first run",
          [&] (Lv2Instance& i)
          {
              i.setControl ("vael", 20.0f);
              i.restoreProperties (restored70On);
              run (i);
              run (i);
          },
          70.0, true },
        { "restored state, then a port moved",
          [&] (Lv2Instance& i)
          {
              i.restoreProperties (restored70On);
              run (i);
              i.setControl ("vael", 40.0f);
              run (i);
          },
          40.0, true },
        { "restored into a running instance whose ports were set",
          [&] (Lv2Instance& i)
          {
              i.setControl ("vael", 20.0f);
              run (i);
              i.restoreProperties (restored70On);
              run (i);
              run (i);
          },
          70.0, true },
        { "a state that does not restore changes no rule",
          [&] (Lv2Instance& i)
          {
              i.restoreProperties ({});
              i.setControl ("vael", 20.0f);
              run (i);
          },
          20.0, false },
        // LV2's toggle: above zero is on.
        { "wet above zero is on", [&] (Lv2Instance& i) { i.setControl ("wet", 0.25f); run (i); }, 0.0, true },
        { "wet back to zero is off",
          [&] (Lv2Instance& i)
          {
              i.setControl ("wet", 1.0f);
              run (i);
              i.setControl ("wet", 0.0f);
              run (i);
          },
          0.0, false },
        { "a value beyond the range is taken at its end", [&] (Lv2Instance& i) { i.setControl ("vael", 150.0f); run (i); }, 100.0, false },
        { "a value that is no number is ignored",
          [&] (Lv2Instance& i)
          {
              i.setControl ("vael", 60.0f);
              run (i);
              i.setControl ("vael", NAN);
              run (i);
              i.setControl ("vael", INFINITY);
              run (i);
          },
          60.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = create();
        c.steps (*instance);
        const auto blob = savedBlob (*instance);
        EXPECT_NEAR (std::atof (valueInBlob (blob, "vael").c_str()), c.vael, 1e-4);
        EXPECT_EQ (valueInBlob (blob, "wet"), c.wet ? "1.0" : "0.0");
    }

    // And the engine plays what the ports set: the six taps at full height.
    auto instance = create();
    expectSixTaps (*instance, 512, true);
}

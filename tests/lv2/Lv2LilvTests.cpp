// The LV2 bundle through Debian's own LV2 tools and a bare host on its lilv library.

#include "LilvHost.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

    // Stereo audio in and out, the control atom ports for the parameters, the latency report.
    for (const auto* symbol : { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "in", "out", "latency",
                                "freeWheeling", "enabled" })
        EXPECT_NE (info.find (std::string ("Symbol:      ") + symbol + "\n"), std::string::npos) << symbol;
    EXPECT_EQ (info.find ("Port 9:"), std::string::npos) << "more ports than expected";

    // No author address that points at the bundle's own files; no unnamed preset.
    EXPECT_EQ (info.find ("Author Email"), std::string::npos);
    EXPECT_EQ (info.find ("preset"), std::string::npos);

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
// must be one the README's LV2 section explains: a line of the list names the parts an error's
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

// The CLAP form through a bare CLAP host of our own: the same engine, parameters and state as the
// VST3 form, which nuvlox-render hosts for comparison. The plug-in is the one this build made, or
// NUVLOX_CLAP from the environment (the one inside a package, say).

#include "ClapHost.h"
#include "KnownTaps.h"
#include "ParameterTexts.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>

using namespace lv2test;

namespace
{
std::string fromEnvironment (const char* name, const char* otherwise)
{
    const char* value = std::getenv (name);
    return value != nullptr && *value != 0 ? value : otherwise;
}

const std::string clapFile = fromEnvironment ("NUVLOX_CLAP", NUVLOX_CLAP_BUNDLE);
const std::string pluginId = NUVLOX_CLAP_ID;
constexpr double rate = knownTaps::sampleRate;

std::string shellQuoted (const std::string& s) { return "'" + s + "'"; }

// A number as text that reads back as the same double.
std::string exactly (double value)
{
    char text[40];
    std::snprintf (text, sizeof (text), "%.17g", value);
    return text;
}

// nuvlox-render on the VST3 form: the rendered file (float) read back, planar; empty on failure.
std::vector<std::vector<float>> renderVst3 (const std::string& input, const std::string& options, std::string& log)
{
    const auto output = input + ".out.wav";
    if (run (shellQuoted (NUVLOX_RENDER_TOOL) + " " + shellQuoted (input) + " " + shellQuoted (output) + " --float "
                 + options + " --plugin " + shellQuoted (NUVLOX_VST3_BUNDLE),
             log)
        != 0)
        return {};
    return readFloatWav (output);
}

int differingSamples (const std::vector<float>& a, const std::vector<float>& b, size_t frames)
{
    int differing = 0;
    for (size_t i = 0; i < frames; ++i)
        differing += a[i] != b[i];
    return differing;
}

class ClapHosted : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { module = std::make_unique<ClapModule> (clapFile); }
    static void TearDownTestSuite() { module.reset(); }

    void SetUp() override
    {
        ASSERT_NE (module->factory(), nullptr) << clapFile << ": " << module->error();
    }

    // An instance, its parameters set while it is inactive (as a host restores a project), then
    // activated.
    std::unique_ptr<ClapInstance> create (std::optional<double> vael = {}, std::optional<bool> wet = {})
    {
        auto instance = std::make_unique<ClapInstance> (*module, pluginId);
        EXPECT_TRUE (instance->isValid());
        if (! instance->isValid())
            return instance;
        set (*instance, vael, wet);
        instance->flush();
        EXPECT_TRUE (instance->activate (rate));
        return instance;
    }

    static void set (ClapInstance& instance, std::optional<double> vael, std::optional<bool> wet, uint32_t time = 0)
    {
        if (vael)
            instance.queue ({ time, *instance.paramId ("VAEL"), *vael });
        if (wet)
            instance.queue ({ time, *instance.paramId ("WET"), *wet ? 1.0 : 0.0 });
    }

    static std::pair<double, double> values (const ClapInstance& instance)
    {
        return { instance.paramValue (*instance.paramId ("VAEL")).value_or (-1.0),
                 instance.paramValue (*instance.paramId ("WET")).value_or (-1.0) };
    }

    static std::unique_ptr<ClapModule> module;
};

std::unique_ptr<ClapModule> ClapHosted::module;
} // namespace

TEST_F (ClapHosted, FactoryDescribesOnePluginAndRefusesOtherIds)
{
    const auto* factory = module->factory();
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    const auto* descriptor = factory->get_plugin_descriptor (factory, 0);
    ASSERT_NE (descriptor, nullptr);
    EXPECT_STREQ (descriptor->id, NUVLOX_CLAP_ID);
    EXPECT_STREQ (descriptor->name, NUVLOX_PRODUCT_NAME);
    EXPECT_STREQ (descriptor->vendor, NUVLOX_COMPANY_NAME);
    EXPECT_STREQ (descriptor->version, NUVLOX_VERSION);

    ClapInstance other (*module, "com.gravok-plugins.other");
    EXPECT_FALSE (other.isValid());
    EXPECT_EQ (module->entry()->get_factory ("clap.no-such-factory"), nullptr);
}

TEST_F (ClapHosted, ParametersShowTheirValuesWithTheUnitAndReadWhatUsersType)
{
    auto instance = create();
    ASSERT_TRUE (instance->isValid());

    for (const auto& row : parameterTexts())
        EXPECT_EQ (instance->valueToText (*instance->paramId (row.parameter), row.value).value_or ("?"), row.clapText)
            << row.parameter << " " << row.value;
    // What the plug-in writes reads back as the value it came from.
    for (const auto& row : parameterTexts())
        EXPECT_EQ (instance->textToValue (*instance->paramId (row.parameter), row.clapText).value_or (-1.0), row.value)
            << row.clapText;
    for (const auto& row : typedTexts())
        EXPECT_EQ (instance->textToValue (*instance->paramId (row.parameter), row.text).value_or (-1.0), row.value)
            << row.parameter << " " << row.text;

    // An id the plug-in never gave is refused, not looked up.
    EXPECT_FALSE (instance->paramValue (12345u).has_value());
    EXPECT_FALSE (instance->valueToText (12345u, 0.5).has_value());
}

// The same impulse through the VST3 form by nuvlox-render and through the CLAP form here, at
// vael 70 with wet on and off: the same engine must give the same bits.
TEST_F (ClapHosted, ImpulseMatchesTheVst3RenderSampleForSample)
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
        std::string log;
        const auto vst3 = renderVst3 (input, std::string ("--vael 70 --wet ") + (wet ? "on" : "off"), log);
        ASSERT_EQ (vst3.size(), 2u) << log;
        const auto frames = vst3[0].size();
        ASSERT_GT (frames, impulse.size()) << "the tail is missing";

        auto instance = create (70.0, wet);
        std::vector<float> in (frames, 0.0f), left (frames), right (frames);
        std::copy (impulse.begin(), impulse.end(), in.begin());
        instance->processAll (in.data(), in.data(), left.data(), right.data(), (uint32_t) frames);

        EXPECT_EQ (differingSamples (left, vst3[0], frames), 0);
        EXPECT_EQ (differingSamples (right, vst3[1], frames), 0);

        // The same in place, as hosts that hand over one buffer for input and output do.
        auto inPlace = create (70.0, wet);
        std::vector<float> both[2] { in, in };
        inPlace->processAll (both[0].data(), both[1].data(), both[0].data(), both[1].data(), (uint32_t) frames);
        EXPECT_EQ (differingSamples (both[0], vst3[0], frames), 0);
        EXPECT_EQ (differingSamples (both[1], vst3[1], frames), 0);

        const float tap = 0.7f * 0.7f * knownTaps::fullScale;
        EXPECT_NEAR (left[(size_t) knownTaps::left[2]], tap, 1e-6f);
        EXPECT_NEAR (right[(size_t) knownTaps::right[2]], tap, 1e-6f);
        EXPECT_EQ (left[0], wet ? 0.0f : 1.0f);
    }
}

// Parameter events at offsets inside a block take effect where the VST3 form takes a change in
// the same block: at the block's start, ramping from there. nuvlox-render plays its automation
// before each block; its steps (two points at one time) land exactly on block starts, and the CLAP
// host sends each step as an event in the middle of that block (with a stale value before it in
// the same block now and then: the last one counts).
TEST_F (ClapHosted, ParameterEventsInsideABlockRampAsTheVst3Form)
{
    constexpr uint32_t block = 512;
    struct Step
    {
        int block;
        double vael;
    };
    const std::vector<Step> steps { { 0, 10.0 }, { 5, 80.0 }, { 7, 30.0 }, { 8, 100.0 }, { 20, 0.0 }, { 23, 55.0 } };

    // The automation: held at each step's value from its block's start on.
    std::string points;
    for (size_t i = 0; i < steps.size(); ++i)
    {
        const double start = steps[i].block * (double) block / rate;
        if (i > 0)
            points += "," + exactly (start) + ":" + exactly (steps[i - 1].vael) + ",";
        points += exactly (start) + ":" + exactly (steps[i].vael);
    }

    const auto folder = makeTemporaryFolder();
    const auto input = folder + "/noise.wav";
    std::vector<float> noise (block * 30);
    std::mt19937 random (5);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    for (auto& s : noise)
        s = uniform (random);
    writeFloatWav (input, rate, { noise, noise });

    std::string log;
    const auto vst3 = renderVst3 (input, "--wet off --block 512 --automate vael=" + points, log);
    ASSERT_EQ (vst3.size(), 2u) << log;
    const auto frames = vst3[0].size();

    auto instance = create (steps[0].vael, false);
    const auto vael = *instance->paramId ("VAEL");
    std::vector<float> in (frames, 0.0f), left (frames), right (frames);
    std::copy (noise.begin(), noise.end(), in.begin());
    size_t next = 1;
    for (uint32_t at = 0, b = 0; at < frames; at += block, ++b)
    {
        if (next < steps.size() && steps[next].block == (int) b)
        {
            if (b % 2 == 1)
                instance->queue ({ 3, vael, 42.0 });
            instance->queue ({ 100 + 37 * b % 400, vael, steps[next++].vael });
        }
        const auto n = std::min<uint32_t> (block, (uint32_t) frames - at);
        instance->process (in.data() + at, in.data() + at, left.data() + at, right.data() + at, n);
    }

    EXPECT_EQ (differingSamples (left, vst3[0], frames), 0);
    EXPECT_EQ (differingSamples (right, vst3[1], frames), 0);
    EXPECT_EQ (instance->paramValue (vael).value_or (-1.0), 55.0);
}

// A value that is no number is not taken: the output is what it would have been without it.
TEST_F (ClapHosted, NonFiniteParameterEventsAreIgnored)
{
    auto plain = create (50.0, false);
    auto fed = create (50.0, false);
    const auto vael = *fed->paramId ("VAEL");
    std::vector<float> in (4096), expected[2], seen[2];
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (float) std::sin (0.01 * (double) i);
    for (auto* out : { expected, seen })
        for (int ch = 0; ch < 2; ++ch)
            out[ch].assign (in.size(), 0.0f);

    plain->processAll (in.data(), in.data(), expected[0].data(), expected[1].data(), (uint32_t) in.size());
    for (uint32_t at = 0; at < in.size(); at += 512)
    {
        fed->queue ({ 7, vael, std::numeric_limits<double>::quiet_NaN() });
        fed->queue ({ 9, vael, at % 1024 == 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity() });
        fed->process (in.data() + at, in.data() + at, seen[0].data() + at, seen[1].data() + at, 512);
    }
    EXPECT_EQ (fed->paramValue (vael).value_or (-1.0), 50.0);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (differingSamples (seen[ch], expected[ch], in.size()), 0);
}

// Saved, restored into a fresh instance, saved again: the same bytes, the plug-in's own blob, as
// the VST3 form saves it before JUCE's VST3 trailer. Streams that hand over a few bytes at a time
// give the same.
TEST_F (ClapHosted, StateRoundTripsIntoAFreshInstanceByteForByte)
{
    auto first = create (70.0, true);
    const auto saved = first->saveState();
    ASSERT_TRUE (saved.has_value());
    ASSERT_GT (saved->size(), 9u);
    EXPECT_EQ (std::string (saved->begin(), saved->begin() + 4), "VC2!");
    EXPECT_EQ (saved->back(), 0);
    EXPECT_EQ (valueInBlob (*saved, "vael"), "70.0");
    EXPECT_EQ (valueInBlob (*saved, "wet"), "1.0");
    EXPECT_EQ (first->saveState (7), saved);

    {
        const auto folder = makeTemporaryFolder();
        writeFloatWav (folder + "/in.wav", rate, { std::vector<float> (64, 0.0f) });
        std::string log;
        ASSERT_FALSE (renderVst3 (folder + "/in.wav", "--vael 70 --wet on --save-state " + shellQuoted (folder + "/vst3.state"), log)
                          .empty())
            << log;
        const auto vst3 = readText (folder + "/vst3.state");
        ASSERT_GT (vst3.size(), saved->size());
        EXPECT_EQ (vst3.substr (0, saved->size()), std::string (saved->begin(), saved->end()));
    }

    for (const bool activeWhenRestored : { false, true })
    {
        SCOPED_TRACE (activeWhenRestored ? "restored while active" : "restored before activation");
        ClapInstance fresh (*module, pluginId);
        ASSERT_TRUE (fresh.isValid());
        if (activeWhenRestored)
            ASSERT_TRUE (fresh.activate (rate));
        EXPECT_EQ (values (fresh), std::make_pair (0.0, 0.0));
        EXPECT_TRUE (fresh.loadState (*saved, 5));
        EXPECT_EQ (values (fresh), std::make_pair (70.0, 1.0));
        EXPECT_EQ (fresh.saveState(), saved);

        // And the restored values drive the engine (once the ramps toward them have run, where
        // the instance was already running): the first tap of an impulse at vael 70, wet on.
        if (! fresh.isActive())
            ASSERT_TRUE (fresh.activate (rate));
        std::vector<float> silence (4096, 0.0f), scratch (4096);
        fresh.processAll (silence.data(), silence.data(), scratch.data(), scratch.data(), 4096);
        std::vector<float> in (2048, 0.0f), left (2048), right (2048);
        in[0] = 1.0f;
        fresh.processAll (in.data(), in.data(), left.data(), right.data(), 2048);
        EXPECT_EQ (left[0], 0.0f);
        EXPECT_NEAR (left[(size_t) knownTaps::left[0]], 0.7f * 0.7f * knownTaps::fullScale, 1e-6f);
    }
}

// Damaged or foreign states change nothing: the values stay, and the next save gives the same
// bytes as before the attempt.
TEST_F (ClapHosted, DamagedStatesLeaveTheValuesAsTheyWere)
{
    const auto good = makeBlob (R"(<?xml version="1.0" encoding="UTF-8"?> <NuvloxState><PARAM id="vael" value="12.5"/><PARAM id="wet" value="0.0"/></NuvloxState>)");
    // The length field: the four bytes after the tag, least significant first.
    auto withLength = [] (std::vector<uint8_t> blob, uint32_t n)
    {
        for (size_t i = 0; i < 4; ++i)
            blob.at (4 + i) = (uint8_t) (n >> (8 * i));
        return blob;
    };
    std::vector<uint8_t> random (300);
    std::mt19937 numbers (3);
    for (auto& b : random)
        b = (uint8_t) numbers();

    struct Damage
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool streamFails = false;
    };
    const std::vector<Damage> cases {
        { "empty", {} },
        { "magic only, 8 bytes", std::vector<uint8_t> (good.begin(), good.begin() + 8) },
        { "wrong magic", [&] { auto b = good; b[0] = 'X'; return b; }() },
        { "length 0", withLength (good, 0) },
        { "length with the high bit set", withLength (good, 0x80000010u) },
        { "cut in the middle of the text", std::vector<uint8_t> (good.begin(), good.begin() + 60) },
        { "broken XML", makeBlob ("<?xml version=\"1.0\"?> <NuvloxState><PARAM id=\"vael\" value=\"12.5\"") },
        { "another root", makeBlob ("<?xml version=\"1.0\"?> <OtherState><PARAM id=\"vael\" value=\"12.5\"/></OtherState>") },
        { "noise", random },
        { "a good blob from a stream that then fails", good, true },
    };

    auto instance = create (70.0, true);
    const auto before = instance->saveState();
    ASSERT_TRUE (before.has_value());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        instance->loadState (c.bytes, 64, c.streamFails);
        EXPECT_EQ (values (*instance), std::make_pair (70.0, 1.0));
        EXPECT_EQ (instance->saveState(), before);
    }

    // The good blob itself is taken, so the cases above failed for their damage alone.
    EXPECT_TRUE (instance->loadState (good));
    EXPECT_EQ (values (*instance), std::make_pair (12.5, 0.0));
}

// What the delay line holds when the host restarts the plug-in: a reactivation and CLAP's reset
// clear it, as a VST3 activation does; stopping and starting processing alone keeps it, as the
// VST3 form keeps it.
TEST_F (ClapHosted, ActivationAndResetClearTheLine)
{
    struct Restart
    {
        const char* name;
        std::function<void (ClapInstance&)> apply;
        bool clears;
    };
    const std::vector<Restart> cases {
        { "deactivate and activate", [] (ClapInstance& i) { i.deactivate(); ASSERT_TRUE (i.activate (rate)); }, true },
        { "reset", [] (ClapInstance& i) { i.reset(); }, true },
        { "stop and start processing", [] (ClapInstance& i) { i.stopProcessing(); i.startProcessing(); }, false },
        { "nothing", [] (ClapInstance&) {}, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto instance = create (100.0, true);
        std::vector<float> in (256, 0.0f), left (256), right (256);
        in[0] = 1.0f;
        instance->process (in.data(), in.data(), left.data(), right.data(), 256);
        c.apply (*instance);

        // The impulse's taps are still to come (the first is at 29 ms).
        const auto frames = (size_t) knownTaps::right[2] + 100;
        std::vector<float> silence (frames, 0.0f), l (frames), r (frames);
        instance->processAll (silence.data(), silence.data(), l.data(), r.data(), (uint32_t) frames);
        const auto firstTap = (size_t) knownTaps::left[0] - 256;
        if (c.clears)
        {
            EXPECT_EQ (std::count (l.begin(), l.end(), 0.0f), (long) frames);
            EXPECT_EQ (std::count (r.begin(), r.end(), 0.0f), (long) frames);
        }
        else
            EXPECT_NEAR (l[firstTap], knownTaps::fullScale, 1e-6f);
    }
}

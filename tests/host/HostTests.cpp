// The built bundle as a DAW sees it, through JUCE's VST3 hosting (VST3PluginFormat).
#include "HostFixture.h"
#include "ParameterTexts.h"

#include <cstdint>

using juce::AudioChannelSet;

namespace
{
// The dot is part of the match: "7.0.5" counts as 7, a two-digit major version such as "70.1"
// doesn't.
const bool framework7 = juce::String (NUVLOX_JUCE_VERSION).startsWith ("7.");

// The plug-in client's numeric identifier rule: a 31-based string hash, top bit cleared.
uint32_t hostParameterId (const char* id)
{
    // "wet" is 119, 101, 116: 119 * 31 + 101 = 3790, then 3790 * 31 + 116 = 117606. "vael" comes
    // to 3611794 the same way. Unsigned arithmetic makes a longer id wrap round instead of
    // overflowing.
    uint32_t hash = 0;
    for (auto* c = id; *c != 0; ++c)
        hash = hash * 31u + (uint32_t) (unsigned char) *c;
    return hash & 0x7fffffffu;
}
} // namespace

TEST_F (HostedNuvlox, DescriptionIdentifiesTheEffect)
{
    // This description comes from the suite's one scan, before this test has made an instance.
    const auto& d = host->getDescription();
    EXPECT_EQ (d.name, NUVLOX_PRODUCT_NAME);
    EXPECT_EQ (d.descriptiveName, NUVLOX_PRODUCT_NAME);
    EXPECT_EQ (d.manufacturerName, NUVLOX_COMPANY_NAME);
    EXPECT_EQ (d.version, NUVLOX_VERSION);
    EXPECT_EQ (d.category, "Fx|Delay");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);

    // JUCE 7 scans by creating an instance and counts its channels; JUCE 8 describes the module
    // from its moduleinfo.json without creating one, and the file holds no channel counts.
    const int describedChannels = framework7 ? 2 : 0;
    EXPECT_EQ (d.numInputChannels, describedChannels);
    EXPECT_EQ (d.numOutputChannels, describedChannels);

    // What the plug-in itself declares is on the instance's buses.
    auto instance = create();
    ASSERT_NE (instance, nullptr);
    for (bool isInput : { true, false })
    {
        SCOPED_TRACE (isInput ? "input" : "output");
        // ASSERT, because the bus pointer fetched next is used without a null check.
        ASSERT_EQ (instance->getBusCount (isInput), 1);
        auto* bus = instance->getBus (isInput, 0);
        EXPECT_EQ (bus->getName(), isInput ? "Input" : "Output");
        EXPECT_EQ (bus->getCurrentLayout(), AudioChannelSet::stereo());
        EXPECT_TRUE (bus->isMain());
        EXPECT_TRUE (bus->isEnabled());
    }
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
}

TEST_F (HostedNuvlox, ListsVaelWetAndTheFrameworkBypass)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);

    const auto& params = instance->getParameters();
    // The size has to hold before the indexing below, which reads up to params[2].
    ASSERT_EQ (params.size(), 3);
    EXPECT_EQ (params[0]->getName (100), "VAEL");
    EXPECT_EQ (params[1]->getName (100), "WET");
    EXPECT_EQ (params[2]->getName (100), "Bypass");
    // The bypass getter must return the very object listed third, not another parameter of the
    // same name.
    EXPECT_EQ (instance->getBypassParameter(), params[2]);

    struct Expected
    {
        const char* label;
        float defaultValue;
        bool discrete;
        int steps;
    };
    // Rows follow the parameter order, VAEL then WET. The bypass has no row, and the loop below
    // stops before it.
    const Expected expected[] = {
        { "%", 0.0f, false, juce::AudioProcessor::getDefaultNumParameterSteps() },
        { "", 0.0f, true, 2 },
    };
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (params[i]->getName (100));
        EXPECT_EQ (params[i]->getLabel(), expected[i].label);
        EXPECT_EQ (params[i]->getDefaultValue(), expected[i].defaultValue);
        // Nothing has been set on this instance, so its current value must still be the default.
        EXPECT_EQ (params[i]->getValue(), expected[i].defaultValue);
        EXPECT_EQ (params[i]->isDiscrete(), expected[i].discrete);
        EXPECT_EQ (params[i]->getNumSteps(), expected[i].steps);
        EXPECT_TRUE (params[i]->isAutomatable());
    }
}

TEST_F (HostedNuvlox, NumericParameterIdsFollowTheHashRuleInEveryInstance)
{
    // Both instances are alive together, so an id that depended on the instance or on creation
    // order would differ between them.
    auto first = create();
    auto second = create();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    const char* ids[] = { "vael", "wet" };
    for (int i = 0; i < 2; ++i)
    {
        // getParameters() returns the base parameter type, which has no id; the hosted type adds
        // getParameterID(). The cast gives null for any other kind, hence the assertions.
        auto* a = dynamic_cast<juce::HostedAudioProcessorParameter*> (first->getParameters()[i]);
        auto* b = dynamic_cast<juce::HostedAudioProcessorParameter*> (second->getParameters()[i]);
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        // The id arrives as decimal text, so "wet" must read "117606".
        EXPECT_EQ (a->getParameterID(), juce::String (hostParameterId (ids[i]))) << ids[i];
        EXPECT_EQ (a->getParameterID(), b->getParameterID());
    }
}

TEST_F (HostedNuvlox, ValueToTextAndBack)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);
    const auto [vael, wet] = PluginHost::findParameters (*instance);
    ASSERT_TRUE (vael != nullptr && wet != nullptr);
    // The init-captures make ordinary pointer copies that the lambda can hold. Any name other than
    // "VAEL" selects WET, so a misspelt table row would be tested against the wrong parameter.
    const auto parameter = [&, vael = vael, wet = wet] (const std::string& name) { return name == "VAEL" ? vael : wet; };
    // The tables hold plain values while the host works in 0 to 1: VAEL 25 becomes 0.25, and WET's
    // 0 and 1 stay as they are.
    const auto normalised = [] (const std::string& name, double value) { return (float) (name == "VAEL" ? value / 100.0 : value); };

    for (const auto& row : parameterTexts())
    {
        auto* p = parameter (row.parameter);
        // 1024 is the longest text the host will take, far more than these need, so nothing is cut
        // short.
        EXPECT_EQ (p->getText (normalised (row.parameter, row.value), 1024), row.vst3Text) << row.parameter << " " << row.value;
        EXPECT_EQ (p->getLabel(), row.unit) << row.parameter;
    }
    // A switch between its two states shows the nearer one.
    EXPECT_EQ (wet->getText (0.49f, 1024), "Off");
    // Exactly halfway counts as on.
    EXPECT_EQ (wet->getText (0.5f, 1024), "On");

    // The reverse direction: text typed by a user must give the normalised value, compared within
    // float rounding.
    for (const auto& row : typedTexts())
        EXPECT_FLOAT_EQ (parameter (row.parameter)->getValueForText (row.text), normalised (row.parameter, row.value))
            << row.parameter << " " << row.text;
    // The CLAP form's texts, unit and all, read the same here.
    for (const auto& row : parameterTexts())
        EXPECT_FLOAT_EQ (parameter (row.parameter)->getValueForText (row.clapText), normalised (row.parameter, row.value))
            << row.clapText;
}

TEST_F (HostedNuvlox, BusNegotiation)
{
    struct Case
    {
        const char* name;
        AudioChannelSet input;
        AudioChannelSet output;
        bool accepted;
    };
    // Together the rows state the rule: the output must be stereo, and the input mono or stereo.
    // Each refused row breaks one side of it, or has a mono output whatever the input.
    const Case cases[] = {
        { "mono in, stereo out", AudioChannelSet::mono(), AudioChannelSet::stereo(), true },
        { "stereo in, stereo out", AudioChannelSet::stereo(), AudioChannelSet::stereo(), true },
        { "stereo in, mono out", AudioChannelSet::stereo(), AudioChannelSet::mono(), false },
        { "mono in, mono out", AudioChannelSet::mono(), AudioChannelSet::mono(), false },
        { "5.1 in, stereo out", AudioChannelSet::create5point1(), AudioChannelSet::stereo(), false },
        { "quad in, stereo out", AudioChannelSet::quadraphonic(), AudioChannelSet::stereo(), false },
        { "stereo in, 5.1 out", AudioChannelSet::stereo(), AudioChannelSet::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto instance = create();
        ASSERT_NE (instance, nullptr);
        // create() has already activated the instance, and VST3 bus arrangements are negotiated
        // only while the plug-in is inactive.
        instance->releaseResources();

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);

        // The question and the actual change must get the same answer, so a host that asks first
        // isn't misled.
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted);
        EXPECT_EQ (instance->setBusesLayout (layout), c.accepted);

        // Read back from the instance, since the return value alone doesn't show which layout is
        // in force.
        const auto applied = instance->getBusesLayout();
        if (c.accepted)
        {
            EXPECT_EQ (applied.getMainInputChannelSet(), c.input);
            EXPECT_EQ (applied.getMainOutputChannelSet(), c.output);
        }
        else
        {
            // A refused arrangement leaves the host with one the rule accepts.
            EXPECT_EQ (applied.getMainOutputChannelSet(), AudioChannelSet::stereo());
            // Either input is allowed here: after a refused quad input, for example, the instance
            // may be on mono or on stereo.
            const auto input = applied.getMainInputChannelSet();
            EXPECT_TRUE (input == AudioChannelSet::stereo() || input == AudioChannelSet::mono())
                << input.getDescription();
        }
    }
}

TEST_F (HostedNuvlox, HostMayDeactivateEitherMainBus)
{
    // VST3 lets a host switch buses off whatever the plug-in prefers; the client then keeps the
    // processor on a layout it accepts, feeding silence for a switched-off input.
    for (bool inputOff : { true, false })
    {
        SCOPED_TRACE (inputOff ? "input off" : "output off");
        auto instance = create (48000.0, 256);
        ASSERT_NE (instance, nullptr);
        // As in BusNegotiation, the layout can change only once the instance is inactive;
        // prepareToPlay then activates it again with the new buses.
        instance->releaseResources();

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (inputOff ? AudioChannelSet::disabled() : AudioChannelSet::stereo());
        layout.outputBuses.add (inputOff ? AudioChannelSet::stereo() : AudioChannelSet::disabled());
        EXPECT_TRUE (instance->setBusesLayout (layout));
        instance->prepareToPlay (48000.0, 256);

        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 8; ++block)
        {
            // Refilled for every block because processing overwrites it. The level is constant and
            // not zero, so anything leaking from a switched-off input shows in the output.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.5f);
            instance->processBlock (buffer, midi);
            // With the input off, both channels must be exactly silent. With the output off there
            // is no result to compare, so that pass checks only that processing runs.
            if (inputOff)
                EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
        }
        instance->releaseResources();
    }
}

TEST_F (HostedNuvlox, TailLatencyAndPrograms)
{
    // At 48000 and 96000 Hz, 0.107 s is a whole number of samples, 5136 and 10272. At 44100 Hz it
    // is 4718.7: 4719 samples are about 0.000007 s out and pass, while 4718 are about 0.000016 s
    // out and fail, so the tail must be rounded and not cut.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        auto instance = create (rate, 256);
        ASSERT_NE (instance, nullptr);
        // The VST3 protocol carries the tail in whole samples.
        EXPECT_NEAR (instance->getTailLengthSeconds(), 0.107, 1.0e-5);
        EXPECT_EQ (instance->getLatencySamples(), 0);
        // A single program needs no program list nor program-change parameter in VST3, so the
        // host has no named programs to show.
        EXPECT_LE (instance->getNumPrograms(), 1);
        EXPECT_EQ (instance->getProgramName (0), juce::String());
        EXPECT_FALSE (instance->acceptsMidi());
        EXPECT_FALSE (instance->producesMidi());
    }
}

TEST_F (HostedNuvlox, DefaultSettingsLeaveAudioUnchanged)
{
    auto instance = create (48000.0, 512);
    ASSERT_NE (instance, nullptr);

    // A fixed seed gives the same noise on every run, so a failure repeats at the same sample.
    juce::Random random (7);
    juce::AudioBuffer<float> buffer (2, 512);
    // 20 blocks of 512 are 10240 samples, about twice the 5136-sample tail at this rate, so a
    // delayed signal leaking into the output would have time to appear.
    for (int block = 0; block < 20; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        // Taken before processing, which replaces the buffer's contents.
        juce::AudioBuffer<float> input (buffer);
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);

        // Exact equality: even a rounding error of one bit fails, and the first mismatch ends the
        // test.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << "block " << block << " ch " << ch << " i " << i;
    }
}

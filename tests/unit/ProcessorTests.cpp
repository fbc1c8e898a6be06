// What a host cannot reach directly: the processor's own hooks and the bus rule's odd sets.
#include "NuvloxProcessor.h"

#include <gtest/gtest.h>

using juce::AudioChannelSet;

namespace
{
// Asks the processor directly for the answers a host builds on, without processing audio. Bus
// layouts are put together from a pair of channel sets and passed to the support check, including
// sets that have the right number of channels but the wrong speakers. Other tests pin the fixed
// answers, the single program, the parameter list and the raw values behind it. State is compared
// as whole memory blocks taken before and after an action or from separate instances, so any byte
// that varies between runs of the same setup fails.
struct LayoutCase
{
    const char* name;
    AudioChannelSet input;
    AudioChannelSet output;
    bool accepted;
};

// Adds exactly one bus per direction. A disabled set still counts as a bus, one with no channels,
// which differs from the absent buses tested further down.
juce::AudioProcessor::BusesLayout makeLayout (const LayoutCase& c)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.input);
    layout.outputBuses.add (c.output);
    return layout;
}
} // namespace

// The rule compares channel sets, not channel counts. Two discrete channels or centre plus LFE
// also make two channels but are not stereo, and a lone left channel is not mono, which JUCE
// defines as a single centre channel.
TEST (ProcessorBusRule, AcceptsOnlyMonoOrStereoIntoStereo)
{
    const LayoutCase cases[] = {
        { "mono in, stereo out", AudioChannelSet::mono(), AudioChannelSet::stereo(), true },
        { "stereo in, stereo out", AudioChannelSet::stereo(), AudioChannelSet::stereo(), true },
        { "stereo in, mono out", AudioChannelSet::stereo(), AudioChannelSet::mono(), false },
        { "mono in, mono out", AudioChannelSet::mono(), AudioChannelSet::mono(), false },
        { "disabled in, stereo out", AudioChannelSet::disabled(), AudioChannelSet::stereo(), false },
        { "stereo in, disabled out", AudioChannelSet::stereo(), AudioChannelSet::disabled(), false },
        { "5.1 in, stereo out", AudioChannelSet::create5point1(), AudioChannelSet::stereo(), false },
        { "quad in, stereo out", AudioChannelSet::quadraphonic(), AudioChannelSet::stereo(), false },
        { "left-only in, stereo out", AudioChannelSet::channelSetWithChannels ({ juce::AudioChannelSet::left }), AudioChannelSet::stereo(), false },
        { "two discrete in, stereo out", AudioChannelSet::discreteChannels (2), AudioChannelSet::stereo(), false },
        { "stereo in, two discrete out", AudioChannelSet::stereo(), AudioChannelSet::discreteChannels (2), false },
        { "centre+LFE in, stereo out", AudioChannelSet::channelSetWithChannels ({ juce::AudioChannelSet::centre, juce::AudioChannelSet::LFE }), AudioChannelSet::stereo(), false },
        { "stereo in, 5.1 out", AudioChannelSet::stereo(), AudioChannelSet::create5point1(), false },
    };

    NuvloxProcessor processor;
    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (makeLayout (c)), c.accepted) << c.name;
}

// These layouts have no first bus at all in one or both directions, so the rule must cope with an
// empty bus list. JUCE's own public check compares bus counts beforehand, so only a direct call
// gets this far.
TEST (ProcessorBusRule, MissingBusesAreRejected)
{
    NuvloxProcessor processor;

    juce::AudioProcessor::BusesLayout noInputs;
    noInputs.outputBuses.add (AudioChannelSet::stereo());
    EXPECT_FALSE (processor.isBusesLayoutSupported (noInputs));

    juce::AudioProcessor::BusesLayout noOutputs;
    noOutputs.inputBuses.add (AudioChannelSet::stereo());
    EXPECT_FALSE (processor.isBusesLayoutSupported (noOutputs));

    EXPECT_FALSE (processor.isBusesLayoutSupported ({}));
}

TEST (ProcessorFrame, FixedFacts)
{
    NuvloxProcessor processor;
    EXPECT_EQ (processor.getName(), "Nuvlox");
    // Matches the longest tap: 5136 samples at 48 kHz is 0.107 s. If the tap times change, this
    // value has to follow, or hosts may cut off the last echo.
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.107);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    // The dry path comes out at the sample it went in, so there is no delay for a host to
    // compensate; the taps are an effect, not latency.
    EXPECT_EQ (processor.getLatencySamples(), 0);

    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
    // The bus count is fixed at one each way, so a host can change only the layout of a bus,
    // within the rule tested above.
    EXPECT_FALSE (processor.canAddBus (true));
    EXPECT_FALSE (processor.canRemoveBus (false));
}

TEST (ProcessorFrame, OneUnnamedProgramThatNeverTouchesState)
{
    NuvloxProcessor processor;
    // Moves a parameter off its default of 0 first. Otherwise a program call that reset the
    // parameters would leave the same state and go unnoticed.
    processor.parameters.getParameter ("vael")->setValueNotifyingHost (0.25f);

    juce::MemoryBlock before;
    processor.getStateInformation (before);

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), juce::String());
    // Selecting the only program must not reload anything, and renaming it is ignored, so the name
    // stays empty.
    processor.setCurrentProgram (0);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getProgramName (0), juce::String());
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    juce::MemoryBlock after, program;
    processor.getStateInformation (after);
    // With a single program, its state and the full state are the same thing, so both blocks must
    // match byte for byte.
    processor.getCurrentProgramStateInformation (program);
    EXPECT_EQ (after, before);
    EXPECT_EQ (program, before);
    EXPECT_FLOAT_EQ (processor.parameters.getParameter ("vael")->getValue(), 0.25f);
}

// Hosts may refer to parameters by index as well as by ID, and saved sessions and automation
// depend on both. A change in order, ID or range that fails here would also alter how existing
// projects load.
TEST (ProcessorFrame, ParameterLayoutInOrder)
{
    NuvloxProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 2);

    auto* vael = dynamic_cast<juce::AudioParameterFloat*> (params[0]);
    auto* wet = dynamic_cast<juce::AudioParameterBool*> (params[1]);
    // The casts give null for a parameter of another type, so these stop the test before the
    // pointers are used.
    ASSERT_NE (vael, nullptr);
    ASSERT_NE (wet, nullptr);

    EXPECT_EQ (vael->getParameterID(), "vael");
    EXPECT_EQ (vael->getName (100), "VAEL");
    EXPECT_EQ (vael->getVersionHint(), 1);
    EXPECT_EQ (vael->getLabel(), "%");
    EXPECT_EQ (vael->range.start, 0.0f);
    EXPECT_EQ (vael->range.end, 100.0f);
    // No interval and a skew of 1 make the range continuous and linear, so a normalised 0.25 is
    // exactly 25 percent.
    EXPECT_EQ (vael->range.interval, 0.0f);
    EXPECT_EQ (vael->range.skew, 1.0f);
    EXPECT_FALSE (vael->range.symmetricSkew);
    EXPECT_EQ (vael->get(), 0.0f);
    EXPECT_EQ (vael->getCategory(), juce::AudioProcessorParameter::genericParameter);
    EXPECT_TRUE (vael->isAutomatable());
    EXPECT_FALSE (vael->isMetaParameter());
    EXPECT_FALSE (vael->isOrientationInverted());

    EXPECT_EQ (wet->getParameterID(), "wet");
    EXPECT_EQ (wet->getName (100), "WET");
    EXPECT_EQ (wet->getVersionHint(), 1);
    EXPECT_EQ (wet->getLabel(), "");
    EXPECT_FALSE (wet->get());
    EXPECT_TRUE (wet->isAutomatable());
}

// Raw values are in the parameter's own units, not normalised: 0.5 becomes 50 for `vael`. The
// pointers are fetched once and must show later changes, which is how code on the audio thread can
// read them without a lookup.
TEST (ProcessorFrame, RawValuesFollowTheParameters)
{
    NuvloxProcessor processor;
    auto* vaelRaw = processor.parameters.getRawParameterValue ("vael");
    auto* wetRaw = processor.parameters.getRawParameterValue ("wet");
    ASSERT_NE (vaelRaw, nullptr);
    ASSERT_NE (wetRaw, nullptr);

    processor.parameters.getParameter ("vael")->setValueNotifyingHost (0.5f);
    processor.parameters.getParameter ("wet")->setValueNotifyingHost (0.5f);
    EXPECT_EQ (vaelRaw->load(), 50.0f);
    EXPECT_EQ (wetRaw->load(), 1.0f);

    // The switch turns at one half: 0.5 above already counts as on and 0.49 as off, and the raw
    // value is a clean 1 or 0 with nothing between.
    processor.parameters.getParameter ("wet")->setValueNotifyingHost (0.49f);
    EXPECT_EQ (wetRaw->load(), 0.0f);
}

TEST (ProcessorFrame, ConstructionLeavesNothingBehind)
{
    // JUCE's plug-in client builds throw-away instances to answer queries: construction and destruction
    // must not depend on or change anything shared (the leak detector checks the rest at exit).
    juce::MemoryBlock first;
    {
        NuvloxProcessor processor;
        processor.getStateInformation (first);
    }
    for (int i = 0; i < 50; ++i)
    {
        NuvloxProcessor processor;
        juce::MemoryBlock again;
        processor.getStateInformation (again);
        EXPECT_EQ (again, first);
    }
    {
        // Two instances live at once, one destroyed without ever being prepared and one after a
        // full prepare and release. Nothing is asserted, since the check is that both paths end
        // without a crash or a leak.
        NuvloxProcessor unprepared;
        NuvloxProcessor prepared;
        prepared.prepareToPlay (48000.0, 256);
        prepared.releaseResources();
    }
}

#include "NuvloxProcessor.h"
#include "NuvloxEditor.h"
#include "NuvloxFactoryPresets.h"
#include "NuvloxIdentifiers.h"
#include "StateDocument.h"

#include <clap/factory/preset-discovery.h>

#include <cstring>

namespace
{
using nuvlox::ids::stateType;
} // namespace

NuvloxProcessor::NuvloxProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier (stateType), createParameterLayout())
{
    vaelValue = parameters.getRawParameterValue (nuvlox::ids::vael);
    wetValue = parameters.getRawParameterValue (nuvlox::ids::wet);
}

NuvloxProcessor::~NuvloxProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout NuvloxProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const auto vaelAttributes = juce::AudioParameterFloatAttributes().withLabel ("%");
    const juce::NormalisableRange<float> vaelRange (0.0f, 100.0f, 0.0f, 1.0f);
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID (nuvlox::ids::vael, 1), nuvlox::ids::vaelName,
                                                             vaelRange, 0.0f, vaelAttributes));

    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID (nuvlox::ids::wet, 1), nuvlox::ids::wetName, false));

    return layout;
}

const juce::String NuvloxProcessor::getName() const { return JucePlugin_Name; }

// A full reset at every activation: the line is silent again and both gains take the present
// parameter values over at once. The block size is not needed: nothing depends on it.
void NuvloxProcessor::prepareToPlay (double sampleRate, int)
{
    const float wet = wetValue->load();
    const float vael = vaelValue->load();
    const double rate = aperture::usableSampleRate (sampleRate);

    tapLengths = aperture::tapLengthsFor (rate);
    // assign keeps the storage when it is already large enough.
    delayLine.assign (static_cast<size_t> (aperture::lineLengthFor (tapLengths)), 0.0f);
    writePosition = 0;

    tapGainRamp.restAt (aperture::tapGainFor (vael), aperture::rampLengthFor (rate, aperture::tapRampSeconds));
    dryGainRamp.restAt (aperture::dryGainFor (wet), aperture::rampLengthFor (rate, aperture::dryRampSeconds));
}

void NuvloxProcessor::releaseResources() {}

void NuvloxProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    tapGainRamp.retarget (aperture::tapGainFor (vaelValue->load()));
    dryGainRamp.retarget (aperture::dryGainFor (wetValue->load()));

    const int numSamples = buffer.getNumSamples();
    if (numSamples <= 0 || buffer.getNumChannels() == 0)
        return;

    // Only channels 0 and 1 are ours; a buffer short of a channel simply loses that output.
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    const bool monoInput = getTotalNumInputChannels() == 1;

    // Before any prepare there is no line to read: pass the dry input on unchanged, as if the
    // taps were silent (a mono input then reaches both outputs).
    if (delayLine.empty())
    {
        if (monoInput && right != nullptr)
            std::copy (left, left + numSamples, right);
        return;
    }

    const aperture::EngineState state { delayLine.data(), static_cast<int64_t> (delayLine.size()), tapLengths,
                                        writePosition, tapGainRamp, dryGainRamp };
    aperture::process (state, left, right, monoInput, numSamples);
}

double NuvloxProcessor::getTailLengthSeconds() const { return 0.107; }

bool NuvloxProcessor::acceptsMidi() const { return false; }

bool NuvloxProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* NuvloxProcessor::createEditor() { return new NuvloxEditor (*this); }

bool NuvloxProcessor::hasEditor() const { return true; }

int NuvloxProcessor::getNumPrograms() { return 1; }

int NuvloxProcessor::getCurrentProgram() { return 0; }

void NuvloxProcessor::setCurrentProgram (int) {}

const juce::String NuvloxProcessor::getProgramName (int) { return {}; }

void NuvloxProcessor::changeProgramName (int, const juce::String&) {}

void NuvloxProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void NuvloxProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto tree = StateDocument::treeToRestore (data, sizeInBytes, parameters, stateType); tree.isValid())
        parameters.replaceState (tree);
}

bool NuvloxProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // A disabled or missing bus reads as the empty set, which is neither mono nor stereo.
    const auto output = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.outputBuses.getReference (0);
    if (output != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.inputBuses.getReference (0);
    if (input == juce::AudioChannelSet::mono())
        return true;

    return input == juce::AudioChannelSet::stereo();
}

bool NuvloxProcessor::supportsPresetLoad() const noexcept { return true; }

bool NuvloxProcessor::presetLoadFromLocation (uint32_t locationKind, const char* location, const char* loadKey) noexcept
{
    // The factory presets live inside the plug-in: no location, the preset's id as the key.
    const nuvlox::factoryPresets::Preset* found = nullptr;
    if (locationKind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN && location == nullptr && loadKey != nullptr)
        for (const auto& preset : nuvlox::factoryPresets::all)
            if (std::strcmp (preset.id, loadKey) == 0)
                found = &preset;

    if (found == nullptr)
    {
        reportPresetLoadError (locationKind, location, loadKey, 0, "Nuvlox has no such factory preset");
        return false;
    }

    // As the preset writer sets them on the VST3 form, so that the state is the same; the host
    // hears of each value as of any change the plug-in makes.
    parameters.getParameter (nuvlox::ids::vael)->setValueNotifyingHost ((float) (found->vael / 100.0));
    parameters.getParameter (nuvlox::ids::wet)->setValueNotifyingHost (found->wet ? 1.0f : 0.0f);
    return true;
}

thread_local NuvloxProcessor** nuvlox::createdProcessorSlot = nullptr;

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new NuvloxProcessor();
    if (nuvlox::createdProcessorSlot != nullptr)
        *nuvlox::createdProcessorSlot = processor;
    return processor;
}

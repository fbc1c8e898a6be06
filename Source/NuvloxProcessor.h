#pragma once

#include "ApertureDelay.h"

#include <clap-juce-extensions/clap-juce-extensions.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <vector>

// The effect as JUCE's plug-in client drives it on the host's behalf: buses, the two
// parameters, the audio engine and the saved state.
// The CLAP wrapper's capabilities are only for its preset-load: the other forms never ask.
class NuvloxProcessor final : public juce::AudioProcessor,
                              public clap_juce_extensions::clap_juce_audio_processor_capabilities
{
public:
    NuvloxProcessor();
    ~NuvloxProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock; // the double-precision one stays JUCE's: not supported
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout&) const override;

    // CLAP's preset-load, for the factory presets its preset-discovery lists (by id).
    bool supportsPresetLoad() const noexcept override;
    bool presetLoadFromLocation (uint32_t locationKind, const char* location, const char* loadKey) noexcept override;

    juce::AudioProcessorValueTreeState parameters;

private:
    // The engine's state: only prepareToPlay and processBlock touch it.
    std::vector<float> delayLine;
    aperture::TapLengths tapLengths {};
    uint64_t writePosition = 0;
    LinearRamp tapGainRamp;
    LinearRamp dryGainRamp;

    std::atomic<float>* vaelValue = nullptr;
    std::atomic<float>* wetValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NuvloxProcessor)
};

namespace nuvlox
{
// Where createPluginFilter also puts the processor it makes on this thread, while a wrapper that
// needs to reach it points this at a slot (the LV2 entry point, which prepares the processor
// again at each activation: JUCE's LV2 client prepares it only once). Null otherwise.
extern thread_local NuvloxProcessor** createdProcessorSlot;
} // namespace nuvlox

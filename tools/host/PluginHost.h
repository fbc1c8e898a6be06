#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Loads a built VST3 bundle through JUCE's own VST3 hosting (VST3PluginFormat), the way a DAW does.
// Shared by the command-line tools and the host tests.
class PluginHost final
{
public:
    PluginHost();

    // Reads the bundle's class list. Returns an error message, or an empty string on success.
    juce::String scan (const juce::File& bundle);

    const juce::PluginDescription& getDescription() const noexcept { return description; }

    // Creates a new instance set up for the given rate and block size, not yet activated
    // (prepareToPlay is the caller's); null, with the reason in `error`, if it cannot be made.
    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize,
                                                               juce::String& error);

    // What a host sees of an instance: identity, buses, parameters, tail, programs.
    static juce::String describe (const juce::PluginDescription&, juce::AudioPluginInstance&);

    // Where the tools look for Nuvlox.vst3 when they are not given one, in order. On Linux: the
    // user's ~/.vst3, then ../lib/vst3 beside the tool's own folder (an installed or unpacked
    // package, wherever its root is), then the system folders /usr/lib/vst3 and
    // /usr/local/lib/vst3 (BundleSearchPath.h).
    static juce::Array<juce::File> bundleSearchPath();

    // The first bundle on that path that exists, or an empty File if there is none.
    static juce::File findInstalledBundle();

    // The effect's two parameters as the host lists them, found by their titles; null where the
    // instance has no such parameter (it is not Nuvlox).
    struct Parameters
    {
        juce::AudioProcessorParameter* vael = nullptr;
        juce::AudioProcessorParameter* wet = nullptr;

        bool found() const noexcept { return vael != nullptr && wet != nullptr; }
    };
    static Parameters findParameters (juce::AudioPluginInstance&);

    // The plug-in's own state as its VST3 component saves it (what a DAW keeps in a project).
    // JUCE's hosted state wraps it with the controller's; these unwrap and wrap it.
    // Reading returns an empty block if the component saved nothing.
    static juce::MemoryBlock getComponentState (juce::AudioPluginInstance&);
    static void setComponentState (juce::AudioPluginInstance&, const juce::MemoryBlock&);

    // A VST3 preset file (.vstpreset), the form DAWs exchange presets in: the component's state
    // tagged with the class it belongs to. Writing gives an empty block on failure; reading
    // restores the component state inside and returns an error message, or an empty string.
    static juce::MemoryBlock getPresetFile (juce::AudioPluginInstance&);
    static juce::String setPresetFile (juce::AudioPluginInstance&, const juce::MemoryBlock&);

private:
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;

    JUCE_DECLARE_NON_COPYABLE (PluginHost)
};

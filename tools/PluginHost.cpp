/*
 * Loads a VST3 bundle, describes it as text, and reads or replaces the saved component state of a
 * running instance. A successful scan stores the description that createInstance later builds
 * from, so scan has to come first. The functions that describe, search or save an instance work on
 * the one passed in and don't touch that stored description. Scan reports failure through its
 * returned text, where an empty string means success.
 */
#include "PluginHost.h"

PluginHost::PluginHost()
{
    formats.addFormat (new juce::VST3PluginFormat());
}

juce::String PluginHost::scan (const juce::File& bundle)
{
    if (! bundle.exists())
        return "no plug-in at " + bundle.getFullPathName();

    // Index 0 is the VST3 format because the constructor registers it first.
    auto* format = formats.getFormat (0);
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
        return "no VST3 effect found in " + bundle.getFullPathName();

    // Copied by value, since the array deletes its descriptions on return. A bundle with several
    // types yields its first; a failed scan leaves the earlier description in place.
    description = *found.getFirst();
    return {};
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::createInstance (double sampleRate, int blockSize,
                                                                       juce::String& error)
{
    return formats.createPluginInstance (description, sampleRate, blockSize, error);
}

juce::String PluginHost::describe (const juce::PluginDescription& d, juce::AudioPluginInstance& instance)
{
    juce::String text;
    auto line = [&text] (const juce::String& key, const juce::String& value)
    {
        // Padding aligns the values: "name" gets eight spaces, "parameter" three. A key of 12 or
        // more characters would run straight into its value.
        text << key.paddedRight (' ', 12) << value << juce::newLine;
    };

    line ("name", d.name);
    line ("vendor", d.manufacturerName);
    line ("version", d.version);
    line ("category", d.category);
    line ("format", d.pluginFormatName + (d.isInstrument ? " instrument" : " effect"));
    line ("file", d.fileOrIdentifier);

    auto busText = [&instance] (bool isInput)
    {
        juce::StringArray buses;
        for (int i = 0; i < instance.getBusCount (isInput); ++i)
        {
            auto* bus = instance.getBus (isInput, i);
            buses.add (bus->getName() + " (" + bus->getCurrentLayout().getDescription() + ")");
        }
        return buses.isEmpty() ? juce::String ("none") : buses.joinIntoString (", ");
    };
    line ("inputs", busText (true));
    line ("outputs", busText (false));
    // Both directions give "in out", neither gives "none", and input alone leaves "in" with a
    // trailing space.
    line ("midi", juce::String (instance.acceptsMidi() ? "in " : "") + (instance.producesMidi() ? "out" : "")
                      + (instance.acceptsMidi() || instance.producesMidi() ? "" : "none"));
    line ("latency", juce::String (instance.getLatencySamples()) + " samples");
    line ("tail", juce::String (instance.getTailLengthSeconds(), 6) + " s");
    line ("programs", juce::String (instance.getNumPrograms()));

    for (auto* parameter : instance.getParameters())
    {
        juce::String info;
        info << parameter->getName (64).quoted();
        // Only hosted parameters carry an ID, so for another kind the cast gives null and the line
        // omits it.
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            info << " id " << hosted->getParameterID();
        // The default is a normalised 0 to 1 value; getText turns it into the parameter's own
        // wording.
        info << ", default " << parameter->getText (parameter->getDefaultValue(), 64);
        if (parameter->getLabel().isNotEmpty())
            info << " " << parameter->getLabel();
        info << ", " << (parameter->isDiscrete() ? juce::String (parameter->getNumSteps()) + " steps" : "continuous");
        info << (parameter->isAutomatable() ? ", automatable" : "");
        line ("parameter", info);
    }

    return text;
}

juce::File PluginHost::defaultInstalledBundle()
{
   #if JUCE_WINDOWS
    return juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory)
        .getChildFile ("Common Files/VST3/Nuvlox.vst3");
   #elif JUCE_MAC
    return juce::File ("~/Library/Audio/Plug-Ins/VST3/Nuvlox.vst3");
   #else
    return juce::File ("~/.vst3/Nuvlox.vst3");
   #endif
}

juce::AudioProcessorParameter* PluginHost::findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    // The match is exact and case-sensitive, and the first of several equal names wins.
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

namespace
{
// How the framework's VST3 hosting lays out an instance's state: an XML blob with one child
// per VST3 object, each holding that object's saved bytes in base 64.
constexpr auto hostedStateTag = "VST3PluginState";
constexpr auto componentStateTag = "IComponent";
} // namespace

juce::MemoryBlock PluginHost::getComponentState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hosted, component;
    instance.getStateInformation (hosted);

    // Data that isn't JUCE's binary XML, or lacks the component child, leaves the result empty.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hosted.getData(), (int) hosted.getSize()))
        if (auto* child = xml->getChildByName (componentStateTag))
            component.fromBase64Encoding (child->getAllSubText());

    return component;
}

void PluginHost::setComponentState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& component)
{
    juce::XmlElement hosted (hostedStateTag);
    // JUCE's base 64 text starts with the byte count and isn't the standard encoding, so it must
    // pair with fromBase64Encoding in getComponentState.
    hosted.createNewChildElement (componentStateTag)->addTextElement (component.toBase64Encoding());

    juce::MemoryBlock data;
    // Adds the binary header that getXmlFromBinary checks for.
    juce::AudioProcessor::copyXmlToBinary (hosted, data);
    instance.setStateInformation (data.getData(), (int) data.getSize());
}

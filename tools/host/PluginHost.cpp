/*
 * Hosts a VST3 bundle through JUCE and offers static helpers that read and change an instance.
 * scan must succeed before createInstance, since it stores the description instances are made
 * from; the helpers need only an instance. Component state travels in two wrappings: JUCE's hosted
 * XML, which getComponentState and setComponentState undo and redo, and the preset file, from
 * which setPresetFile cuts the component chunk and passes it to setComponentState.
 */
#include "PluginHost.h"
#include "BundleSearchPath.h"
#include "NuvloxIdentifiers.h"

#include <cstring>

PluginHost::PluginHost()
{
    // The manager takes ownership of the format. It is the only one added, which scan relies on
    // when it asks for format 0.
    formats.addFormat (new juce::VST3PluginFormat());
}

juce::String PluginHost::scan (const juce::File& bundle)
{
    if (! bundle.exists())
        return "no plug-in at " + bundle.getFullPathName();

    auto* format = formats.getFormat (0);
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
        return "no VST3 effect found in " + bundle.getFullPathName();

    // The array frees its entries on return, so the first is copied; further effects in the bundle
    // are ignored. After an error return the previous description still stands.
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
        // Values line up at column 12: "name" gets eight spaces. A key of 12 or more characters
        // would run into its value.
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
    // Both directions give "in out", the space coming with "in "; neither gives "none".
    line ("midi", juce::String (instance.acceptsMidi() ? "in " : "") + (instance.producesMidi() ? "out" : "")
                      + (instance.acceptsMidi() || instance.producesMidi() ? "" : "none"));
    line ("latency", juce::String (instance.getLatencySamples()) + " samples");
    line ("tail", juce::String (instance.getTailLengthSeconds(), 6) + " s");
    line ("programs", juce::String (instance.getNumPrograms()));

    for (auto* parameter : instance.getParameters())
    {
        juce::String info;
        info << parameter->getName (64).quoted();
        // Only parameters of this class carry an ID; others are listed without one.
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            info << " id " << hosted->getParameterID();
        // The default is a normalised value from 0 to 1; getText turns it into what the user would
        // read.
        info << ", default " << parameter->getText (parameter->getDefaultValue(), 64);
        if (parameter->getLabel().isNotEmpty())
            info << " " << parameter->getLabel();
        info << ", " << (parameter->isDiscrete() ? juce::String (parameter->getNumSteps()) + " steps" : "continuous");
        info << (parameter->isAutomatable() ? ", automatable" : "");
        line ("parameter", info);
    }

    return text;
}

juce::Array<juce::File> PluginHost::bundleSearchPath()
{
    constexpr auto name = bundleSearch::bundleName;
   #if JUCE_WINDOWS
    return { juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory).getChildFile ("Common Files/VST3").getChildFile (name) };
   #elif JUCE_MAC
    return { juce::File ("~/Library/Audio/Plug-Ins/VST3").getChildFile (name),
             juce::File ("/Library/Audio/Plug-Ins/VST3").getChildFile (name) };
   #else
    const auto toolFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    juce::Array<juce::File> path;
    // Folders marked besideTool are resolved from the executable's folder, not the working
    // directory. The others go straight to juce::File, which wants an absolute path or one
    // starting with ~.
    for (const auto& folder : bundleSearch::linuxFolders)
        path.add ((folder.besideTool ? toolFolder.getChildFile (folder.path) : juce::File (folder.path))
                      .getChildFile (bundleSearch::bundleName));
    return path;
   #endif
}

juce::File PluginHost::findInstalledBundle()
{
    // Only a folder counts as a bundle; a plain file of that name is passed over.
    for (const auto& candidate : bundleSearchPath())
        if (candidate.isDirectory())
            return candidate;
    return {};
}

PluginHost::Parameters PluginHost::findParameters (juce::AudioPluginInstance& instance)
{
    // The title must match exactly, and the first match wins. The pointer belongs to the instance
    // and must not outlive it.
    const auto byName = [&instance] (const char* name) -> juce::AudioProcessorParameter*
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (100) == name)
                return parameter;
        return nullptr;
    };
    return { byName (nuvlox::ids::vaelName), byName (nuvlox::ids::wetName) };
}

namespace
{
// How JUCE's VST3 hosting (VST3PluginInstance) lays out an instance's state: an XML blob with one child
// per VST3 object, each holding that object's saved bytes in base 64.
constexpr auto hostedStateTag = "VST3PluginState";
constexpr auto componentStateTag = "IComponent";
} // namespace

juce::MemoryBlock PluginHost::getComponentState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hosted, component;
    instance.getStateInformation (hosted);

    // If the data holds no such XML, or the XML no component child, the block stays empty.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hosted.getData(), (int) hosted.getSize()))
        if (auto* child = xml->getChildByName (componentStateTag))
            component.fromBase64Encoding (child->getAllSubText());

    return component;
}

void PluginHost::setComponentState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& component)
{
    // Only the component's child is written; the controller's state is not part of what is
    // restored here.
    juce::XmlElement hosted (hostedStateTag);
    // MemoryBlock's base 64 is JUCE's own form, with the byte count before a dot, so it has to be
    // read back with fromBase64Encoding and not a standard decoder.
    hosted.createNewChildElement (componentStateTag)->addTextElement (component.toBase64Encoding());

    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (hosted, data);
    instance.setStateInformation (data.getData(), (int) data.getSize());
}

juce::MemoryBlock PluginHost::getPresetFile (juce::AudioPluginInstance& instance)
{
    struct PresetVisitor final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
        juce::MemoryBlock preset;
    };

    // The VST3 client is reached only through a visitor. If the instance offers none,
    // visitVST3Client is not called and the block stays empty.
    PresetVisitor visitor;
    instance.getExtensions (visitor);
    return visitor.preset;
}

juce::String PluginHost::setPresetFile (juce::AudioPluginInstance& instance, const juce::MemoryBlock& preset)
{
    // The preset layout: "VST3", a version, the class ID as 32 characters and the offset of a
    // chunk list; the list holds "List", a count and per chunk an ID, an offset and a size.
    constexpr int classIdStart = 8, classIdSize = 32, headerSize = 48;
    const auto* bytes = static_cast<const char*> (preset.getData());
    const auto size = (juce::int64) preset.getSize();
    // The 48 bytes are 4 of tag, 4 of version, 32 of class ID and 8 of list offset, so past this
    // test the header can be read without further checks. The size goes first because memcmp needs
    // the four bytes to exist.
    if (size < headerSize || std::memcmp (bytes, "VST3", 4) != 0)
        return "not a VST3 preset file";

    // A preset saved from the instance itself supplies the class ID to compare with, so none has
    // to be written down here.
    const auto own = getPresetFile (instance);
    if (own.getSize() < (size_t) headerSize)
        return "the plug-in cannot read presets";
    if (std::memcmp (bytes + classIdStart, static_cast<const char*> (own.getData()) + classIdStart, classIdSize) != 0)
        return "a preset for another plug-in";

    // The stream reads the caller's block without copying it.
    juce::MemoryInputStream in (preset, false);
    in.setPosition (classIdStart + classIdSize);
    const auto listOffset = in.readInt64();
    // The last 8 bytes allowed for are the list's ID and count: in a 100-byte file the offset may
    // be 48 to 92.
    if (listOffset < headerSize || listOffset > size - 8 || ! in.setPosition (listOffset))
        return "a damaged preset file (no chunk list)";

    char listId[4] {};
    in.read (listId, 4);
    const auto count = in.readInt();
    if (std::memcmp (listId, "List", 4) != 0 || count < 0 || count > 64)
        return "a damaged preset file (bad chunk list)";

    for (int i = 0; i < count; ++i)
    {
        char id[4] {};
        in.read (id, 4);
        const auto offset = in.readInt64(), chunkSize = in.readInt64();
        // A list may end exactly where the file does, so an exhausted stream is normal after the
        // last entry. Before that, the list is shorter than its count claims.
        if (in.isExhausted() && i + 1 < count)
            break;
        if (std::memcmp (id, "Comp", 4) != 0)
            continue;
        // Comparing with size - offset avoids a sum that could overflow, and testing offset first
        // keeps the difference from going negative. With size 100 and offset 60, at most 40 bytes
        // pass.
        if (offset < headerSize || chunkSize <= 0 || offset > size || chunkSize > size - offset)
            return "a damaged preset file (component state out of bounds)";

        // The first component chunk settles the result; later entries are not looked at.
        setComponentState (instance, juce::MemoryBlock (bytes + offset, (size_t) chunkSize));
        return {};
    }

    return "a preset file without a component state";
}

// nuvlox-factory-presets VST3_BUNDLE OUT_DIR: the build's writer of the factory presets. Each
// preset of the list is set on an instance of the built bundle, hosted through JUCE's VST3
// hosting as a DAW hosts it, and saved as the plug-in saves it:
//
//   OUT_DIR/vst3/<label>.vstpreset    the VST3 preset file a DAW writes for that setting
//   OUT_DIR/lv2/presets.ttl           the LV2 presets: each one's label and state, the state being
//                                     the processor's own blob in JUCE's text form, exactly the
//                                     property JUCE's LV2 client stores and restores, and the
//                                     same values for the parameters' control ports, which hosts
//                                     that know only ports (Audacity) apply
//   OUT_DIR/lv2/manifest-presets.ttl  the entries the bundle's manifest.ttl lists them with
//
// Files are replaced only when their content changes, so that what depends on them is not rebuilt.
#include "NuvloxFactoryPresets.h"
#include "NuvloxIdentifiers.h"
#include "PluginHost.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace
{
struct Failure
{
    juce::String message;
};

// The processor's blob at the start of the component's state: magic, text length n, n bytes of
// text, a terminating zero. What follows it (JUCE's VST3 trailer) belongs to the VST3 client.
juce::MemoryBlock processorBlob (const juce::MemoryBlock& component)
{
    const auto* bytes = static_cast<const unsigned char*> (component.getData());
    if (component.getSize() < 9 || std::memcmp (bytes, "VC2!", 4) != 0)
        throw Failure { "the plug-in's saved state does not start with its blob" };
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length > component.getSize() - 9 || bytes[8 + length] != 0)
        throw Failure { "the plug-in's saved state has a blob of the wrong length" };
    return { bytes, length + 9 };
}

juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// A port value as Turtle reads a decimal (lilv hands hosts a float for it, an integer otherwise).
juce::String turtleDecimal (double value)
{
    auto text = juce::String (value);
    return text.containsAnyOf (".eE") ? text : text + ".0";
}

void writeIfChanged (const juce::File& file, const void* data, size_t size)
{
    juce::MemoryBlock old;
    if (file.loadFileAsData (old) && old.matches (data, size))
        return;
    if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (data, size))
        throw Failure { "cannot write " + file.getFullPathName() };
}

void writeIfChanged (const juce::File& file, const juce::String& text)
{
    writeIfChanged (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void writePresets (const juce::File& bundle, const juce::File& out)
{
    PluginHost host;
    if (const auto error = host.scan (bundle); error.isNotEmpty())
        throw Failure { error };

    const juce::String prefixes = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";
    // JUCE's LV2 client stores its state under a property of its own that no Turtle data
    // describes; described here, where presets use it, the data validates.
    juce::String presets = "# Nuvlox's factory presets (made by the build through the plug-in).\n" + prefixes
                         + "@prefix owl:   <http://www.w3.org/2002/07/owl#> .\n\n"
                           "<" + juce::String (nuvlox::factoryPresets::stateProperty) + ">\n"
                           "\ta owl:DatatypeProperty ;\n"
                           "\trdfs:label \"Nuvlox state\" ;\n"
                           "\trdfs:comment \"The plug-in's whole saved state, as its LV2 form stores and restores it.\" .\n";
    juce::String manifest;

    for (const auto& preset : nuvlox::factoryPresets::all)
    {
        juce::String error;
        auto instance = host.createInstance (44100.0, 512, error);
        if (instance == nullptr)
            throw Failure { "cannot create the plug-in: " + error };

        const auto parameters = PluginHost::findParameters (*instance);
        if (! parameters.found())
            throw Failure { bundle.getFullPathName() + " has no VAEL and WET parameters" };
        parameters.vael->setValue ((float) (preset.vael / 100.0));
        parameters.wet->setValue (preset.wet ? 1.0f : 0.0f);

        const auto file = PluginHost::getPresetFile (*instance);
        if (file.isEmpty())
            throw Failure { "the plug-in wrote no preset file for " + juce::String (preset.label).quoted() };
        writeIfChanged (out.getChildFile ("vst3").getChildFile (preset.vst3File), file.getData(), file.getSize());

        const auto blob = processorBlob (PluginHost::getComponentState (*instance));
        const auto subject = "<" + juce::String (preset.lv2Uri) + ">\n"
                             "\ta pset:Preset ;\n"
                             "\tlv2:appliesTo <" + juce::String (nuvlox::factoryPresets::pluginUri) + "> ;\n"
                             "\trdfs:label " + turtleString (preset.label) + " ;\n";
        presets << "\n" << subject
                << "\tlv2:port [\n"
                   "\t\tlv2:symbol \"" << nuvlox::ids::vael << "\" ;\n"
                   "\t\tpset:value " << turtleDecimal (preset.vael) << "\n"
                   "\t] , [\n"
                   "\t\tlv2:symbol \"" << nuvlox::ids::wet << "\" ;\n"
                   "\t\tpset:value " << (preset.wet ? "1.0" : "0.0") << "\n"
                   "\t] ;\n"
                   "\tstate:state [\n"
                   "\t\t<" << nuvlox::factoryPresets::stateProperty << "> " << turtleString (blob.toBase64Encoding()) << "\n"
                   "\t] .\n";
        manifest << "\n" << subject << "\trdfs:seeAlso <presets.ttl> .\n";
    }

    // A preset dropped from the list or renamed leaves no file behind to be installed.
    for (const auto& entry : juce::RangedDirectoryIterator (out.getChildFile ("vst3"), false, "*.vstpreset"))
        if (std::none_of (std::begin (nuvlox::factoryPresets::all), std::end (nuvlox::factoryPresets::all),
                          [&] (const auto& p) { return entry.getFile().getFileName() == p.vst3File; }))
            entry.getFile().deleteFile();

    writeIfChanged (out.getChildFile ("lv2").getChildFile ("presets.ttl"), presets);
    writeIfChanged (out.getChildFile ("lv2").getChildFile ("manifest-presets.ttl"), manifest);
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: nuvlox-factory-presets VST3_BUNDLE OUT_DIR\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    try
    {
        writePresets (cwd.getChildFile (argv[1]), cwd.getChildFile (argv[2]));
    }
    catch (const Failure& failure)
    {
        std::cerr << "nuvlox-factory-presets: " << failure.message << "\n";
        return 1;
    }
    return 0;
}

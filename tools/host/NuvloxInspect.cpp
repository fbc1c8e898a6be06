// nuvlox-inspect [BUNDLE]: loads a Nuvlox.vst3 bundle as a host would and prints what the host
// sees of it. Without an argument it inspects the first installed bundle it finds.
#include "PluginHost.h"

#include <iostream>

int main (int argc, char* argv[])
{
    const juce::String first (argc >= 2 ? argv[1] : "");
    if (argc > 2 || first == "-h" || first == "--help")
    {
        std::cerr << "usage: nuvlox-inspect [path/to/Nuvlox.vst3]\n"
                     "Without a path: the first of ~/.vst3/Nuvlox.vst3, ../lib/vst3/Nuvlox.vst3 beside this\n"
                     "program's folder, /usr/lib/vst3/Nuvlox.vst3 and /usr/local/lib/vst3/Nuvlox.vst3 that exists.\n";
        return argc > 2 ? 2 : 0;
    }
    if (first == "--version")
    {
        std::cout << "nuvlox-inspect " << NUVLOX_VERSION << "\n";
        return 0;
    }

    juce::ScopedJuceInitialiser_GUI framework;

    const auto bundle = argc == 2 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                  : PluginHost::findInstalledBundle();
    if (bundle == juce::File())
    {
        std::cerr << "nuvlox-inspect: no Nuvlox.vst3 installed; give its path\n";
        return 1;
    }

    PluginHost host;
    if (const auto error = host.scan (bundle); error.isNotEmpty())
    {
        std::cerr << "nuvlox-inspect: " << error << "\n";
        return 1;
    }

    juce::String error;
    auto instance = host.createInstance (44100.0, 512, error);
    if (instance == nullptr)
    {
        std::cerr << "nuvlox-inspect: cannot create the plug-in: " << error << "\n";
        return 1;
    }

    std::cout << PluginHost::describe (host.getDescription(), *instance);
    return 0;
}

// nuvlox-inspect [BUNDLE]: loads a Nuvlox.vst3 bundle as a host would and prints what the host
// sees of it. Without an argument it inspects the bundle installed for this user.
#include "PluginHost.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc > 2 || (argc == 2 && (juce::String (argv[1]) == "-h" || juce::String (argv[1]) == "--help")))
    {
        std::cerr << "usage: nuvlox-inspect [path/to/Nuvlox.vst3]\n";
        return argc > 2 ? 2 : 0;
    }

    juce::ScopedJuceInitialiser_GUI framework;

    const auto bundle = argc == 2 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                  : PluginHost::defaultInstalledBundle();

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

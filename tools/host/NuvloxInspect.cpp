// nuvlox-inspect [BUNDLE]: loads a Nuvlox.vst3 bundle as a host would and prints what the host
// sees of it. Without an argument it inspects the first installed bundle it finds.
#include "InspectManual.h"
#include "PluginHost.h"

#include <iostream>
#include <string>

int main (int argc, char* argv[])
{
    const std::string first (argc >= 2 ? argv[1] : "");
    if (first == "-h" || first == "--help")
    {
        std::cout << helpText (inspectManual());
        return 0;
    }
    if (first == "--version")
    {
        std::cout << "nuvlox-inspect " << NUVLOX_VERSION << "\n";
        return 0;
    }
    // An argument starting with a dash is an option; a bundle folder named so is given as ./-name.
    const auto badCommandLine = argc > 2 ? "unexpected argument '" + std::string (argv[2]) + "'"
                              : first.size() > 1 && first[0] == '-' ? "unknown option " + first
                                                                    : std::string();
    if (! badCommandLine.empty())
    {
        std::cerr << "nuvlox-inspect: " << badCommandLine << " (see --help)\n";
        return 2;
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

/*
 * Supplies the wording of nuvlox-inspect's manual as data only; laying it out is left to helpText
 * and manPage.
 */
#include "InspectManual.h"
#include "BundleSearchPath.h"

const CommandManual& inspectManual()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference
    // or its address. The values fill CommandManual by position, so their order must follow its
    // fields.
    static const CommandManual page {
        "nuvlox-inspect",
        "show what a VST3 host sees of the Nuvlox plug-in",
        { "[BUNDLE]" },
        {
            "Loads a " + std::string (bundleSearch::bundleName)
                + " bundle as a host does and prints what the host sees of it, one line each: name, "
                  "vendor, version, category, format, file, input and output buses, MIDI, latency, "
                  "tail, programs, and each parameter with its ID, default, steps and whether it can "
                  "be automated.",
            "Without BUNDLE, " + bundleSearch::described() + " is inspected.",
        },
        {
            { "--help", "-h", "", "print the usage and the options, and stop" },
            { "--version", "", "", "print the version and stop" },
        },
        {},
        "0 done, 1 the bundle could not be loaded, 2 bad command line",
        { "BUNDLE" },
        { "nuvlox-render" },
    };
    return page;
}

/*
 * Turns the command line into a RenderOptions and holds the manual that describes it. parse makes
 * one pass over the arguments, sorting them into positionals and options, and looks options up in
 * manual() to learn whether they exist and take a value; checks that involve several arguments
 * wait until the pass is over. The helpers above it each read one value and return an error text,
 * empty on success, which parse hands on unchanged. The first error ends parsing, and the options
 * may be partly filled by then.
 */
#include "RenderOptions.h"
#include "BundleSearchPath.h"
#include "RenderNumber.h"

#include <set>
#include <vector>

namespace
{
std::string parseVael (const std::string& text, double& value)
{
    if (! parseRenderNumber (text, value))
        return "--vael: '" + text + "' is not a number";
    if (value < 0.0 || value > 100.0)
        return "--vael: " + text + " is out of range (0 to 100)";
    return {};
}

// The match is exact, so "ON" and "1" are refused, and a refused text leaves value untouched.
std::string parseWet (const std::string& text, bool& value)
{
    if (text == "on" || text == "off")
    {
        value = text == "on";
        return {};
    }
    return "--wet: '" + text + "' is neither on nor off";
}

std::string parseBlock (const std::string& text, int& value)
{
    // Read as long long and range-checked before narrowing: 4294967297 is reported as out of range
    // instead of wrapping to 1 in an int.
    long long number = 0;
    if (! parseRenderInteger (text, number))
        return "--block: '" + text + "' is not a whole number";
    if (number < 1 || number > RenderOptions::maximumBlockSize)
        return "--block: " + text + " is out of range (1 to " + std::to_string (RenderOptions::maximumBlockSize) + ")";
    value = (int) number;
    return {};
}

std::string parseAutomation (const std::string& text, std::optional<RenderAutomation>& result)
{
    // "vael=0:10,2:80" splits into the name "vael" and the points "0:10,2:80". Without an '=',
    // find gives npos and substr takes the whole text, so name can be computed before the check.
    const auto equals = text.find ('=');
    const auto name = text.substr (0, equals);
    if (equals == std::string::npos)
        return "--automate: expected vael=seconds:value,... but got '" + text + "'";
    if (name != "vael")
        return "--automate: '" + name + "' cannot be automated (only vael)";

    // Parsed into a local so that result stays empty when the points are refused. The limits
    // passed are the ones --vael has.
    RenderAutomation automation;
    if (auto error = RenderAutomation::parse (text.substr (equals + 1), 0.0, 100.0, automation); ! error.empty())
        return "--automate: " + error;
    result = std::move (automation);
    return {};
}
} // namespace

std::string RenderOptions::parse (int argc, const char* const* argv, RenderOptions& options)
{
    std::vector<std::string> positional;
    std::set<std::string> seen;
    bool onlyPositional = false;

    for (int i = 0; i < argc; ++i)
    {
        std::string argument = argv[i];

        // A lone "-" and an empty argument count as positional. Once "--" has been seen, so does a
        // file name such as "-x.wav".
        if (onlyPositional || argument.size() < 2 || argument[0] != '-')
        {
            positional.push_back (argument);
            continue;
        }
        if (argument == "--")
        {
            onlyPositional = true;
            continue;
        }
        // Help and version only set a flag here and the pass goes on, so "--help --bogus" still
        // reports the unknown option. Neither enters seen, so repeating them is no error.
        if (argument == "-h" || argument == "--help")
        {
            options.help = true;
            continue;
        }
        if (argument == "--version")
        {
            options.version = true;
            continue;
        }

        // Both "--vael 70" and "--vael=70".
        std::optional<std::string> attached;
        // Only the first '=' splits, so "--automate=vael=0:10" keeps "vael=0:10" as its value. An
        // empty attached value, as in "--vael=", stays distinct from none at all.
        if (const auto equals = argument.find ('='); equals != std::string::npos)
        {
            attached = argument.substr (equals + 1);
            argument = argument.substr (0, equals);
        }

        // Comparing the name as well admits an option only in its long form: "-h=x" arrives here
        // as "-h" and is unknown.
        const auto* option = manual().findOption (argument);
        if (option == nullptr || option->name != argument)
            return "unknown option " + argument;
        // Checked after the split, so "--vael 10 --vael=20" counts as a repeat.
        if (! seen.insert (argument).second)
            return argument + " is given twice";

        // An empty value text in the manual marks a flag. "--help=x" also ends up here and is
        // refused for its value.
        if (option->value.empty())
        {
            if (attached)
                return argument + " takes no value";
            if (argument == "--float")
                options.floatOutput = true;
            continue;
        }

        // The next argument is taken whatever it looks like: "--vael -5" reaches the range check,
        // and "--state --wet" names a file "--wet". The ++i keeps the loop from reading the value
        // again as an argument.
        std::string value;
        if (attached)
            value = *attached;
        else if (i + 1 < argc)
            value = argv[++i];
        else
            return argument + " needs a value";

        // Covers both "--plugin=" and a separate empty argument. The string fields of
        // RenderOptions use empty to mean "not given", so an empty value must not get through.
        if (value.empty())
            return argument + " needs a value";

        std::string error;
        if (argument == "--vael")
        {
            double vael = 0.0;
            error = parseVael (value, vael);
            // Set even when the text was refused; the error check after the chain then ends
            // parsing, so the caller must not use options once an error is returned.
            options.vael = vael;
        }
        else if (argument == "--wet")
        {
            bool wet = false;
            error = parseWet (value, wet);
            options.wet = wet;
        }
        else if (argument == "--block")
            error = parseBlock (value, options.blockSize);
        else if (argument == "--automate")
            error = parseAutomation (value, options.vaelAutomation);
        else if (argument == "--plugin")
            options.plugin = value;
        else if (argument == "--state")
            options.stateIn = value;
        else if (argument == "--save-state")
            options.stateOut = value;
        else if (argument == "--plot")
            options.plotFile = value;
        else if (argument == "--editor-shot")
            options.editorShotFile = value;
        else if (argument == "--make-demo-input")
            options.demoInputFile = value;

        if (! error.empty())
            return error;
    }

    // Returns before the checks below, so --help works without IN and OUT.
    if (options.help || options.version)
        return {};

    if (options.vael && options.vaelAutomation)
        return "--vael and --automate vael=... both set vael; give one of them";

    if (! options.demoInputFile.empty())
    {
        // seen already holds --make-demo-input itself, so a size above 1 means another option was
        // given. Help and version have returned by now.
        if (! positional.empty() || seen.size() > 1)
            return "--make-demo-input takes no other arguments";
        return {};
    }

    if (positional.size() < 2)
        return positional.empty() ? "missing IN and OUT" : "missing OUT";
    if (positional.size() > 2)
        return "unexpected argument '" + positional[2] + "'";

    options.input = positional[0];
    options.output = positional[1];
    return {};
}

// The tool's manual: --help prints it, and the man page is written from it when the tool is built
// (tools/manual). An option the parser takes must be here, and the parser takes a value exactly
// for the options that give one here.
const CommandManual& RenderOptions::manual()
{
    // Built once, on the first call, and kept until the program ends, so the option pointer parse
    // takes from it stays valid. A new option that takes a value needs a row here and a branch in
    // parse; with the row alone, its value is accepted and dropped without an error.
    static const CommandManual page {
        "nuvlox-render",
        "run an audio file through the Nuvlox VST3 plug-in",
        { "IN OUT [options]", "--make-demo-input FILE" },
        {
            "Runs the audio file IN through the Nuvlox VST3 plug-in, hosted as a DAW hosts it, and "
            "writes the result to OUT: stereo, at IN's sample rate, with the effect's 0.107 s tail "
            "appended. IN is a mono or stereo WAV or AIFF file. OUT is written as WAV or AIFF as its "
            "name ends (.wav, .aif, .aiff; with no extension, as IN), at IN's bit depth.",
            "Every file the tool writes goes to a hidden temporary file beside its destination and is "
            "put in place only when all of it has succeeded; OUT may not be IN. Bad input gets a "
            "one-line message. A progress bar appears on a terminal for inputs longer than five "
            "seconds; a summary line gives the duration, the peaks in and out, and the speed against "
            "real time.",
        },
        {
            { "--vael", "", "0..100", "aperture amount in percent (default: 0, or the value in --state)" },
            { "--wet", "", "on|off", "mute the dry signal (default: off, or the value in --state)" },
            { "--automate", "", "vael=T:V,T:V,...",
              "move vael over time: T in seconds, V in percent; linear between points, held before the "
              "first and after the last; applied before each block, as a host plays automation" },
            { "--block", "", "N",
              "block size in samples, 1 to " + std::to_string (maximumBlockSize) + " (default 512)" },
            { "--float", "", "", "write 32-bit float samples (WAV only)" },
            { "--plugin", "", "PATH",
              "the " + std::string (bundleSearch::bundleName) + " bundle to host (default: "
                  + bundleSearch::described() + ")" },
            { "--state", "", "FILE",
              "restore a saved state before rendering; --vael and --wet given as well override what it holds" },
            { "--save-state", "", "FILE", "save the state after rendering" },
            { "--plot", "", "PNG",
              "draw the impulse response at these settings (0 to 110 ms, left and right); with "
              "--automate, at the automation's starting value" },
            { "--editor-shot", "", "PNG",
              "save a picture of the editor at these settings (needs an X display: run under "
              "xvfb-run -a on a machine without one)" },
            { "--make-demo-input", "", "FILE",
              "write a short synthesised percussive loop (stereo WAV) and stop" },
            { "--help", "-h", "", "print the usage and the options, and stop" },
            { "--version", "", "", "print the version and stop" },
        },
        {
            { "state files",
              { "A state file holds the plug-in's state exactly as its VST3 component saves it into a DAW "
                "project: what --save-state writes and --state reads back. A name ending in .vstpreset "
                "makes --save-state write a VST3 preset file instead, the form DAWs exchange presets in; "
                "--state reads either kind, and refuses a preset made for another plug-in." } },
        },
        "0 done, 1 a file or the plug-in failed, 2 bad command line, 130 interrupted",
        { "IN", "OUT", "FILE", "PATH", "PNG", "N", "T", "V" },
        { "nuvlox-inspect" },
    };
    return page;
}

std::string RenderOptions::usage()
{
    return helpText (manual());
}

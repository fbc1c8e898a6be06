#pragma once

#include "CommandManual.h"
#include "RenderAutomation.h"

#include <optional>
#include <string>

// What one run of nuvlox-render was asked to do, read from its command line.
struct RenderOptions
{
    std::string input, output;
    std::optional<double> vael;          // 0..100
    std::optional<bool> wet;
    std::optional<RenderAutomation> vaelAutomation;
    int blockSize = 512;
    bool floatOutput = false;
    std::string plugin;                  // empty: the first installed bundle on the search path
    std::string stateIn, stateOut, plotFile, editorShotFile;
    std::string demoInputFile;           // --make-demo-input: write the demo loop and stop
    bool help = false;
    bool version = false;

    static constexpr int maximumBlockSize = 65536;

    // Fills `options` from the arguments after the program name. Returns an error message
    // (one line, naming the offending option), or an empty string.
    static std::string parse (int argc, const char* const* argv, RenderOptions& options);

    // The tool's manual, from which --help and the man page both come, and what --help prints.
    static const CommandManual& manual();
    static std::string usage();
};

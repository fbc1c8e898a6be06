#pragma once

#include <string>

// Where the tools look for the VST3 bundle when they are given none, first to last, on Linux:
// the user's ~/.vst3, then ../lib/vst3 beside the tool's own folder (an installed or unpacked
// package, wherever its root is), then the system folders. PluginHost searches it and the
// tools' manuals describe it, from this one list. No JUCE: the man page writer includes it.
namespace bundleSearch
{
inline constexpr const char* bundleName = "Nuvlox.vst3";

struct Folder
{
    const char* path;
    bool besideTool; // path is relative to the folder the running tool is in
};

inline constexpr Folder linuxFolders[] { { "~/.vst3", false },
                                         { "../lib/vst3", true },
                                         { "/usr/lib/vst3", false },
                                         { "/usr/local/lib/vst3", false } };

// "the first of A, B beside this program's folder, C and D that exists"
inline std::string described()
{
    std::string text = "the first of ";
    const auto count = sizeof (linuxFolders) / sizeof (linuxFolders[0]);
    for (std::size_t i = 0; i < count; ++i)
    {
        text += i == 0 ? "" : i + 1 == count ? " and " : ", ";
        text += std::string (linuxFolders[i].path) + "/" + bundleName;
        if (linuxFolders[i].besideTool)
            text += " beside this program's folder";
    }
    return text + " that exists";
}
} // namespace bundleSearch

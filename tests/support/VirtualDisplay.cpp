#include "VirtualDisplay.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

VirtualDisplay::VirtualDisplay()
{
    int pipeEnds[2];
    if (::pipe (pipeEnds) != 0)
    {
        error = "no pipe for the X server";
        return;
    }

    // Xvfb writes the number it chose to this descriptor once it accepts clients.
    const auto fd = std::to_string (pipeEnds[1]);
    const char* arguments[] = { "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x900x24",
                                "-nolisten", "tcp", "-terminate", nullptr };
    pid_t server = -1;
    const auto spawned = ::posix_spawnp (&server, "Xvfb", nullptr, nullptr, const_cast<char**> (arguments), environ);
    ::close (pipeEnds[1]);

    if (spawned != 0)
    {
        ::close (pipeEnds[0]);
        error = "Xvfb could not be started (install the xvfb package)";
        return;
    }

    std::string number;
    char c = 0;
    while (::read (pipeEnds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close (pipeEnds[0]);

    if (number.empty())
    {
        error = "Xvfb did not report a display";
        return;
    }

    ::setenv ("DISPLAY", (":" + number).c_str(), 1);

    // Deliberately never closed (see the class comment); held here, LeakSanitizer sees it kept.
    static Display* const connection = XOpenDisplay (nullptr);
    if (connection == nullptr)
    {
        error = "the X server on :" + number + " refuses connections";
        return;
    }

    // On a desktop, the window manager and the host's toolkit have named these long before any
    // plug-in window opens. JUCE only looks them up for its top-level windows, and asks a bare
    // server for properties of no name (BadAtom, which ends the program).
    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE", "WM_CHANGE_STATE",
                              "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE" })
        XInternAtom (connection, name, False);
    XSync (connection, False);
}

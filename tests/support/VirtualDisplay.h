#pragma once

#include <string>

// A private X server (Xvfb) for one test program: it picks a free display number itself, so
// programs running side by side never share a display or race for one, and no test ever moves
// the pointer on a developer's own desktop. DISPLAY points at it from then on.
//
// The server lives exactly as long as the program: JUCE's own X connections close only
// at its very end, so the server is told to stop when its last client goes, and this object
// holds one connection that only the program's exit closes, even when the program crashes.
class VirtualDisplay final
{
public:
    VirtualDisplay();

    // Empty when the server runs; else why it does not.
    const std::string& getError() const noexcept { return error; }

private:
    std::string error;

    VirtualDisplay (const VirtualDisplay&) = delete;
    VirtualDisplay& operator= (const VirtualDisplay&) = delete;
};

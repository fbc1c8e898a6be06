#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// A hosted plug-in's editor in a top-level window on the real X display, as a DAW shows it, and
// the pixels the display holds for it. Shared by the window tests and the render tool.
//
// Everything here runs on the host's message thread; the plug-in's own events arrive through
// the host's run loop, so running the loop (MessagePump) drives both.
class EditorWindow final
{
public:
    // Opens the instance's editor with its top-left corner at the given screen position and waits
    // until the display shows it. On failure the window stays closed and getError says why.
    explicit EditorWindow (juce::AudioPluginInstance&, juce::Point<int> screenTopLeft = { 40, 40 });
    ~EditorWindow();

    bool isOpen() const noexcept { return error.isEmpty(); }
    const juce::String& getError() const noexcept { return error; }

    // Where the editor lies on the screen, in the display's pixels: where pointer input lands.
    juce::Rectangle<int> getScreenBounds() const;

    // What the display shows in the editor's area right now, read back from the X server (the
    // window with the plug-in's own window inside it); a null image if it could not be read.
    juce::Image capture() const;

    // Runs the loop until two captures a little apart agree, so that pending repaints (the
    // plug-in's 60 Hz refresh included) have reached the display; the last capture, or null.
    juce::Image captureWhenStill (int timeoutMilliseconds = 3000) const;

    // Opens a window for the instance, waits until it is still and writes it as PNG. Returns an
    // error message, or an empty string on success.
    static juce::String writeScreenshot (juce::AudioPluginInstance&, const juce::File& png);

private:
    struct Display;

    // Whether a mapped window lies the given number of levels inside ours.
    bool showsViewableWindowBelow (int depth) const;

    std::unique_ptr<Display> display;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (EditorWindow)
};

#include "EditorWindow.h"
#include "MessagePump.h"

// After JUCE: Xlib's macros (None, Bool, Status...) would clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// Without a window manager some window properties JUCE sets name atoms that nobody has
// made, and Xlib's default handler ends the process on the first such error. A host keeps going,
// as JUCE's own applications (JUCEApplication) do.
int ignoreXError (::Display*, XErrorEvent*) { return 0; }

// Scales one channel of an X pixel, whatever the visual's masks, to 8 bits.
juce::uint8 channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;

    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;

    const auto maximum = mask >> shift;
    return (juce::uint8) (((pixel & mask) >> shift) * 255 / maximum);
}
} // namespace

// Our own connection to the X server, for reading pixels back.
struct EditorWindow::Display
{
    Display() : handle (XOpenDisplay (nullptr)) {}
    ~Display()
    {
        if (handle != nullptr)
            XCloseDisplay (handle);
    }

    ::Display* const handle;
};

EditorWindow::EditorWindow (juce::AudioPluginInstance& instance, juce::Point<int> screenTopLeft)
    : display (std::make_unique<Display>())
{
    if (display->handle == nullptr)
    {
        error = "no X display to show the editor on (set DISPLAY, or run under xvfb-run)";
        return;
    }

    XSetErrorHandler (ignoreXError);

    editor.reset (instance.createEditorIfNeeded());
    if (editor == nullptr)
    {
        error = "the plug-in has no editor";
        return;
    }

    editor->setTopLeftPosition (screenTopLeft);
    editor->addToDesktop (0);
    editor->setVisible (true);

    // The host's window maps first; the plug-in's own window inside it (JUCE's embedding
    // puts it two levels down) maps a moment later, and only then does input reach the plug-in.
    if (! MessagePump::runUntil ([this] { return capture().isValid() && showsViewableWindowBelow (2); }, 5000))
        error = "the editor's window never appeared on the display";
}

bool EditorWindow::showsViewableWindowBelow (int depth) const
{
    auto* peer = editor != nullptr ? editor->getPeer() : nullptr;
    if (peer == nullptr)
        return false;

    const std::function<bool (::Window, int)> search = [&] (::Window window, int level)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display->handle, window, &root, &parent, &children, &count) == 0)
            return false;

        bool found = false;
        for (unsigned int i = 0; i < count && ! found; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display->handle, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                found = level + 1 >= depth || search (children[i], level + 1);
        }

        if (children != nullptr)
            XFree (children);
        return found;
    };

    return search ((::Window) (juce::pointer_sized_uint) peer->getNativeHandle(), 0);
}

EditorWindow::~EditorWindow()
{
    if (editor != nullptr)
    {
        editor->removeFromDesktop();
        editor->processor.editorBeingDeleted (editor.get());
        editor.reset();
        // The plug-in closes its view through messages that only our loop delivers.
        MessagePump::runFor (50);
    }
}

juce::Rectangle<int> EditorWindow::getScreenBounds() const
{
    return editor != nullptr ? editor->getScreenBounds() : juce::Rectangle<int>();
}

juce::Image EditorWindow::capture() const
{
    auto* peer = editor != nullptr ? editor->getPeer() : nullptr;
    if (peer == nullptr || display->handle == nullptr)
        return {};

    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display->handle, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};

    // The window's contents as the server shows them, the plug-in's child window included.
    auto* pixels = XGetImage (display->handle, window, 0, 0, (unsigned int) attributes.width,
                              (unsigned int) attributes.height, AllPlanes, ZPixmap);
    if (pixels == nullptr)
        return {};

    juce::Image image (juce::Image::ARGB, attributes.width, attributes.height, false);
    {
        juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
            {
                const auto p = XGetPixel (pixels, x, y);
                bits.setPixelColour (x, y, juce::Colour (channel (p, pixels->red_mask), channel (p, pixels->green_mask),
                                                         channel (p, pixels->blue_mask)));
            }
    }

    XDestroyImage (pixels);
    return image;
}

namespace
{
bool isOneColour (const juce::Image& image)
{
    if (! image.isValid())
        return true;
    const auto first = image.getPixelAt (0, 0);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != first)
                return false;
    return true;
}
} // namespace

juce::Image EditorWindow::captureWhenStill (int timeoutMilliseconds) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    auto previous = capture();

    for (;;)
    {
        MessagePump::runFor (60);
        auto next = capture();

        const auto same = previous.isValid() && next.isValid() && previous.getBounds() == next.getBounds()
                          && [&] {
                                 const juce::Image::BitmapData a (previous, juce::Image::BitmapData::readOnly);
                                 const juce::Image::BitmapData b (next, juce::Image::BitmapData::readOnly);
                                 for (int y = 0; y < a.height; ++y)
                                     if (std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) (a.width * a.pixelStride)) != 0)
                                         return false;
                                 return true;
                             }();

        // A window of one colour has not painted yet (the editor always draws its pictures), and
        // on a loaded machine it can stay so for more than one look.
        if ((same && ! isOneColour (next)) || juce::Time::getMillisecondCounter() >= end)
            return next;

        previous = next;
    }
}

juce::String EditorWindow::writeScreenshot (juce::AudioPluginInstance& instance, const juce::File& png)
{
    EditorWindow window (instance);
    if (! window.isOpen())
        return window.getError();

    const auto image = window.captureWhenStill();
    if (! image.isValid())
        return "could not read the editor's pixels back from the display";

    png.deleteFile();
    juce::FileOutputStream out (png);
    juce::PNGImageFormat format;
    if (! out.openedOk() || ! format.writeImageToStream (image, out))
        return "could not write " + png.getFullPathName();

    return {};
}

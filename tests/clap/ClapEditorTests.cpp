// The CLAP form's editor as a Linux CLAP host embeds it: created through the gui extension for
// X11, given a window of the host's own on a private X server, run by the host's timers and file
// descriptor watch, and clicked with real pointer input (xdotool). What the click does reaches
// the host as a parameter value event and the audio as the dry signal muted. A window manager
// runs on the X server, as on every desktop: JUCE's windows need the atoms it defines.
#include "ClapHost.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
constexpr int editorWidth = 720, editorHeight = 480;
// The WET button's middle and the VAEL control's, in the editor's coordinates.
constexpr int wetX = 632 + 33, wetY = 22 + 15;
constexpr int vaelX = 105 + 255, vaelY = 140 + 127;
int xErrors = 0;

struct Point
{
    int x = 0, y = 0;
};

class ClapEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (display.getError(), "");
        x = XOpenDisplay (nullptr);
        ASSERT_NE (x, nullptr);
        // As GUI toolkits do, the host reports X errors and goes on (Xlib's default ends the process).
        XSetErrorHandler ([] (Display*, XErrorEvent* e)
        {
            ++xErrors;
            std::fprintf (stderr, "X error %d (request %d)\n", (int) e->error_code, (int) e->request_code);
            return 0;
        });
        // The window manager goes with this program, however it ends.
        windowManager = fork();
        if (windowManager == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGKILL);
            execlp ("matchbox-window-manager", "matchbox-window-manager", "-use_titlebar", "no", (char*) nullptr);
            _exit (127);
        }
        ASSERT_GT (windowManager, 0);
        const auto wmReady = [&] { return XInternAtom (x, "_NET_WM_WINDOW_TYPE", True) != None; };
        for (int i = 0; i < 500 && ! wmReady(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        ASSERT_TRUE (wmReady()) << "the window manager did not start (Debian package matchbox-window-manager)";
        // The host's own window, where it embeds the editor.
        window = XCreateSimpleWindow (x, DefaultRootWindow (x), 0, 0, editorWidth, editorHeight, 0, 0, 0);
        XMapWindow (x, window);
        XSync (x, False);
        const auto viewable = [&]
        {
            XWindowAttributes attributes {};
            return XGetWindowAttributes (x, window, &attributes) != 0 && attributes.map_state == IsViewable;
        };
        for (int i = 0; i < 500 && ! viewable(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        ASSERT_TRUE (viewable()) << "the host's window was never shown";
        ASSERT_NE (module.factory(), nullptr) << module.error();
        instance = std::make_unique<ClapInstance> (module, NUVLOX_CLAP_ID, HostFeatures { true });
        ASSERT_TRUE (instance->isValid());
        EXPECT_EQ (instance->timersRefused, 0) << "a timer asked for inside init";
        ASSERT_NE (instance->gui(), nullptr);
        ASSERT_TRUE (instance->activate (48000.0));
    }

    void TearDown() override
    {
        instance.reset();
        if (x != nullptr)
        {
            XDestroyWindow (x, window);
            XCloseDisplay (x);
        }
        if (windowManager > 0)
        {
            kill (windowManager, SIGTERM);
            waitpid (windowManager, nullptr, 0);
        }
    }

    // The host's main loop for a while, or until `done` says so.
    template <typename Done>
    bool runUntil (Done done, int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        while (std::chrono::steady_clock::now() < end)
        {
            instance->idle();
            if (done())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return done();
    }

    bool open()
    {
        const auto* gui = instance->gui();
        const auto* p = instance->get();
        if (! gui->is_api_supported (p, CLAP_WINDOW_API_X11, false) || ! gui->create (p, CLAP_WINDOW_API_X11, false))
            return false;
        clap_window parent {};
        parent.api = CLAP_WINDOW_API_X11;
        parent.x11 = window;
        return gui->set_parent (p, &parent) && gui->show (p);
    }

    void close()
    {
        instance->gui()->hide (instance->get());
        instance->gui()->destroy (instance->get());
    }

    // The colours in the host's window: a blank window has one.
    size_t coloursShown()
    {
        XImage* image = XGetImage (x, window, 0, 0, editorWidth, editorHeight, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0;
        std::set<unsigned long> colours;
        for (int yy = 0; yy < editorHeight; yy += 4)
            for (int xx = 0; xx < editorWidth; xx += 4)
                colours.insert (XGetPixel (image, xx, yy));
        XDestroyImage (image);
        return colours.size();
    }

    // xdotool's clicks of a button (4 and 5 are the wheel), while the host's loop keeps running
    // as it would.
    bool click (int atX, int atY, int button = 1, int times = 1)
    {
        const auto sx = std::to_string (atX), sy = std::to_string (atY);
        const auto sb = std::to_string (button), sn = std::to_string (times);
        const char* arguments[] = { "xdotool", "mousemove", sx.c_str(), sy.c_str(), "sleep", "0.1",
                                    "click", "--repeat", sn.c_str(), "--delay", "2", sb.c_str(), nullptr };
        pid_t child = -1;
        if (posix_spawnp (&child, "xdotool", nullptr, nullptr, const_cast<char**> (arguments), environ) != 0)
            return false;
        int status = 0;
        const bool ended = runUntil ([&] { return waitpid (child, &status, WNOHANG) == child; }, 20000);
        return ended && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

    Point toScreen (int editorX, int editorY)
    {
        Window child = 0;
        Point p;
        XTranslateCoordinates (x, window, DefaultRootWindow (x), editorX, editorY, &p.x, &p.y, &child);
        return p;
    }

    VirtualDisplay display;
    Display* x = nullptr;
    Window window = 0;
    pid_t windowManager = -1;
    ClapModule module { NUVLOX_CLAP_BUNDLE };
    std::unique_ptr<ClapInstance> instance;
};
} // namespace

TEST_F (ClapEditor, OpensAtItsSizeInTheHostsWindowAndDraws)
{
    xErrors = 0;
    const auto* gui = instance->gui();
    const auto* p = instance->get();
    ASSERT_EQ (coloursShown(), 1u) << "the host's window is not blank to begin with";
    ASSERT_TRUE (open());
    uint32_t width = 0, height = 0;
    ASSERT_TRUE (gui->get_size (p, &width, &height));
    EXPECT_EQ (width, (uint32_t) editorWidth);
    EXPECT_EQ (height, (uint32_t) editorHeight);
    EXPECT_FALSE (gui->can_resize (p));
    // The paper pictures: far more than a handful of colours.
    EXPECT_TRUE (runUntil ([&] { return coloursShown() > 50; }, 10000)) << coloursShown() << " colours";
    close();

    // Opened and closed again, as users do, while the audio goes on.
    std::vector<float> in (512, 0.1f), out[2] { std::vector<float> (512), std::vector<float> (512) };
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (open());
        runUntil ([] { return false; }, 100);
        instance->process (in.data(), in.data(), out[0].data(), out[1].data(), 512);
        close();
    }
    EXPECT_EQ (xErrors, 0);
}

TEST_F (ClapEditor, ClickingWetReachesTheHostAndTheAudio)
{
    ASSERT_TRUE (open());
    ASSERT_TRUE (runUntil ([&] { return coloursShown() > 50; }, 10000));
    const auto wet = *instance->paramId ("WET");
    ASSERT_EQ (instance->paramValue (wet), 0.0);

    const auto at = toScreen (wetX, wetY);
    ASSERT_TRUE (click (at.x, at.y)) << "xdotool failed (is it installed?)";
    ASSERT_TRUE (runUntil ([&] { return instance->paramValue (wet) == 1.0; }, 5000)) << "the click did not switch WET on";

    // The host hears of it at the next block, as an event it records for automation.
    instance->sentCount = 0;
    std::vector<float> in (2048, 0.0f), out[2] { std::vector<float> (2048), std::vector<float> (2048) };
    in[0] = 1.0f;
    instance->process (in.data(), in.data(), out[0].data(), out[1].data(), 512);
    bool told = false;
    for (size_t i = 0; i < instance->sentCount; ++i)
        told = told || (instance->sent[i].id == wet && instance->sent[i].value == 1.0);
    EXPECT_TRUE (told) << instance->sentCount << " parameter events sent";

    // And the dry path fades out over 10 ms: after it, an impulse comes through without its dry part.
    std::vector<float> silence (2048, 0.0f);
    instance->process (silence.data(), silence.data(), out[0].data(), out[1].data(), 2048);
    instance->process (in.data(), in.data(), out[0].data(), out[1].data(), 512);
    EXPECT_EQ (out[0][0], 0.0f);
    close();
}

// A user's edits while the host automates: every wheel step on VAEL is a gesture with a value,
// made on the message thread while the audio thread applies a VAEL event in every block. The
// plug-in must not mistake an edit for the echo of a host event at that moment: each one reaches
// the host.
TEST_F (ClapEditor, EditsWhileTheHostAutomatesAllReachTheHost)
{
    ASSERT_TRUE (open());
    ASSERT_TRUE (runUntil ([&] { return coloursShown() > 50; }, 10000));
    const auto vael = *instance->paramId ("VAEL");

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        std::vector<float> in (16, 0.1f), out[2] { std::vector<float> (16), std::vector<float> (16) };
        for (uint32_t block = 0; ! stop.load(); ++block)
        {
            instance->queue ({ block % 16, vael, 20.0 + (block % 40) });
            instance->process (in.data(), in.data(), out[0].data(), out[1].data(), 16);
        }
    });

    constexpr int edits = 300;
    const auto at = toScreen (vaelX, vaelY);
    const bool clicked = click (at.x, at.y, 4, edits);
    // The editor's last edits still on their way through the message loop and the next blocks.
    runUntil ([] { return false; }, 500);
    stop = true;
    audio.join();
    ASSERT_TRUE (clicked) << "xdotool failed";

    EXPECT_EQ (instance->sentGestureBegins, edits);
    EXPECT_EQ (instance->sentGestureEnds, edits);
    EXPECT_EQ (instance->sentValues, edits) << "edits lost on their way to the host";
    close();
}

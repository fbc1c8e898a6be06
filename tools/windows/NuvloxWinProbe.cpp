// A bare VST3 host for the Windows module, run under wine: it meets the module as a DAW does,
// through the loader and the raw VST3 interfaces, and reports each finding as one line.
//
//   nuvlox-win-probe MODULE [SCREENSHOT.png]
//
// With a screenshot path it also opens the editor in a window of its own and saves what it shows.
#include <windows.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include "KnownTaps.h"
#include "Vst3HostObjects.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;

namespace
{
// JUCE 7 lists no compatibility class and carries an older SDK string than JUCE 8.
const bool framework7 = std::string (NUVLOX_JUCE_VERSION).rfind ("7.", 0) == 0;

constexpr double sampleRate = knownTaps::sampleRate;
constexpr int32 blockSize = 512;
constexpr float tapGainAtHalfAperture = knownTaps::atHalfAperture;
constexpr auto& leftTaps = knownTaps::left;
constexpr auto& rightTaps = knownTaps::right;

int passed = 0, failed = 0;

bool check (bool ok, const std::string& what)
{
    std::printf ("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    std::fflush (stdout);
    (ok ? passed : failed)++;
    return ok;
}


using Vst3Host::fromUtf16;
using Vst3Host::HostApplication;
using Vst3Host::ParameterChanges;
using Vst3Host::query;

// Objects the probe hands to the module live on the stack for the whole run: reference counts
// are kept honestly but never free anything.
template <typename Interface>
using StackObject = Vst3Host::HostObject<Interface>;

struct MemoryStream final : StackObject<IBStream>
{
    NUVLOX_QUERY (IBStream)

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto n = (int32) std::min<int64> (numBytes, (int64) bytes.size() - position);
        if (n > 0)
            std::memcpy (buffer, bytes.data() + position, (size_t) n);
        position += std::max (n, 0);
        if (numBytesRead != nullptr)
            *numBytesRead = std::max (n, 0);
        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        if ((size_t) (position + numBytes) > bytes.size())
            bytes.resize ((size_t) (position + numBytes));
        std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) bytes.size();
        if (base + pos < 0)
            return kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        *pos = position;
        return kResultOk;
    }

    std::vector<char> bytes;
    int64 position = 0;
};

struct PlugFrame final : StackObject<IPlugFrame>
{
    NUVLOX_QUERY (IPlugFrame)
    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        return view != nullptr && newSize != nullptr ? view->onSize (newSize) : kInvalidArgument;
    }
};


//==============================================================================
// Runs the effect over `length` samples of stereo input; `changes` applies in the first block.
struct Runner
{
    Vst::IAudioProcessor& processor;
    ParameterChanges changes;

    std::array<std::vector<float>, 2> run (const std::array<std::vector<float>, 2>& input)
    {
        const auto length = input[0].size();
        std::array<std::vector<float>, 2> output { std::vector<float> (length), std::vector<float> (length) };

        for (size_t start = 0; start < length; start += blockSize)
        {
            const auto n = (int32) std::min<size_t> (blockSize, length - start);
            std::array<float, blockSize> inL {}, inR {}, outL {}, outR {};
            std::copy_n (input[0].begin() + (long) start, n, inL.begin());
            std::copy_n (input[1].begin() + (long) start, n, inR.begin());
            process (inL.data(), inR.data(), outL.data(), outR.data(), n);
            std::copy_n (outL.begin(), n, output[0].begin() + (long) start);
            std::copy_n (outR.begin(), n, output[1].begin() + (long) start);
        }
        return output;
    }

    // One block of n samples of silence, with nothing made on the heap here.
    void runBlock (int32 n)
    {
        std::array<float, blockSize> inL {}, inR {}, outL {}, outR {};
        process (inL.data(), inR.data(), outL.data(), outR.data(), std::min (n, blockSize));
    }

    void process (float* inL, float* inR, float* outL, float* outR, int32 n)
    {
        float* ins[] = { inL, inR };
        float* outs[] = { outL, outR };
        Vst::AudioBusBuffers inBus {}, outBus {};
        inBus.numChannels = 2;
        inBus.channelBuffers32 = ins;
        outBus.numChannels = 2;
        outBus.channelBuffers32 = outs;

        auto data = Vst3Host::realtimeBlock (inBus, outBus, n, changes);
        processor.process (data);
        changes.clear();
    }

    void setParameter (Vst::ParamID id, double normalised, size_t silentSamples = blockSize)
    {
        changes.set (id, normalised);
        run ({ std::vector<float> (silentSamples), std::vector<float> (silentSamples) });
    }
};

//==============================================================================
// The module's heap calls on one thread. The module imports the C runtime's allocator from
// msvcrt.dll (its static C++ runtime's operator new included); its import slots for malloc,
// calloc, realloc and free are pointed at forwarders that count the calls made on the thread
// being counted and pass everything on.
namespace heap
{
std::atomic<DWORD> countedThread { 0 };
std::atomic<long> allocations { 0 }, releases { 0 };
void* (*realMalloc) (size_t) = nullptr;
void* (*realCalloc) (size_t, size_t) = nullptr;
void* (*realRealloc) (void*, size_t) = nullptr;
void (*realFree) (void*) = nullptr;

bool counting() { return countedThread.load (std::memory_order_relaxed) == GetCurrentThreadId(); }

void* countingMalloc (size_t n)
{
    if (counting())
        ++allocations;
    return realMalloc (n);
}

void* countingCalloc (size_t count, size_t n)
{
    if (counting())
        ++allocations;
    return realCalloc (count, n);
}

void* countingRealloc (void* p, size_t n)
{
    if (counting())
    {
        if (p != nullptr)
            ++releases;
        if (n != 0)
            ++allocations;
    }
    return realRealloc (p, n);
}

void countingFree (void* p)
{
    if (p != nullptr && counting())
        ++releases;
    realFree (p);
}

// The number of the four import slots redirected (4 when the module imports them all).
int redirect (HMODULE module)
{
    auto* base = reinterpret_cast<BYTE*> (module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*> (base + dos->e_lfanew);
    const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return 0;

    struct Slot
    {
        const char* name;
        void* forwarder;
        void** original;
    };
    const Slot wanted[] = {
        { "malloc", reinterpret_cast<void*> (&countingMalloc), reinterpret_cast<void**> (&realMalloc) },
        { "calloc", reinterpret_cast<void*> (&countingCalloc), reinterpret_cast<void**> (&realCalloc) },
        { "realloc", reinterpret_cast<void*> (&countingRealloc), reinterpret_cast<void**> (&realRealloc) },
        { "free", reinterpret_cast<void*> (&countingFree), reinterpret_cast<void**> (&realFree) },
    };

    int redirected = 0;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*> (base + imports.VirtualAddress); d->Name != 0; ++d)
    {
        if (_stricmp (reinterpret_cast<const char*> (base + d->Name), "msvcrt.dll") != 0 || d->OriginalFirstThunk == 0)
            continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*> (base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*> (base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots)
        {
            if (IMAGE_SNAP_BY_ORDINAL (names->u1.Ordinal))
                continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*> (base + names->u1.AddressOfData);
            for (const auto& slot : wanted)
            {
                if (std::strcmp (reinterpret_cast<const char*> (byName->Name), slot.name) != 0)
                    continue;
                DWORD protection = 0;
                if (! VirtualProtect (&slots->u1.Function, sizeof (slots->u1.Function), PAGE_READWRITE, &protection))
                    break;
                *slot.original = reinterpret_cast<void*> (slots->u1.Function);
                slots->u1.Function = reinterpret_cast<ULONG_PTR> (slot.forwarder);
                VirtualProtect (&slots->u1.Function, sizeof (slots->u1.Function), protection, &protection);
                ++redirected;
            }
        }
    }
    return redirected;
}
} // namespace heap

std::array<std::vector<float>, 2> impulse (size_t length)
{
    std::array<std::vector<float>, 2> in { std::vector<float> (length), std::vector<float> (length) };
    in[0][0] = in[1][0] = 1.0f;
    return in;
}

// The impulse response at half aperture: dry 1 at 0 on both sides, the six taps, silence between.
void checkTaps (const std::array<std::vector<float>, 2>& out, const std::string& when)
{
    for (int side = 0; side < 2; ++side)
    {
        const auto& taps = side == 0 ? leftTaps : rightTaps;
        const char* name = side == 0 ? "left" : "right";
        const auto& y = out[(size_t) side];

        char line[200];
        std::snprintf (line, sizeof (line), "%s: %s dry at 0 is %.9g", when.c_str(), name, (double) y[0]);
        check (y[0] == 1.0f, line);

        for (auto t : taps)
        {
            std::snprintf (line, sizeof (line), "%s: %s tap at %d is %.9g", when.c_str(), name, t, (double) y[(size_t) t]);
            check (std::abs (y[(size_t) t] - tapGainAtHalfAperture) <= 1.0e-6f, line);
        }

        float stray = 0.0f;
        int strayAt = -1;
        for (size_t i = 1; i < y.size(); ++i)
            if (std::find (std::begin (taps), std::end (taps), (int) i) == std::end (taps) && std::abs (y[i]) > std::abs (stray))
                stray = y[i], strayAt = (int) i;
        std::snprintf (line, sizeof (line), "%s: %s silent elsewhere (largest other %.3g at %d)", when.c_str(), name, (double) stray, strayAt);
        check (std::abs (stray) <= 1.0e-6f, line);
    }
}

//==============================================================================
// Screenshots: an uncompressed ("stored") PNG needs nothing but a CRC and an Adler sum.
uint32_t crc32 (const unsigned char* data, size_t size, uint32_t crc = 0)
{
    static const auto table = []
    {
        std::array<uint32_t, 256> t {};
        for (uint32_t n = 0; n < 256; ++n)
        {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

bool writePng (const std::string& path, int width, int height, const std::vector<uint32_t>& bgra)
{
    std::vector<unsigned char> raw;
    for (int y = 0; y < height; ++y)
    {
        raw.push_back (0);
        for (int x = 0; x < width; ++x)
        {
            const auto p = bgra[(size_t) (y * width + x)];
            raw.push_back ((unsigned char) (p >> 16));
            raw.push_back ((unsigned char) (p >> 8));
            raw.push_back ((unsigned char) p);
        }
    }

    std::vector<unsigned char> z { 0x78, 0x01 };
    for (size_t pos = 0; pos < raw.size() || pos == 0;)
    {
        const auto n = std::min<size_t> (65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        z.insert (z.end(), { (unsigned char) (last ? 1 : 0), (unsigned char) n, (unsigned char) (n >> 8),
                             (unsigned char) ~n, (unsigned char) (~n >> 8) });
        z.insert (z.end(), raw.begin() + (long) pos, raw.begin() + (long) (pos + n));
        pos += n;
        if (last)
            break;
    }
    uint32_t a = 1, b = 0;
    for (auto c : raw)
        a = (a + c) % 65521, b = (b + a) % 65521;
    const uint32_t adler = (b << 16) | a;
    for (int shift = 24; shift >= 0; shift -= 8)
        z.push_back ((unsigned char) (adler >> shift));

    std::ofstream file (path, std::ios::binary);
    auto be32 = [&] (uint32_t v) { for (int s = 24; s >= 0; s -= 8) file.put ((char) (v >> s)); };
    auto chunk = [&] (const char* type, const std::vector<unsigned char>& body)
    {
        be32 ((uint32_t) body.size());
        std::vector<unsigned char> typed (type, type + 4);
        typed.insert (typed.end(), body.begin(), body.end());
        file.write (reinterpret_cast<const char*> (typed.data()), (std::streamsize) typed.size());
        be32 (crc32 (typed.data(), typed.size()));
    };
    file.write ("\x89PNG\r\n\x1a\n", 8);
    std::vector<unsigned char> header;
    for (auto v : { (uint32_t) width, (uint32_t) height })
        for (int s = 24; s >= 0; s -= 8)
            header.push_back ((unsigned char) (v >> s));
    header.insert (header.end(), { 8, 2, 0, 0, 0 }); // 8-bit RGB
    chunk ("IHDR", header);
    chunk ("IDAT", z);
    chunk ("IEND", {});
    return file.good();
}

void pumpMessages (DWORD milliseconds)
{
    const auto end = GetTickCount() + milliseconds;
    while (GetTickCount() < end)
    {
        MSG msg;
        while (PeekMessageW (&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&msg);
            DispatchMessageW (&msg);
        }
        Sleep (10);
    }
}

// Decoded pictures of cut paper give thousands of colours; an empty or flat panel a handful.
constexpr size_t picturesMinimumColours = 1000;

size_t countColours (const std::vector<uint32_t>& pixels)
{
    std::set<uint32_t> colours;
    for (auto p : pixels)
        colours.insert (p & 0xffffff);
    return colours.size();
}

// What the window shows, as top-down 0x00RRGGBB rows.
std::vector<uint32_t> capture (HWND window, int width, int height)
{
    HDC source = GetDC (window);
    HDC memory = CreateCompatibleDC (source);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection (memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* old = SelectObject (memory, bitmap);
    BitBlt (memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
    GdiFlush();

    std::vector<uint32_t> pixels ((size_t) (width * height));
    if (bits != nullptr)
        std::memcpy (pixels.data(), bits, pixels.size() * 4);
    SelectObject (memory, old);
    DeleteObject (bitmap);
    DeleteDC (memory);
    ReleaseDC (window, source);
    return pixels;
}

// Opens the editor in a window of our own, lets it paint and saves what the window shows.
void checkEditor (Vst::IEditController& controller, const std::string& screenshotPath)
{
    auto* view = controller.createView (Vst::ViewType::kEditor);
    if (! check (view != nullptr, "editor: createView (\"editor\") gives a view"))
        return;
    check (view->isPlatformTypeSupported (kPlatformTypeHWND) == kResultTrue, "editor: HWND views supported");

    ViewRect rect {};
    view->getSize (&rect);
    const int width = rect.getWidth(), height = rect.getHeight();
    check (width == 720 && height == 480, "editor: size " + std::to_string (width) + " x " + std::to_string (height));

    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW (nullptr);
    windowClass.lpszClassName = L"NuvloxProbeWindow";
    windowClass.hbrBackground = (HBRUSH) GetStockObject (BLACK_BRUSH);
    RegisterClassW (&windowClass);

    RECT frame { 0, 0, width, height };
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    AdjustWindowRect (&frame, style, FALSE);
    HWND window = CreateWindowW (L"NuvloxProbeWindow", L"Nuvlox", style, 0, 0, frame.right - frame.left,
                                 frame.bottom - frame.top, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (! check (window != nullptr, "editor: host window created"))
        return;
    ShowWindow (window, SW_SHOWNORMAL);

    PlugFrame plugFrame;
    view->setFrame (&plugFrame);
    check (view->attached (window, kPlatformTypeHWND) == kResultOk, "editor: attached to the host window");

    HWND child = GetWindow (window, GW_CHILD);
    check (child != nullptr, "editor: the view made its child window");

    // The first paint comes through the message loop, later on a loaded machine: look again
    // until the panel shows its pictures or ten seconds have gone by.
    std::vector<uint32_t> pixels;
    size_t colours = 0;
    for (int attempt = 0; attempt < 40 && colours < picturesMinimumColours; ++attempt)
    {
        pumpMessages (250);
        pixels = capture (child != nullptr ? child : window, width, height);
        colours = countColours (pixels);
    }
    check (writePng (screenshotPath, width, height, pixels), "editor: screenshot saved to " + screenshotPath);
    check (colours >= picturesMinimumColours, "editor: shows the pictures (" + std::to_string (colours) + " colours)");

    check (view->removed() == kResultOk, "editor: removed");
    view->setFrame (nullptr);
    view->release();
    DestroyWindow (window);
    pumpMessages (100);
}

//==============================================================================
struct ExpectedClass
{
    const char* category;
    const char* subCategories;
};

void checkFactory (IPluginFactory& factory)
{
    PFactoryInfo info {};
    check (factory.getFactoryInfo (&info) == kResultOk, "factory: info");
    check (std::strcmp (info.vendor, NUVLOX_COMPANY_NAME) == 0, std::string ("factory: vendor \"") + info.vendor + "\"");
    check (info.url[0] == 0 && info.email[0] == 0, "factory: url and e-mail empty");
    check (info.flags == PFactoryInfo::kUnicode, "factory: flags " + std::to_string (info.flags));

    std::vector<ExpectedClass> expected { { "Audio Module Class", "Fx|Delay" }, { "Component Controller Class", "Fx|Delay" } };
    if (! framework7)
        expected.push_back ({ "Plugin Compatibility Class", "" });
    const std::string sdk = framework7 ? "VST 3.7.2" : "VST 3.7.12";

    check (factory.countClasses() == (int32) expected.size(), "factory: " + std::to_string (factory.countClasses()) + " classes");

    auto* factory2 = query<IPluginFactory2> (&factory, IPluginFactory2_iid);
    auto* factory3 = query<IPluginFactory3> (&factory, IPluginFactory3_iid);
    if (! check (factory2 != nullptr && factory3 != nullptr, "factory: IPluginFactory2 and 3"))
        return;

    for (int32 i = 0; i < (int32) expected.size(); ++i)
    {
        PClassInfo2 c {};
        PClassInfoW w {};
        const bool got = factory2->getClassInfo2 (i, &c) == kResultOk && factory3->getClassInfoUnicode (i, &w) == kResultOk;
        const auto& e = expected[(size_t) i];
        check (got && std::strcmp (c.category, e.category) == 0 && std::strcmp (c.subCategories, e.subCategories) == 0
                   && std::strcmp (c.name, NUVLOX_PRODUCT_NAME) == 0 && std::strcmp (c.vendor, NUVLOX_COMPANY_NAME) == 0
                   && std::strcmp (c.version, NUVLOX_VERSION) == 0 && c.sdkVersion == sdk && c.classFlags == 0
                   && c.cardinality == PClassInfo::kManyInstances && fromUtf16 (w.name) == "Nuvlox"
                   && std::memcmp (c.cid + 8, NUVLOX_MANUFACTURER_CODE NUVLOX_PLUGIN_CODE, 8) == 0 && std::memcmp (w.cid, c.cid, 16) == 0,
               "class " + std::to_string (i) + ": \"" + c.category + "\" \"" + c.subCategories + "\" \"" + c.name + "\" \""
                   + c.vendor + "\" \"" + c.version + "\" \"" + c.sdkVersion + "\"");
    }
    check (factory.getClassInfo (0, nullptr) == kInvalidArgument, "factory: null class info refused");

    factory3->release();
    factory2->release();
}

Vst::ParamID findParameter (Vst::IEditController& controller, const char* title)
{
    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (controller.getParameterInfo (i, info) == kResultOk && fromUtf16 (info.title) == title)
            return info.id;
    }
    return Vst::kNoParamId;
}

void probe (IPluginFactory& factory, const std::string& screenshotPath)
{
    checkFactory (factory);

    HostApplication host { "nuvlox-win-probe" };
    PClassInfo audioClass {};
    factory.getClassInfo (0, &audioClass);

    Vst::IComponent* component = nullptr;
    factory.createInstance (audioClass.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component));
    if (! check (component != nullptr, "component created"))
        return;
    check (component->initialize (&host) == kResultOk, "component initialised");

    TUID controllerId {};
    check (component->getControllerClassId (controllerId) == kResultOk, "component names its controller");
    Vst::IEditController* controller = nullptr;
    factory.createInstance (controllerId, Vst::IEditController_iid, reinterpret_cast<void**> (&controller));
    if (! check (controller != nullptr, "controller created"))
        return;
    check (controller->initialize (&host) == kResultOk, "controller initialised");

    auto* componentPoint = query<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
    auto* controllerPoint = query<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
    const bool connectable = componentPoint != nullptr && controllerPoint != nullptr;
    check (connectable && componentPoint->connect (controllerPoint) == kResultTrue
               && controllerPoint->connect (componentPoint) == kResultTrue,
           "component and controller connected");

    const auto vael = findParameter (*controller, "VAEL");
    check (vael != Vst::kNoParamId && findParameter (*controller, "WET") != Vst::kNoParamId, "controller: VAEL and WET parameters");

    auto* processor = query<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
    if (! check (processor != nullptr, "component is an audio processor"))
        return;

    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    check (processor->canProcessSampleSize (Vst::kSample32) == kResultTrue, "32-bit processing");
    check (processor->setBusArrangements (&stereo, 1, &stereo, 1) == kResultTrue, "stereo in, stereo out");
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
    check (processor->setupProcessing (setup) == kResultOk, "setup 44100 Hz, 512 samples");
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    check (component->setActive (true) == kResultOk, "activated");
    processor->setProcessing (true);

    Runner runner { *processor, {} };
    runner.changes.set (vael, 0.5);
    checkTaps (runner.run (impulse (8192)), "vael 50");

    // Blocks on an audio thread of its own, VAEL moving in every one as host automation does;
    // the module's heap calls there are counted. JUCE 7.0.5's VST3 client copies each input bus's
    // channel map, a vector, in every block; nothing else may allocate.
    if (heap::realMalloc != nullptr && heap::realFree != nullptr)
    {
        constexpr int countedBlocks = 1000;
        const long perBlock = framework7 ? 1 : 0;
        std::thread audio ([&]
        {
            const auto block = [&] (int i)
            {
                runner.changes.set (vael, (double) (i % 101) / 100.0);
                runner.runBlock (i % 7 == 0 ? 64 : blockSize);
            };
            for (int i = 0; i < 2; ++i)
                block (i); // a thread's first block costs once (thread-local storage)
            heap::countedThread = GetCurrentThreadId();
            for (int i = 0; i < countedBlocks; ++i)
                block (i);
            heap::countedThread = 0;
        });
        audio.join();
        runner.setParameter (vael, 0.5, 8192); // back at 50, settled, for what follows
        check (heap::allocations == countedBlocks * perBlock && heap::releases == countedBlocks * perBlock,
               "audio thread: " + std::to_string (heap::allocations.load()) + " allocations, "
                   + std::to_string (heap::releases.load()) + " releases in " + std::to_string (countedBlocks)
                   + " blocks with VAEL changing in each (expected " + std::to_string (perBlock) + " each per block)");
    }

    // Save at 50, move away to 0, restore: the engine and the controller are back at 50.
    MemoryStream saved;
    const bool savedOk = component->getState (&saved) == kResultOk;
    check (savedOk && saved.bytes.size() > 8 && std::memcmp (saved.bytes.data(), "VC2!", 4) == 0,
           "state saved (" + std::to_string (saved.bytes.size()) + " bytes, \"VC2!\" blob)");

    runner.setParameter (vael, 0.0, 8192);
    controller->setParamNormalized (vael, 0.0);
    const auto closed = runner.run (impulse (8192));
    check (closed[0][(size_t) leftTaps[0]] == 0.0f && closed[1][(size_t) rightTaps[0]] == 0.0f, "vael 0: taps silent");

    saved.seek (0, IBStream::kIBSeekSet, nullptr);
    check (component->setState (&saved) == kResultOk, "state restored into the component");
    // JUCE's edit controller reads the shared processor and answers "not implemented".
    saved.seek (0, IBStream::kIBSeekSet, nullptr);
    controller->setComponentState (&saved);
    check (std::abs (controller->getParamNormalized (vael) - 0.5) < 1.0e-6,
           "controller: VAEL back at " + std::to_string (controller->getParamNormalized (vael)));
    checkTaps (runner.run (impulse (8192)), "restored");

    if (! screenshotPath.empty())
        checkEditor (*controller, screenshotPath);

    processor->setProcessing (false);
    check (component->setActive (false) == kResultOk, "deactivated");
    processor->release();

    if (connectable)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }
    if (componentPoint != nullptr)
        componentPoint->release();
    if (controllerPoint != nullptr)
        controllerPoint->release();

    check (controller->terminate() == kResultOk && component->terminate() == kResultOk, "terminated");
    controller->release();
    component->release();
}
} // namespace

int wmain (int argc, wchar_t** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: nuvlox-win-probe MODULE [SCREENSHOT.png]\n");
        return 2;
    }
    std::string screenshotPath;
    if (argc > 2)
        for (const wchar_t* c = argv[2]; *c != 0; ++c)
            screenshotPath.push_back ((char) *c);

    HMODULE module = LoadLibraryW (argv[1]);
    if (module == nullptr)
    {
        std::fprintf (stderr, "nuvlox-win-probe: cannot load the module (error %lu)\n", GetLastError());
        return 1;
    }
    check (heap::redirect (module) == 4, "the module's malloc, calloc, realloc and free (msvcrt.dll) can be counted");

    using BoolFn = bool (*)();
    using FactoryFn = IPluginFactory* (PLUGIN_API*) ();
    auto initDll = reinterpret_cast<BoolFn> (reinterpret_cast<void*> (GetProcAddress (module, "InitDll")));
    auto exitDll = reinterpret_cast<BoolFn> (reinterpret_cast<void*> (GetProcAddress (module, "ExitDll")));
    auto getFactory = reinterpret_cast<FactoryFn> (reinterpret_cast<void*> (GetProcAddress (module, "GetPluginFactory")));
    check (initDll != nullptr && exitDll != nullptr && getFactory != nullptr, "exports InitDll, ExitDll, GetPluginFactory");

    if (initDll != nullptr && check (initDll(), "InitDll returns true") && getFactory != nullptr)
    {
        if (auto* factory = getFactory(); check (factory != nullptr, "GetPluginFactory gives a factory"))
        {
            probe (*factory, screenshotPath);
            factory->release();
        }
        check (exitDll != nullptr && exitDll(), "ExitDll returns true");
    }
    FreeLibrary (module);

    std::printf ("probe: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

// A bare VST3 host for the Windows module, run under wine: it meets the module as a DAW does,
// through the loader and the raw VST3 interfaces. A GoogleTest program; CTest runs one test case
// per process (tools/windows/CMakeLists.txt).
//
//   nuvlox-win-probe [GoogleTest options] MODULE [SCREENSHOT.png]
//
// MODULE is the DLL inside the bundle (a Windows path; under wine Z: is the build machine's root),
// the build's own or an installed copy. Without arguments NUVLOX_PROBE_MODULE and
// NUVLOX_PROBE_SCREENSHOT name them. Editor.ShowsThePictures opens the editor in a window of its
// own, so it needs a display (wine on an X server), and saves what it shows when given a path.
#include <windows.h>

#include <gtest/gtest.h>

#include "ModuleHeapCounter.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include "BlobStream.h"
#include "DamagedTrailers.h"
#include "KnownTaps.h"
#include "Vst3HostObjects.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <chrono>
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

// What the command line or the environment names.
std::wstring modulePath, screenshotPath;

std::string narrow (const std::wstring& text)
{
    std::string s;
    for (auto c : text)
        s.push_back (c < 128 ? (char) c : '?');
    return s;
}

using Vst3Host::fromUtf16;
using Vst3Host::HostApplication;
using Vst3Host::ParameterChanges;
using Vst3Host::query;

// Objects the probe hands to the module outlive their use by it: reference counts are kept
// honestly but never free anything.
template <typename Interface>
using StackObject = Vst3Host::HostObject<Interface>;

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
    explicit Runner (Vst::IAudioProcessor& p) : processor (p) {}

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


std::array<std::vector<float>, 2> impulse (size_t length)
{
    std::array<std::vector<float>, 2> in { std::vector<float> (length), std::vector<float> (length) };
    in[0][0] = in[1][0] = 1.0f;
    return in;
}

// The impulse response at half aperture: dry 1 at 0 on both sides, the six taps, silence between.
void expectTaps (const std::array<std::vector<float>, 2>& out, const char* when)
{
    for (int side = 0; side < 2; ++side)
    {
        const auto& taps = side == 0 ? leftTaps : rightTaps;
        const auto& y = out[(size_t) side];
        SCOPED_TRACE (std::string (when) + ", " + (side == 0 ? "left" : "right"));

        EXPECT_EQ (y[0], 1.0f) << "dry at 0";
        for (auto t : taps)
            EXPECT_NEAR (y[(size_t) t], tapGainAtHalfAperture, 1.0e-6f) << "tap at " << t;

        float stray = 0.0f;
        int strayAt = -1;
        for (size_t i = 1; i < y.size(); ++i)
            if (std::find (std::begin (taps), std::end (taps), (int) i) == std::end (taps) && std::abs (y[i]) > std::abs (stray))
                stray = y[i], strayAt = (int) i;
        EXPECT_LE (std::abs (stray), 1.0e-6f) << "silent elsewhere: the largest other sample is " << stray << " at " << strayAt;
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

bool writePng (const std::wstring& path, int width, int height, const std::vector<uint32_t>& bgra)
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

    std::ofstream file (std::filesystem::path (path), std::ios::binary);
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

//==============================================================================
// The module, loaded once per run as a host loads it: the loader, InitDll, the factory; ExitDll
// when the run ends.
struct Module
{
    using BoolFn = bool (*)();
    using FactoryFn = IPluginFactory* (PLUGIN_API*) ();

    HMODULE handle = nullptr;
    std::string error; // why there is no handle
    int redirectedHeapCalls = 0;
    BoolFn initDll = nullptr, exitDll = nullptr;
    FactoryFn getFactory = nullptr;
    bool initialised = false;
    IPluginFactory* factory = nullptr;
};
Module loaded;

// Loading problems are the tests' failures, not the environment's: GoogleTest reports a failed
// global set-up as skipped tests.
class ModuleEnvironment final : public testing::Environment
{
public:
    void SetUp() override
    {
        if (modulePath.empty())
        {
            loaded.error = "no module: nuvlox-win-probe [GoogleTest options] MODULE [SCREENSHOT.png], or NUVLOX_PROBE_MODULE";
            return;
        }
        loaded.handle = LoadLibraryW (modulePath.c_str());
        if (loaded.handle == nullptr)
        {
            loaded.error = "cannot load " + narrow (modulePath) + " (error " + std::to_string (GetLastError()) + ")";
            return;
        }
        loaded.redirectedHeapCalls = heap::redirect (loaded.handle);

        loaded.initDll = reinterpret_cast<Module::BoolFn> (reinterpret_cast<void*> (GetProcAddress (loaded.handle, "InitDll")));
        loaded.exitDll = reinterpret_cast<Module::BoolFn> (reinterpret_cast<void*> (GetProcAddress (loaded.handle, "ExitDll")));
        loaded.getFactory = reinterpret_cast<Module::FactoryFn> (reinterpret_cast<void*> (GetProcAddress (loaded.handle, "GetPluginFactory")));
        loaded.initialised = loaded.initDll != nullptr && loaded.initDll();
        if (loaded.initialised && loaded.getFactory != nullptr)
            loaded.factory = loaded.getFactory();
    }

    // Every run ends as a host's does, and ExitDll must agree.
    void TearDown() override
    {
        if (loaded.factory != nullptr)
            loaded.factory->release();
        if (loaded.initialised)
            EXPECT_TRUE (loaded.exitDll != nullptr && loaded.exitDll()) << "ExitDll returns true";
        if (loaded.handle != nullptr)
            FreeLibrary (loaded.handle);
    }
};

TEST (Module, ExportsTheVst3EntryPoints)
{
    ASSERT_NE (loaded.handle, nullptr) << loaded.error;
    EXPECT_NE (loaded.initDll, nullptr) << "InitDll";
    EXPECT_NE (loaded.exitDll, nullptr) << "ExitDll";
    EXPECT_NE (loaded.getFactory, nullptr) << "GetPluginFactory";
}

TEST (Module, InitDllGivesAFactory)
{
    ASSERT_NE (loaded.handle, nullptr) << loaded.error;
    EXPECT_TRUE (loaded.initialised) << "InitDll returns true";
    EXPECT_NE (loaded.factory, nullptr) << "GetPluginFactory gives a factory";
}

// The audio-thread test below counts through these import slots.
TEST (Module, HeapCallsCanBeCounted)
{
    ASSERT_NE (loaded.handle, nullptr) << loaded.error;
    EXPECT_EQ (loaded.redirectedHeapCalls, 4) << "the module's malloc, calloc, realloc and free (msvcrt.dll) redirected";
}

//==============================================================================
class Factory : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (loaded.factory, nullptr) << (loaded.error.empty() ? "the module gave no factory" : loaded.error);
    }
    IPluginFactory& factory() { return *loaded.factory; }
};

TEST_F (Factory, Info)
{
    PFactoryInfo info {};
    ASSERT_EQ (factory().getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, NUVLOX_COMPANY_NAME);
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
}

TEST_F (Factory, Classes)
{
    struct Expected
    {
        const char* category;
        const char* subCategories;
    };
    std::vector<Expected> expected { { "Audio Module Class", "Fx|Delay" }, { "Component Controller Class", "Fx|Delay" } };
    if (! framework7)
        expected.push_back ({ "Plugin Compatibility Class", "" });
    const std::string sdk = framework7 ? "VST 3.7.2" : "VST 3.7.12";

    EXPECT_EQ (factory().countClasses(), (int32) expected.size());

    auto* factory2 = query<IPluginFactory2> (&factory(), IPluginFactory2_iid);
    auto* factory3 = query<IPluginFactory3> (&factory(), IPluginFactory3_iid);
    ASSERT_TRUE (factory2 != nullptr && factory3 != nullptr) << "IPluginFactory2 and 3";

    for (int32 i = 0; i < (int32) expected.size(); ++i)
    {
        SCOPED_TRACE ("class " + std::to_string (i));
        PClassInfo2 c {};
        PClassInfoW w {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &c), kResultOk);
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &w), kResultOk);
        const auto& e = expected[(size_t) i];
        EXPECT_STREQ (c.category, e.category);
        EXPECT_STREQ (c.subCategories, e.subCategories);
        EXPECT_STREQ (c.name, NUVLOX_PRODUCT_NAME);
        EXPECT_STREQ (c.vendor, NUVLOX_COMPANY_NAME);
        EXPECT_STREQ (c.version, NUVLOX_VERSION);
        EXPECT_EQ (std::string (c.sdkVersion), sdk);
        EXPECT_EQ (c.classFlags, 0u);
        EXPECT_EQ (c.cardinality, PClassInfo::kManyInstances);
        EXPECT_EQ (fromUtf16 (w.name), NUVLOX_PRODUCT_NAME);
        EXPECT_EQ (std::memcmp (c.cid + 8, NUVLOX_MANUFACTURER_CODE NUVLOX_PLUGIN_CODE, 8), 0) << "class id ends in the codes";
        EXPECT_EQ (std::memcmp (w.cid, c.cid, 16), 0) << "the same class id in both forms";
    }
    factory3->release();
    factory2->release();
}

TEST_F (Factory, RefusesNullClassInfo)
{
    EXPECT_EQ (factory().getClassInfo (0, nullptr), kInvalidArgument);
}

//==============================================================================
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

// The component and its controller, made, initialised and connected as a host does, and
// terminated when the test ends.
class Instance : public Factory
{
protected:
    void SetUp() override
    {
        Factory::SetUp();
        if (HasFatalFailure())
            return;

        PClassInfo audioClass {};
        ASSERT_EQ (factory().getClassInfo (0, &audioClass), kResultOk);
        factory().createInstance (audioClass.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component));
        ASSERT_NE (component, nullptr) << "component created";
        ASSERT_EQ (component->initialize (&host), kResultOk) << "component initialised";

        TUID controllerId {};
        ASSERT_EQ (component->getControllerClassId (controllerId), kResultOk) << "component names its controller";
        factory().createInstance (controllerId, Vst::IEditController_iid, reinterpret_cast<void**> (&controller));
        ASSERT_NE (controller, nullptr) << "controller created";
        ASSERT_EQ (controller->initialize (&host), kResultOk) << "controller initialised";

        componentPoint = query<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
        controllerPoint = query<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
        ASSERT_TRUE (componentPoint != nullptr && controllerPoint != nullptr) << "both are connection points";
        ASSERT_EQ (componentPoint->connect (controllerPoint), kResultTrue) << "component connected";
        ASSERT_EQ (controllerPoint->connect (componentPoint), kResultTrue) << "controller connected";
        connected = true;
    }

    void TearDown() override
    {
        if (connected)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        if (componentPoint != nullptr)
            componentPoint->release();
        if (controllerPoint != nullptr)
            controllerPoint->release();
        if (controller != nullptr)
        {
            EXPECT_EQ (controller->terminate(), kResultOk) << "controller terminated";
            controller->release();
        }
        if (component != nullptr)
        {
            EXPECT_EQ (component->terminate(), kResultOk) << "component terminated";
            component->release();
        }
    }

    HostApplication host { "nuvlox-win-probe" };
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    bool connected = false;
};

// The fixture's set-up and tear-down are this test: made, connected, terminated.
TEST_F (Instance, ConnectsAndTerminates) {}

TEST_F (Instance, HasVaelAndWet)
{
    EXPECT_NE (findParameter (*controller, "VAEL"), Vst::kNoParamId);
    EXPECT_NE (findParameter (*controller, "WET"), Vst::kNoParamId);
}

// An instance set up for stereo 32-bit processing at the taps' rate, active and processing.
class Processing : public Instance
{
protected:
    void SetUp() override
    {
        Instance::SetUp();
        if (HasFatalFailure())
            return;

        vael = findParameter (*controller, "VAEL");
        ASSERT_NE (vael, Vst::kNoParamId) << "controller: VAEL";
        processor = query<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
        ASSERT_NE (processor, nullptr) << "component is an audio processor";

        Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
        ASSERT_EQ (processor->canProcessSampleSize (Vst::kSample32), kResultTrue) << "32-bit processing";
        ASSERT_EQ (processor->setBusArrangements (&stereo, 1, &stereo, 1), kResultTrue) << "stereo in, stereo out";
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
        ASSERT_EQ (processor->setupProcessing (setup), kResultOk) << "setup " << sampleRate << " Hz, " << blockSize << " samples";
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        ASSERT_EQ (component->setActive (true), kResultOk) << "activated";
        active = true;
        processor->setProcessing (true);
        runner = std::make_unique<Runner> (*processor);
    }

    void TearDown() override
    {
        if (active)
        {
            processor->setProcessing (false);
            EXPECT_EQ (component->setActive (false), kResultOk) << "deactivated";
        }
        if (processor != nullptr)
            processor->release();
        Instance::TearDown();
    }

    Vst::ParamID vael = Vst::kNoParamId;
    Vst::IAudioProcessor* processor = nullptr;
    bool active = false;
    std::unique_ptr<Runner> runner;
};

TEST_F (Processing, ImpulseAtHalfAperture)
{
    runner->changes.set (vael, 0.5);
    expectTaps (runner->run (impulse (8192)), "vael 50");
}

// Blocks on an audio thread of its own, VAEL moving in every one as host automation does; the
// module's heap calls there are counted. JUCE 7.0.5's VST3 client copies each input bus's channel
// map, a vector, in every block; nothing else may allocate.
TEST_F (Processing, AudioThreadHeapCalls)
{
    ASSERT_TRUE (heap::realMalloc != nullptr && heap::realFree != nullptr) << "the module's heap calls cannot be counted";
    runner->changes.set (vael, 0.5);
    runner->run (impulse (8192));

    constexpr int countedBlocks = 1000;
    const long perBlock = framework7 ? 1 : 0;
    heap::countBlocksOnAThread (countedBlocks, [&] (int i)
    {
        runner->changes.set (vael, (double) (i % 101) / 100.0);
        runner->runBlock (i % 7 == 0 ? 64 : blockSize);
    });
    std::printf ("audio thread: %ld allocations, %ld releases in %d blocks with VAEL changing in each\n",
                 heap::allocations.load(), heap::releases.load(), countedBlocks);
    EXPECT_EQ (heap::allocations, countedBlocks * perBlock);
    EXPECT_EQ (heap::releases, countedBlocks * perBlock);
}

// Save at 50, move away to 0, restore: the engine and the controller are back at 50.
TEST_F (Processing, StateRestoresEngineAndController)
{
    runner->setParameter (vael, 0.5, 8192);
    BlobStream saved;
    ASSERT_EQ (component->getState (&saved), kResultOk);
    ASSERT_GT (saved.data().size(), 8u);
    EXPECT_EQ (std::memcmp (saved.data().data(), "VC2!", 4), 0) << "a JUCE state blob";

    runner->setParameter (vael, 0.0, 8192);
    controller->setParamNormalized (vael, 0.0);
    const auto closed = runner->run (impulse (8192));
    EXPECT_EQ (closed[0][(size_t) leftTaps[0]], 0.0f) << "vael 0: left taps silent";
    EXPECT_EQ (closed[1][(size_t) rightTaps[0]], 0.0f) << "vael 0: right taps silent";

    saved.seek (0, IBStream::kIBSeekSet, nullptr);
    EXPECT_EQ (component->setState (&saved), kResultOk) << "state restored into the component";
    // JUCE's edit controller reads the shared processor and answers "not implemented".
    saved.seek (0, IBStream::kIBSeekSet, nullptr);
    controller->setComponentState (&saved);
    EXPECT_NEAR (controller->getParamNormalized (vael), 0.5, 1.0e-6) << "controller: VAEL back at 50";
    expectTaps (runner->run (impulse (8192)), "restored");
}

//==============================================================================
// Damaged trailers behind a good blob, as a damaged project hands them back: the tree's JUCE
// (its UPSTREAM.md) refuses each state as a whole, at once, and leaves the instance as it was.
// The Linux suite's DamagedState cases, here through the Windows DLL.
class DamagedState : public Processing
{
protected:
    void SetUp() override
    {
        if (! NUVLOX_JUCE_IN_TREE)
            GTEST_SKIP() << "JUCE " << NUVLOX_JUCE_VERSION << " is not the copy in third_party/JUCE, "
                            "whose VST3 client is mended for damaged trailers";
        Processing::SetUp();
    }

    static constexpr size_t magicSize = damaged::trailerMagicSize;
    static constexpr Vst::ParamID bypass = 0x62797073; // JUCE's 'byps'

    std::string saved()
    {
        BlobStream out;
        EXPECT_EQ (component->getState (&out), kResultOk);
        return { out.data().begin(), out.data().end() };
    }

    // The module's own blob at VAEL 50 with its trailer cut off.
    std::string blobAtHalfOpen()
    {
        runner->setParameter (vael, 0.5, 8192);
        const auto whole = saved();
        uint64_t treeSize = 0;
        for (int i = 7; i >= 0; --i)
            treeSize = (treeSize << 8) | (uint8_t) whole[whole.size() - magicSize - 8 + (size_t) i];
        return whole.substr (0, whole.size() - magicSize - 8 - (size_t) treeSize - 8);
    }

    void expectRefused (const std::vector<damaged::Case>& cases)
    {
        // Away from every default, and away from what the blob says: VAEL 25 %, bypass on.
        runner->setParameter (vael, 0.25, 8192);
        runner->setParameter (bypass, 1.0, 8192);
        const auto before = saved();
        for (const auto& [name, bytes] : cases)
        {
            SCOPED_TRACE (name);
            BlobStream in (std::vector<char> (bytes.begin(), bytes.end()));
            const auto start = std::chrono::steady_clock::now();
            component->setState (&in);
            EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2)) << "refused at once";
            runner->run (impulse (blockSize));
            EXPECT_EQ (saved(), before) << "the state as it was";
        }
    }
};

TEST_F (DamagedState, TrailerLengthsAndCountsBeyondTheData)
{
    const auto blob = blobAtHalfOpen();
    auto cases = damaged::lengthsBeyondTheData (blob);
    for (auto& c : damaged::countsBeyondTheBytes (blob))
        cases.push_back (std::move (c));
    // A Bypass that is text: JUCE's client read it as a number.
    const std::string textBypass ("JUCEPrivateData\0\x01\x01" "Bypass\0\x01\x03\x05" "1\0\0", 31);
    cases.push_back ({ "a Bypass that is text", blob + damaged::trailerAround (textBypass, textBypass.size()) });
    expectRefused (cases);

    // The same blob with a sound trailer is taken: the cases above differ from it only in what
    // they damage.
    const auto before = saved();
    const auto sound = blob + damaged::trailerAround (damaged::bypassOff, damaged::bypassOff.size());
    BlobStream in (std::vector<char> (sound.begin(), sound.end()));
    EXPECT_EQ (component->setState (&in), kResultOk);
    runner->run (impulse (blockSize));
    EXPECT_NE (saved(), before) << "a sound state restored";
}

TEST_F (DamagedState, PrivateTreeNestedWithoutEnd)
{
    expectRefused (damaged::nestedWithoutEnd (blobAtHalfOpen()));
}

//==============================================================================
// Opens the editor of an active instance at VAEL 50 in a window of our own, lets it paint and keeps
// what the window shows (compare_editor.py holds it against the Linux editor's picture).
using Editor = Processing;

TEST_F (Editor, ShowsThePictures)
{
    runner->setParameter (vael, 0.5, 8192);
    controller->setParamNormalized (vael, 0.5);
    auto* view = controller->createView (Vst::ViewType::kEditor);
    ASSERT_NE (view, nullptr) << "createView (\"editor\") gives a view";
    EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeHWND), kResultTrue) << "HWND views supported";

    ViewRect rect {};
    view->getSize (&rect);
    const int width = rect.getWidth(), height = rect.getHeight();
    EXPECT_EQ (width, 720);
    EXPECT_EQ (height, 480);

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
    if (window == nullptr)
    {
        view->release();
        FAIL() << "no host window (error " << GetLastError() << "): does wine have a display?";
    }
    ShowWindow (window, SW_SHOWNORMAL);

    PlugFrame plugFrame;
    view->setFrame (&plugFrame);
    EXPECT_EQ (view->attached (window, kPlatformTypeHWND), kResultOk) << "attached to the host window";

    HWND child = GetWindow (window, GW_CHILD);
    EXPECT_NE (child, nullptr) << "the view made its child window";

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
    if (! screenshotPath.empty())
    {
        EXPECT_TRUE (writePng (screenshotPath, width, height, pixels)) << "screenshot saved to " << narrow (screenshotPath);
        std::printf ("editor screenshot: %s\n", narrow (screenshotPath).c_str());
    }
    std::printf ("editor: %zu colours\n", colours);
    EXPECT_GE (colours, picturesMinimumColours) << "the editor shows its pictures";

    EXPECT_EQ (view->removed(), kResultOk) << "removed";
    view->setFrame (nullptr);
    view->release();
    DestroyWindow (window);
    pumpMessages (100);
}
} // namespace

int wmain (int argc, wchar_t** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const auto given = [&] (int index, const wchar_t* variable) -> std::wstring
    {
        if (argc > index)
            return argv[index];
        const auto* value = _wgetenv (variable);
        return value != nullptr ? value : L"";
    };
    modulePath = given (1, L"NUVLOX_PROBE_MODULE");
    screenshotPath = given (2, L"NUVLOX_PROBE_SCREENSHOT");
    testing::AddGlobalTestEnvironment (new ModuleEnvironment);
    return RUN_ALL_TESTS();
}

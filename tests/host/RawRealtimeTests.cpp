// The built bundles on a host's audio thread, met as most hosts meet them: the VST3 module through
// the bare VST3 interfaces, with automation arriving as input parameter changes in every block,
// and the LV2 bundle through Debian's lilv, with patch:Set messages on its control port in every
// block. Every allocation and release made on the audio thread is counted, the module's included:
// this program replaces the process's allocator and exports it, and links no JUCE of its own.
//
// The bundles are the ones this build made, or NUVLOX_VST3 and NUVLOX_LV2 from the environment
// (the bundles inside a package, say).
#include "AllocationCounter.h"
#include "BlobStream.h"
#include "LilvHost.h"
#include "LoadedModule.h"
#include "Vst3HostObjects.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using nuvlox::testing::ThreadAllocationCounter;

namespace
{
std::string fromEnvironment (const char* name, const char* otherwise)
{
    const char* value = std::getenv (name);
    return value != nullptr && *value != 0 ? value : otherwise;
}

const std::string vst3Bundle = fromEnvironment ("NUVLOX_VST3", NUVLOX_VST3_BUNDLE);
const std::string lv2Bundle = fromEnvironment ("NUVLOX_LV2", NUVLOX_LV2_BUNDLE);
const std::string lv2Uri = NUVLOX_LV2_URI;

// What the framework's wrappers cost on their own, in allocations per block (each with its
// release) for a block of n samples after one of `previous`. Nothing else may allocate, ours least
// of all, so the counts are exact. JUCE 7.0.5's VST3 client copies each input bus's channel map, a
// vector, on every block before it calls the processor (JUCE 8 reads it in place); its LV2 client
// resizes its buffer keeping the content, which allocates afresh whenever a block is longer than
// the last (mended in the JUCE in this tree).
const bool framework7 = std::string (NUVLOX_JUCE_VERSION).rfind ("7.", 0) == 0;
int vst3FrameworkAllocations (int, int) { return framework7 ? 1 : 0; }
int lv2FrameworkAllocations (int n, int previous) { return framework7 && n > previous ? 1 : 0; }

constexpr double rate = 48000.0;
constexpr int blocks = 4000;

// What one armed run saw, and the first block that did not cost what was expected.
struct Figures
{
    int64_t allocations = 0, releases = 0, expected = 0;
    int firstOddBlock = -1, oddBlockSize = 0;
    int64_t oddBlockAllocations = 0;
    int oddBlockExpected = 0;
    bool finite = true;
    float peak = 0.0f;

    // The first n samples of a block's stereo output.
    void see (const std::vector<float> (&out)[2], int n)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < n; ++s)
            {
                const auto v = out[ch][(size_t) s];
                finite = finite && std::isfinite (v);
                peak = std::max (peak, std::abs (v));
            }
    }
};

// A host's automation for one run, made before the audio thread starts: block sizes (a zero now
// and then, as hosts send to deliver parameter changes alone) and targets in 0..1.
struct Automation
{
    explicit Automation (int maxBlock)
    {
        std::mt19937 random (11);
        for (int i = 0; i < blocks; ++i)
        {
            sizes.push_back (i % 100 == 0 ? 0 : 1 + (int) (random() % (unsigned) maxBlock));
            targets.push_back ((float) (random() % 1001) / 1000.0f);
        }
    }

    static bool wetOn (int block) { return (block / 37) % 2 == 0; }
    static bool wetChanges (int block) { return block % 37 == 0; }
    static bool bypassChanges (int block) { return block % 500 == 250 || block % 500 == 270; }
    static bool bypassOn (int block) { return block % 500 == 250; }

    std::vector<int> sizes;
    std::vector<float> targets;
};

// Runs `blocks` blocks on an audio thread of its own, counting from the first: `block (i)`
// processes one and gives its size, `output` looks at what it wrote, `expected (n, previous)`
// says what a block may cost after one of `previous` samples (the last block that had any). Two
// blocks go first, uncounted: a thread's first calls cost once (the module's thread-local
// storage). Meanwhile the calling thread, the host's interface thread, runs `alongside`.
template <typename Block, typename Output, typename Expected, typename Alongside>
Figures runCounted (Block block, Output output, Expected expected, Alongside alongside)
{
    Figures seen;
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        int previous = 0;
        for (int i = 0; i < 2; ++i)
            if (const int n = block (i); n > 0)
                previous = n;

        ThreadAllocationCounter counter;
        int64_t before = 0;
        for (int i = 0; i < blocks; ++i)
        {
            const int n = block (i);
            const auto now = counter.allocations();
            const int allowed = expected (n, previous);
            seen.expected += allowed;
            if (n > 0)
                previous = n;
            if (now - before != allowed && seen.firstOddBlock < 0)
            {
                seen.firstOddBlock = i;
                seen.oddBlockSize = n;
                seen.oddBlockAllocations = now - before;
                seen.oddBlockExpected = allowed;
            }
            before = now;
            output (n, seen);

            // A device's period: the other threads get their turn, as beside a real callback.
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
        seen.allocations = counter.allocations();
        seen.releases = counter.releases();
        done = true;
    });
    while (! done)
        alongside();
    audio.join();
    return seen;
}

void expectExact (const Figures& seen)
{
    EXPECT_EQ (seen.allocations, seen.expected);
    EXPECT_EQ (seen.releases, seen.expected);
    EXPECT_EQ (seen.firstOddBlock, -1) << "block " << seen.firstOddBlock << " (" << seen.oddBlockSize
                                       << " samples) made " << seen.oddBlockAllocations << " allocations, not "
                                       << seen.oddBlockExpected;
    EXPECT_TRUE (seen.finite);
    EXPECT_GT (seen.peak, 0.0f);
    EXPECT_LT (seen.peak, 8.0f);
}

//==============================================================================
using Vst3Host::fromUtf16;
using Vst3Host::HostApplication;
using Vst3Host::ParameterChanges;
using Vst3Host::query;

// One instance as a DAW sets it up: component and controller created, initialised and connected,
// buses arranged, processing set up and active; all torn down again in reverse.
class BareVst3Instance
{
public:
    BareVst3Instance (IPluginFactory& factory, bool monoInput, int maxBlock)
    {
        PClassInfo audioClass {};
        if (factory.getClassInfo (0, &audioClass) != kResultOk)
            return;
        factory.createInstance (audioClass.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component));
        if (component == nullptr || component->initialize (&host) != kResultOk)
            return;
        TUID controllerId {};
        if (component->getControllerClassId (controllerId) != kResultOk)
            return;
        factory.createInstance (controllerId, Vst::IEditController_iid, reinterpret_cast<void**> (&controller));
        if (controller == nullptr || controller->initialize (&host) != kResultOk)
            return;
        componentPoint = query<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
        controllerPoint = query<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }

        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            if (controller->getParameterInfo (i, info) != kResultOk)
                continue;
            const auto title = fromUtf16 (info.title);
            if (title == "VAEL")
                vael = info.id;
            else if (title == "WET")
                wet = info.id;
            else if ((info.flags & Vst::ParameterInfo::kIsBypass) != 0)
                bypass = info.id;
        }

        processor = query<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
        if (processor == nullptr)
            return;
        Vst::SpeakerArrangement input = monoInput ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
        Vst::SpeakerArrangement output = Vst::SpeakerArr::kStereo;
        if (processor->setBusArrangements (&input, 1, &output, 1) != kResultTrue)
            return;
        inputChannels = monoInput ? 1 : 2;
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, rate };
        if (processor->setupProcessing (setup) != kResultOk)
            return;
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        if (component->setActive (true) != kResultOk)
            return;
        active = true;
        processor->setProcessing (true);
        ready = vael != Vst::kNoParamId && wet != Vst::kNoParamId && bypass != Vst::kNoParamId;
    }

    ~BareVst3Instance()
    {
        if (active)
        {
            processor->setProcessing (false);
            component->setActive (false);
        }
        if (processor != nullptr)
            processor->release();
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (auto* point : { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    BareVst3Instance (const BareVst3Instance&) = delete;
    BareVst3Instance& operator= (const BareVst3Instance&) = delete;

    HostApplication host { "bare host" };
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::ParamID vael = Vst::kNoParamId, wet = Vst::kNoParamId, bypass = Vst::kNoParamId;
    int32 inputChannels = 0;
    bool active = false, ready = false;
};

float testSignal (int block, int sample, int channel)
{
    return (float) ((sample * 7 + block + channel * 3) % 31) / 31.0f - 0.5f;
}
} // namespace

//==============================================================================
// Without this, a clean run below could mean only that the module's allocations never reach
// the counter: the component's getState builds its XML on the heap, inside the module.
TEST (RawVst3Realtime, CounterSeesAllocationsInsideTheModule)
{
    ASSERT_TRUE (ThreadAllocationCounter::isAvailable());
    LoadedModule module (vst3Bundle + "/Contents/x86_64-linux/Nuvlox.so");
    ASSERT_NE (module.getFactory, nullptr) << vst3Bundle << ": " << dlerror();
    auto* factory = module.getFactory();
    ASSERT_NE (factory, nullptr);
    {
        BareVst3Instance instance (*factory, false, 512);
        ASSERT_TRUE (instance.ready);

        // The stream has its room already: what is counted is the module's own.
        std::vector<char> room;
        room.reserve (1 << 20);
        BlobStream stream (std::move (room));

        int64_t allocations = 0;
        tresult result;
        {
            ThreadAllocationCounter counter;
            result = instance.component->getState (&stream);
            allocations = counter.allocations();
        }
        ASSERT_EQ (result, kResultOk);
        EXPECT_GT (stream.data().size(), 8u);
        EXPECT_GT (allocations, 0) << "the module's allocator is not the one this program counts";
    }
    factory->release();
}

// VAEL moves in every block, as a ramp of points, WET and the host's bypass now and then; the
// controller follows on the main thread as a host's interface does.
TEST (RawVst3Realtime, AudioThreadNeverAllocatesUnderAutomationInEveryBlock)
{
    constexpr int maxBlock = 512;
    LoadedModule module (vst3Bundle + "/Contents/x86_64-linux/Nuvlox.so");
    ASSERT_NE (module.getFactory, nullptr) << vst3Bundle << ": " << dlerror();
    auto* factory = module.getFactory();
    ASSERT_NE (factory, nullptr);

    for (bool mono : { false, true })
    {
        SCOPED_TRACE (mono ? "mono input" : "stereo input");
        BareVst3Instance instance (*factory, mono, maxBlock);
        ASSERT_TRUE (instance.ready) << "the instance could not be set up as a host does";

        // Everything the audio thread uses is made here.
        const Automation automation (maxBlock);
        std::vector<float> in[2], out[2];
        for (auto* buffers : { in, out })
            for (int ch = 0; ch < 2; ++ch)
                buffers[ch].assign (maxBlock, 0.0f);
        float* inputs[] = { in[0].data(), in[1].data() };
        float* outputs[] = { out[0].data(), out[1].data() };
        Vst::AudioBusBuffers inBus {}, outBus {};
        inBus.numChannels = instance.inputChannels;
        inBus.channelBuffers32 = inputs;
        outBus.numChannels = 2;
        outBus.channelBuffers32 = outputs;
        ParameterChanges changes;
        std::atomic<float> lastVael { 0.0f };
        double previous = 0.0;

        const auto block = [&] (int i)
        {
            const int index = std::max (i, 0) % blocks;
            const int n = automation.sizes[(size_t) index];
            const double target = automation.targets[(size_t) index];
            changes.clear();
            changes.add (instance.vael, previous, target, 1 + index % 3, n);
            previous = target;
            lastVael.store ((float) target, std::memory_order_relaxed);
            if (Automation::wetChanges (index))
                changes.add (instance.wet, 0.0, Automation::wetOn (index) ? 1.0 : 0.0, 1, n);
            if (Automation::bypassChanges (index))
                changes.add (instance.bypass, 0.0, Automation::bypassOn (index) ? 1.0 : 0.0, 1, n);

            for (int ch = 0; ch < instance.inputChannels; ++ch)
                for (int s = 0; s < n; ++s)
                    in[ch][(size_t) s] = testSignal (i, s, ch);

            auto data = Vst3Host::realtimeBlock (inBus, outBus, n, changes);
            instance.processor->process (data);
            return n;
        };
        const auto output = [&] (int n, Figures& seen) { seen.see (out, n); };

        // The host's interface mirrors the automation into the controller.
        const auto alongside = [&]
        {
            instance.controller->setParamNormalized (instance.vael, lastVael.load (std::memory_order_relaxed));
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        };
        expectExact (runCounted (block, output, vst3FrameworkAllocations, alongside));
    }
    factory->release();
}

//==============================================================================
// vael and wet set by patch:Set and through their control ports in every block, and the host's
// bypass (lv2:enabled) now and then.
TEST (Lv2Realtime, AudioThreadNeverAllocatesUnderParameterChangesInEveryBlock)
{
    Lv2World world (lv2Bundle);
    const auto* plugin = world.plugin (lv2Uri);
    ASSERT_NE (plugin, nullptr) << "no " << lv2Uri << " in " << lv2Bundle;
    Lv2Instance instance (world, plugin, rate);
    ASSERT_TRUE (instance.isValid());

    // Without this, a clean run below could mean only that the library's allocations never reach
    // the counter: saving the state builds its text on the heap, inside the library (the store
    // function here keeps nothing).
    {
        const auto* state = instance.stateInterface();
        ASSERT_NE (state, nullptr);
        const LV2_State_Store_Function store = [] (LV2_State_Handle, uint32_t, const void*, size_t, uint32_t, uint32_t)
        { return LV2_STATE_SUCCESS; };
        ThreadAllocationCounter counter;
        state->save (lilv_instance_get_handle (instance.get()), store, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
        EXPECT_GT (counter.allocations(), 0) << "the library's allocator is not the one this program counts";
    }

    constexpr int maxBlock = (int) Lv2Instance::maxBlock;
    const Automation automation (maxBlock);
    const auto vael = world.map (lv2Uri + ":vael");
    const auto wet = world.map (lv2Uri + ":wet");
    const std::string vaelPort = "vael", wetPort = "wet";
    std::vector<float> in[2], out[2];
    for (auto* buffers : { in, out })
        for (int ch = 0; ch < 2; ++ch)
            buffers[ch].assign (maxBlock, 0.0f);

    const auto block = [&] (int i)
    {
        const int index = std::max (i, 0) % blocks;
        const int n = automation.sizes[(size_t) index];
        // The ports take another value than the patch:Set that follows them in the same block,
        // so each block applies both.
        instance.setControl (vaelPort, 100.0f * automation.targets[(size_t) ((index + 1) % blocks)]);
        instance.setControl (wetPort, Automation::wetOn (index) ? 0.0f : 1.0f);
        instance.setParameter (vael, 100.0f * automation.targets[(size_t) index]);
        instance.setParameter (wet, Automation::wetOn (index) ? 1.0f : 0.0f);
        if (Automation::bypassChanges (index))
            instance.setEnabled (! Automation::bypassOn (index));
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < n; ++s)
                in[ch][(size_t) s] = testSignal (i, s, ch);
        instance.process (in[0].data(), in[1].data(), out[0].data(), out[1].data(), (uint32_t) n);
        return n;
    };
    const auto output = [&] (int n, Figures& seen) { seen.see (out, n); };

    const auto alongside = [] { std::this_thread::sleep_for (std::chrono::milliseconds (2)); };
    expectExact (runCounted (block, output, lv2FrameworkAllocations, alongside));
}

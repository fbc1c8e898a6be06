#pragma once

// The host's side of the VST3 interfaces, for programs that drive the module through them
// directly (the raw real-time tests and the Windows probe). Plain VST3 SDK, no JUCE.

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>

namespace Vst3Host
{
using namespace Steinberg;

inline bool sameIid (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

template <typename Interface>
Interface* query (FUnknown* object, const TUID iid)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}

// A VST3 string as ASCII, which is all the module's names use.
inline std::string fromUtf16 (const char16* text)
{
    std::string s;
    for (; *text != 0; ++text)
        s.push_back (*text < 128 ? (char) *text : '?');
    return s;
}

// Objects handed to the module live as long as the program's run and are reference-counted
// honestly, but never freed by a release.
template <typename Interface>
struct HostObject : public Interface
{
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }
    std::atomic<uint32> refs { 1 };
};

#define NUVLOX_QUERY(InterfaceName)                                                          \
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override \
    {                                                                                        \
        if (Vst3Host::sameIid (iid, Steinberg::FUnknown_iid) || Vst3Host::sameIid (iid, InterfaceName##_iid)) \
        {                                                                                    \
            addRef();                                                                        \
            *obj = this;                                                                     \
            return Steinberg::kResultOk;                                                     \
        }                                                                                    \
        *obj = nullptr;                                                                      \
        return Steinberg::kNoInterface;                                                      \
    }

struct HostApplication final : HostObject<Vst::IHostApplication>
{
    explicit HostApplication (const char* hostName) : name (hostName) {}

    NUVLOX_QUERY (Vst::IHostApplication)

    tresult PLUGIN_API getName (Vst::String128 result) override
    {
        for (int i = 0;; ++i)
            if ((result[i] = (char16) name[i]) == 0)
                break;
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }

    const char* name;
};

// A block's input parameter changes, in fixed storage: a host's audio thread fills it without
// allocating.
struct ParameterChanges final : HostObject<Vst::IParameterChanges>
{
    static constexpr int32 maxPoints = 4; // points a queue holds
    struct Queue final : HostObject<Vst::IParamValueQueue>
    {
        NUVLOX_QUERY (Vst::IParamValueQueue)
        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return count; }
        tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
        {
            if (index < 0 || index >= count)
                return kResultFalse;
            offset = offsets[(size_t) index];
            value = values[(size_t) index];
            return kResultOk;
        }
        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

        Vst::ParamID id = 0;
        int32 count = 0;
        std::array<int32, maxPoints> offsets {};
        std::array<Vst::ParamValue, maxPoints> values {};
    };

    NUVLOX_QUERY (Vst::IParameterChanges)
    int32 PLUGIN_API getParameterCount() override { return used; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < used ? &queues[(size_t) index] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    void clear() { used = 0; }

    // One value from the block's first sample on.
    void set (Vst::ParamID id, double value)
    {
        if (used == (int32) queues.size())
            return;
        auto& queue = queues[(size_t) used++];
        queue.id = id;
        queue.count = 1;
        queue.offsets[0] = 0;
        queue.values[0] = value;
    }

    // A ramp toward `value` over the block, as a host sends automation: `points` points spread
    // over `samples`, the last one at `value`.
    void add (Vst::ParamID id, double from, double value, int points, int samples)
    {
        if (used == (int32) queues.size())
            return;
        points = std::clamp (points, 1, (int) maxPoints);
        auto& queue = queues[(size_t) used++];
        queue.id = id;
        queue.count = points;
        for (int p = 0; p < points; ++p)
        {
            const double t = (double) (p + 1) / points;
            queue.offsets[(size_t) p] = samples > 0 ? std::min (samples - 1, (int) (t * (samples - 1))) : 0;
            queue.values[(size_t) p] = from + (value - from) * t;
        }
    }

    std::array<Queue, 4> queues;
    int32 used = 0;
};

// One realtime block of 32-bit samples, one input and one output bus, as a DAW hands it over.
inline Vst::ProcessData realtimeBlock (Vst::AudioBusBuffers& in, Vst::AudioBusBuffers& out, int32 samples,
                                       Vst::IParameterChanges& changes)
{
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = samples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = &changes;
    return data;
}
} // namespace Vst3Host

// The LV2 library's entry point, in front of JUCE's own (renamed by the build). It screens saved
// state before JUCE's LV2 client decodes it, and prepares the processor again whenever a host
// activates the plug-in: JUCE's LV2 client prepares it only when it is instantiated, so after a
// stop the taps would still play audio from before it, where a VST3 host's activation clears them.
// It also reads the host's maximum block length itself (see readBlockLength) and hands JUCE that
// value in the one form JUCE's LV2 client accepts.
//
// JUCE's LV2 client offers the parameters only as LV2 properties (patch:Set on its atom port).
// Hosts that know only control ports (Audacity) could then neither set them nor play a preset's
// values, so each parameter also has a control input port, numbered after JUCE's last port (the
// Turtle data declares them, see cmake/NuvloxLv2Turtle.cmake). A port's value reaches its
// parameter when it changes, before JUCE's run reads the atom input, so a patch:Set in the same
// block still wins. A restored state is not overwritten by ports the host left as they were: the
// first run after a restore takes the ports' values as they stand and only later changes apply.
//
// The host's handle for an instance is this file's Instance, which holds JUCE's; the plug-in's
// own UI, which JUCE's LV2 client reaches through instance-access, is handed JUCE's handle.
//
// JUCE stores the state as text, a byte count, a dot and the bytes six bits a character, and its
// decoder allocates whatever count the text starts with before reading any further. A damaged
// or hostile project could make a restore allocate gigabytes, or throw std::bad_alloc out of the
// plug-in into the host. A text whose count is more than its characters can carry is damaged:
// the restore then sees no state at all and changes nothing, as with any unusable state.

#include "NuvloxProcessor.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <atomic>
#include <optional>
#include <vector>

extern "C" const LV2_Descriptor* nuvloxJuceLv2Descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* nuvloxJuceLv2UiDescriptor (uint32_t index);

namespace
{
const LV2_Descriptor* juceDescriptor = nullptr;
const LV2_State_Interface* juceState = nullptr;
LV2_Descriptor guardedDescriptor {};
LV2_State_Interface guardedState {};

LV2UI_Descriptor guardedUiDescriptor {};
const LV2UI_Descriptor* juceUiDescriptor = nullptr;

// JUCE's LV2 client numbers its ports: the audio inputs, the audio outputs, then five of its own
// (atom input and output, latency, free-wheeling, enabled). The parameters' ports follow, in the
// parameters' order, as the Turtle data gives them.
constexpr uint32_t juceOwnPorts = 5;

// A parameter's control input port.
struct ParameterPort
{
    juce::RangedAudioParameter* parameter = nullptr;
    bool toggled = false;        // LV2's toggle: above zero is on
    const float* data = nullptr; // where the host keeps the value; null before it connects one
    float seen = 0.0f;           // the value last taken, as the parameter's plain value
};

// What each instance needs of its own: JUCE's instance, the URID of atom:String in its host's map
// (hosts may map differently), the processor with its sample rate, and the parameters' ports.
struct Instance
{
    LV2_Handle juce = nullptr;
    LV2_URID stringType = 0;
    NuvloxProcessor* processor = nullptr;
    double sampleRate = 0.0;
    uint32_t firstParameterPort = 0;
    std::vector<ParameterPort> ports;
    // Set by a state restore, taken by the next run (restore and run are never called at once for
    // one instance, but they may be called from different threads).
    std::atomic<bool> restored { false };
    // Whether a block has run since the last activation.
    std::atomic<bool> running { false };
};

Instance& instanceFor (LV2_Handle handle) { return *static_cast<Instance*> (handle); }

bool countFitsText (const char* text, size_t size)
{
    size_t digits = 0;
    uint64_t count = 0;
    while (digits < size && text[digits] >= '0' && text[digits] <= '9')
    {
        count = count * 10 + (uint64_t) (text[digits] - '0');
        if (++digits > 10)
            return false;
    }
    if (digits == 0 || digits >= size || text[digits] != '.')
        return false;

    size_t characters = 0;
    for (size_t i = digits + 1; i < size && text[i] != 0; ++i)
        ++characters;
    return count * 8 <= (uint64_t) characters * 6;
}

struct ScreenedRetrieve
{
    LV2_State_Retrieve_Function retrieve;
    LV2_State_Handle handle;
    LV2_URID stringType;
};

const void* screenedRetrieve (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    const auto& screen = *static_cast<const ScreenedRetrieve*> (h);
    const void* value = screen.retrieve (screen.handle, key, size, type, flags);
    if (value != nullptr && screen.stringType != 0 && *type == screen.stringType
        && ! countFitsText (static_cast<const char*> (value), *size))
        return nullptr;
    return value;
}

LV2_State_Status restore (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                          uint32_t flags, const LV2_Feature* const* features)
{
    auto& self = instanceFor (instance);
    ScreenedRetrieve screen { retrieve, handle, self.stringType };
    const auto status = juceState->restore (self.juce, screenedRetrieve, &screen, flags, features);
    if (status == LV2_STATE_SUCCESS)
    {
        self.restored = true;
        // Restored between activation and the first block (as Audacity does), the engine starts at
        // the restored values, as it does when the state comes before the activation. Restoring is
        // never called while the instance runs, so the same reset as in activate is safe.
        if (! self.running)
            self.processor->prepareToPlay (self.sampleRate, self.processor->getBlockSize());
    }
    return status;
}

LV2_State_Status save (LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags,
                       const LV2_Feature* const* features)
{
    return juceState->save (instanceFor (instance).juce, store, handle, flags, features);
}

// A block length as the host gives it. LV2 names an option's type and its size separately, and
// hosts differ: Audacity sends its size_t block lengths typed atom:Int with size 8, others send
// atom:Long, or a Float or Double. JUCE's LV2 client takes an option only when its size is that
// of the C type it pairs with the atom type, so it refuses Audacity's instance outright. Here the
// type says which kind of number it is and the size which width (a 4- or 8-byte integer, a float
// or a double); a size too small for its type, or one no number of its kind has, gives no value.
std::optional<int64_t> readBlockLength (const LV2_Options_Option& option, const LV2_URID_Map& map)
{
    if (option.value == nullptr)
        return {};

    const auto is = [&] (const char* type) { return option.type == map.map (map.handle, type); };
    const bool integer = is (LV2_ATOM__Int) || is (LV2_ATOM__Long);
    const bool real = is (LV2_ATOM__Float) || is (LV2_ATOM__Double);
    const uint32_t least = is (LV2_ATOM__Long) || is (LV2_ATOM__Double) ? 8 : 4;
    if ((! integer && ! real) || option.size < least || (option.size != 4 && option.size != 8))
        return {};

    const auto load = [&] (auto value)
    {
        std::memcpy (&value, option.value, sizeof (value));
        return value;
    };
    if (integer)
        return option.size == 4 ? (int64_t) load (int32_t {}) : load (int64_t {});

    const double value = option.size == 4 ? (double) load (float {}) : load (double {});
    if (! std::isfinite (value))
        return {};
    // A maximum of 512.5 frames allows 512; beyond the 64-bit range counts as the most there is.
    return value >= 9.2e18 ? INT64_MAX : value <= -9.2e18 ? INT64_MIN : (int64_t) std::floor (value);
}

// JUCE prepares its buffers for the whole maximum; a host may promise far more than it ever runs
// (Audacity promises 2^20 frames). Beyond this, JUCE is prepared for this many and grows its
// buffer in the rare block that is longer.
constexpr int64_t largestPreparedBlock = 1 << 20;

LV2_Handle instantiateJuce (double rate, const char* bundlePath, const LV2_Feature* const* features)
{
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    size_t optionsFeature = 0, featureCount = 0;
    for (auto* f = features; f != nullptr && *f != nullptr; ++f, ++featureCount)
    {
        if (std::strcmp ((*f)->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*> ((*f)->data);
        else if (std::strcmp ((*f)->URI, LV2_OPTIONS__options) == 0)
        {
            options = static_cast<const LV2_Options_Option*> ((*f)->data);
            optionsFeature = featureCount;
        }
    }
    // JUCE refuses a host without these too.
    if (map == nullptr || map->map == nullptr || options == nullptr)
        return nullptr;

    // The host's options as they are, less any without a value (JUCE stops reading at the first
    // of those), and the maximum block length once, as the atom:Int JUCE reads. The list ends,
    // as LV2 has it, at the option with key 0.
    const LV2_URID maxBlockLength = map->map (map->handle, LV2_BUF_SIZE__maxBlockLength);
    std::optional<int64_t> maximum;
    std::vector<LV2_Options_Option> readable;
    for (auto* o = options; o->key != 0; ++o)
    {
        if (o->key == maxBlockLength)
        {
            if (! maximum)
                maximum = readBlockLength (*o, *map);
        }
        else if (o->value != nullptr)
            readable.push_back (*o);
    }
    if (! maximum || *maximum < 1)
        return nullptr;

    int32_t prepared = (int32_t) std::min (*maximum, largestPreparedBlock);
    readable.push_back ({ LV2_OPTIONS_INSTANCE, 0, maxBlockLength, sizeof (prepared), map->map (map->handle, LV2_ATOM__Int),
                          &prepared });
    readable.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

    LV2_Feature readOptions { LV2_OPTIONS__options, readable.data() };
    std::vector<const LV2_Feature*> readFeatures (features, features + featureCount);
    readFeatures[optionsFeature] = &readOptions;
    readFeatures.push_back (nullptr);
    return juceDescriptor->instantiate (juceDescriptor, rate, bundlePath, readFeatures.data());
}

// JUCE offers two: its state interface, which takes an instance and is wrapped here, and the
// feature its Turtle writer reads, which takes none.
const void* extensionData (const char* uri)
{
    if (juceState != nullptr && std::strcmp (uri, LV2_STATE__interface) == 0)
        return &guardedState;
    return juceDescriptor->extension_data (uri);
}

LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundlePath, const LV2_Feature* const* features)
{
    NuvloxProcessor* processor = nullptr;
    nuvlox::createdProcessorSlot = &processor;
    LV2_Handle juceInstance = nullptr;
    std::unique_ptr<Instance> instance;
    // Nothing may be thrown into a host written in C (an allocation JUCE cannot make, say): the
    // host is told the plug-in could not start.
    try
    {
        juceInstance = instantiateJuce (rate, bundlePath, features);
        if (juceInstance != nullptr && processor != nullptr)
        {
            instance = std::make_unique<Instance>();
            instance->juce = juceInstance;
            instance->processor = processor;
            instance->sampleRate = rate;
            instance->firstParameterPort = (uint32_t) (processor->getTotalNumInputChannels()
                                                       + processor->getTotalNumOutputChannels())
                                         + juceOwnPorts;
            // Before the host sets a port, it holds the default the Turtle data gives it, which
            // JUCE writes from the parameter's own.
            for (auto* p : processor->getParameters())
            {
                ParameterPort port;
                port.parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
                port.toggled = dynamic_cast<juce::AudioParameterBool*> (p) != nullptr;
                if (port.parameter != nullptr)
                    port.seen = port.parameter->convertFrom0to1 (port.parameter->getDefaultValue());
                instance->ports.push_back (port);
            }
        }
    }
    catch (...)
    {
        instance.reset();
    }
    nuvlox::createdProcessorSlot = nullptr;
    if (instance == nullptr)
    {
        if (juceInstance != nullptr)
            juceDescriptor->cleanup (juceInstance);
        return nullptr;
    }

    for (auto* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, LV2_URID__map) == 0 && (*f)->data != nullptr)
        {
            const auto* map = static_cast<const LV2_URID_Map*> ((*f)->data);
            instance->stringType = map->map (map->handle, LV2_ATOM__String);
        }

    return instance.release();
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    auto& self = instanceFor (handle);
    if (port >= self.firstParameterPort && port - self.firstParameterPort < self.ports.size())
        self.ports[port - self.firstParameterPort].data = static_cast<const float*> (data);
    else
        juceDescriptor->connect_port (self.juce, port, data);
}

// A port's new value goes to its parameter as JUCE's LV2 client applies a patch:Set on this
// thread: through setValueNotifyingHost, so the editor and JUCE's own listeners follow (JUCE
// then reports the new value on its atom output, which keeps a host's display of the property
// in step with the port). Values that are not numbers are ignored.
void applyPorts (Instance& self)
{
    const bool restored = self.restored.exchange (false);
    for (auto& port : self.ports)
    {
        if (port.data == nullptr || port.parameter == nullptr)
            continue;
        float value = *port.data;
        if (! std::isfinite (value))
            continue;
        if (port.toggled)
            value = value > 0.0f ? 1.0f : 0.0f;
        if (std::equal_to<float>{} (value, port.seen)) // exactly what the port held last time
            continue;
        port.seen = value;
        if (restored)
            continue;

        const float normalised = port.parameter->convertTo0to1 (value);
        if (! std::equal_to<float>{} (normalised, port.parameter->getValue()))
            port.parameter->setValueNotifyingHost (normalised);
    }
}

// LV2 never runs an instance while it is being activated, as VST3 never processes during a
// prepare: the same full reset is safe here. Ports the host has already set are taken first, so
// that the engine starts at their values instead of ramping to them in the first block; after a
// restore they are left for the first run, where hosts that write them only then have done so.
void activate (LV2_Handle handle)
{
    auto& self = instanceFor (handle);
    if (! self.restored)
        applyPorts (self);
    self.running = false;
    self.processor->prepareToPlay (self.sampleRate, self.processor->getBlockSize());
    if (juceDescriptor->activate != nullptr)
        juceDescriptor->activate (self.juce);
}

void run (LV2_Handle handle, uint32_t sampleCount)
{
    auto& self = instanceFor (handle);
    applyPorts (self);
    self.running.store (true, std::memory_order_relaxed);
    juceDescriptor->run (self.juce, sampleCount);
}

void deactivate (LV2_Handle handle)
{
    if (juceDescriptor->deactivate != nullptr)
        juceDescriptor->deactivate (instanceFor (handle).juce);
}

void cleanup (LV2_Handle handle)
{
    const std::unique_ptr<Instance> self (&instanceFor (handle));
    juceDescriptor->cleanup (self->juce);
}

// JUCE's editor reaches its instance through instance-access, where the host hands over the
// handle it has: this file's, from which the UI is given JUCE's.
LV2UI_Handle instantiateUi (const LV2UI_Descriptor* descriptor, const char* pluginUri, const char* bundlePath,
                            LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                            const LV2_Feature* const* features)
{
    try
    {
        std::vector<LV2_Feature> copies;
        for (auto* f = features; f != nullptr && *f != nullptr; ++f)
            copies.push_back (**f);
        for (auto& f : copies)
            if (std::strcmp (f.URI, LV2_INSTANCE_ACCESS_URI) == 0 && f.data != nullptr)
                f.data = instanceFor (f.data).juce;

        std::vector<const LV2_Feature*> pointers;
        for (auto& f : copies)
            pointers.push_back (&f);
        pointers.push_back (nullptr);
        return juceUiDescriptor->instantiate (descriptor, pluginUri, bundlePath, write, controller, widget,
                                              pointers.data());
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    // Set up once, before any instance exists; JUCE's descriptor and state interface are fixed objects.
    static const LV2_Descriptor* guarded = []() -> const LV2_Descriptor*
    {
        juceDescriptor = nuvloxJuceLv2Descriptor (0);
        if (juceDescriptor == nullptr)
            return nullptr;
        juceState = static_cast<const LV2_State_Interface*> (juceDescriptor->extension_data (LV2_STATE__interface));
        if (juceState != nullptr)
        {
            guardedState = *juceState;
            guardedState.save = save;
            guardedState.restore = restore;
        }
        guardedDescriptor = *juceDescriptor;
        guardedDescriptor.instantiate = instantiate;
        guardedDescriptor.connect_port = connectPort;
        guardedDescriptor.activate = activate;
        guardedDescriptor.run = run;
        guardedDescriptor.deactivate = deactivate;
        guardedDescriptor.cleanup = cleanup;
        guardedDescriptor.extension_data = extensionData;
        return &guardedDescriptor;
    }();
    return index == 0 ? guarded : nullptr;
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    static const LV2UI_Descriptor* guarded = []() -> const LV2UI_Descriptor*
    {
        juceUiDescriptor = nuvloxJuceLv2UiDescriptor (0);
        if (juceUiDescriptor == nullptr)
            return nullptr;
        guardedUiDescriptor = *juceUiDescriptor;
        guardedUiDescriptor.instantiate = instantiateUi;
        return &guardedUiDescriptor;
    }();
    return index == 0 ? guarded : nullptr;
}

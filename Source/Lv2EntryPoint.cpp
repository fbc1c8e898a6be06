// The LV2 library's entry point, in front of JUCE's own (renamed by the build). It screens saved
// state before JUCE's LV2 client decodes it, and prepares the processor again whenever a host
// activates the plug-in: JUCE's LV2 client prepares it only when it is instantiated, so after a
// stop the taps would still play audio from before it, where a VST3 host's activation clears them.
//
// JUCE stores the state as text, a byte count, a dot and the bytes six bits a character, and its
// decoder allocates whatever count the text starts with before reading any further. A damaged
// or hostile project could make a restore allocate gigabytes, or throw std::bad_alloc out of the
// plug-in into the host. A text whose count is more than its characters can carry is damaged:
// the restore then sees no state at all and changes nothing, as with any unusable state.

#include "NuvloxProcessor.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

extern "C" const LV2_Descriptor* nuvloxJuceLv2Descriptor (uint32_t index);

namespace
{
const LV2_Descriptor* juceDescriptor = nullptr;
const LV2_State_Interface* juceState = nullptr;
LV2_Descriptor guardedDescriptor {};
LV2_State_Interface guardedState {};

// What each instance needs of its own: the URID of atom:String in its host's map (hosts may map
// differently), and the processor with its sample rate.
struct Instance
{
    LV2_URID stringType = 0;
    NuvloxProcessor* processor = nullptr;
    double sampleRate = 0.0;
};
std::mutex instancesLock;
std::map<LV2_Handle, Instance> instances;

Instance instanceFor (LV2_Handle handle)
{
    const std::lock_guard<std::mutex> lock (instancesLock);
    const auto it = instances.find (handle);
    return it != instances.end() ? it->second : Instance {};
}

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
    ScreenedRetrieve screen { retrieve, handle, instanceFor (instance).stringType };
    return juceState->restore (instance, screenedRetrieve, &screen, flags, features);
}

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
    LV2_Handle instance = juceDescriptor->instantiate (juceDescriptor, rate, bundlePath, features);
    nuvlox::createdProcessorSlot = nullptr;
    if (instance == nullptr)
        return nullptr;

    LV2_URID stringType = 0;
    for (auto* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, LV2_URID__map) == 0 && (*f)->data != nullptr)
        {
            const auto* map = static_cast<const LV2_URID_Map*> ((*f)->data);
            stringType = map->map (map->handle, LV2_ATOM__String);
        }

    const std::lock_guard<std::mutex> lock (instancesLock);
    instances[instance] = { stringType, processor, rate };
    return instance;
}

// LV2 never runs an instance while it is being activated, as VST3 never processes during a
// prepare: the same full reset is safe here.
void activate (LV2_Handle handle)
{
    const auto instance = instanceFor (handle);
    if (instance.processor != nullptr)
        instance.processor->prepareToPlay (instance.sampleRate, instance.processor->getBlockSize());
    if (juceDescriptor->activate != nullptr)
        juceDescriptor->activate (handle);
}

void cleanup (LV2_Handle instance)
{
    {
        const std::lock_guard<std::mutex> lock (instancesLock);
        instances.erase (instance);
    }
    juceDescriptor->cleanup (instance);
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
            guardedState.restore = restore;
        }
        guardedDescriptor = *juceDescriptor;
        guardedDescriptor.instantiate = instantiate;
        guardedDescriptor.cleanup = cleanup;
        guardedDescriptor.activate = activate;
        guardedDescriptor.extension_data = extensionData;
        return &guardedDescriptor;
    }();
    return index == 0 ? guarded : nullptr;
}

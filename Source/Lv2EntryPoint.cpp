// The LV2 library's entry point, in front of JUCE's own (renamed by the build). It screens saved
// state before JUCE's LV2 client decodes it, and prepares the processor again whenever a host
// activates the plug-in: JUCE's LV2 client prepares it only when it is instantiated, so after a
// stop the taps would still play audio from before it, where a VST3 host's activation clears them.
// It also reads the host's maximum block length itself (see readBlockLength) and hands JUCE that
// value in the one form JUCE's LV2 client accepts.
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
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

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
    LV2_Handle instance = nullptr;
    // Nothing may be thrown into a host written in C (an allocation JUCE cannot make, say): the
    // host is told the plug-in could not start.
    try
    {
        instance = instantiateJuce (rate, bundlePath, features);
    }
    catch (...)
    {
        instance = nullptr;
    }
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

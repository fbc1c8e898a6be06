// Arbitrary bytes as the state a host hands back to the built module: through the component's
// setState, with JUCE's VST3 wrapper handling its trailer in front of our hook, then saved and restored
// again through the same path, which must give the same bytes.
#include "BlobStream.h"
#include "LoadedModule.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Steinberg;

namespace
{
LoadedModule* module = nullptr;
IPluginFactory* factory = nullptr;
char audioModuleClass[16] {};

// JUCE's VST3 wrapper trusts its own trailer: a length beyond what precedes it sends it
// reading before the start of the data, and the counts in the private tree it then reads are taken
// as they come (a count of 2^31 properties keeps it looping for minutes). Both happen before our
// hook runs and are shown by disabled host tests. So a trailer must be one JUCE writes
// itself, bypass on or off; everything before it is arbitrary.
const std::string privateTrees[] = {
    std::string ("JUCEPrivateData\0\x01\x01" "Bypass\0\x01\x01\x03\0", 29),
    std::string ("JUCEPrivateData\0\x01\x01" "Bypass\0\x01\x01\x02\0", 29),
};
constexpr size_t magicSize = 15;

bool endsWithTrailerMagic (const uint8_t* data, size_t size)
{
    return size >= magicSize && std::memcmp (data + size - magicSize, "JUCEPrivateData", magicSize) == 0;
}

bool trailerIsTheFrameworks (const uint8_t* data, size_t size)
{
    if (size < 16 + magicSize)
        return false;

    uint64_t length = 0;
    std::memcpy (&length, data + size - magicSize - 8, 8);
    if (length > size - magicSize - 16)
        return false;

    const std::string tree (reinterpret_cast<const char*> (data) + size - magicSize - 8 - length, (size_t) length);
    return tree == privateTrees[0] || tree == privateTrees[1];
}

std::vector<char> state (Vst::IComponent& component)
{
    BlobStream out;
    if (component.getState (&out) != kResultOk)
        std::abort();
    return out.data();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    module = new LoadedModule (NUVLOX_FUZZ_MODULE);
    if (! module->entered || module->getFactory == nullptr || (factory = module->getFactory()) == nullptr)
        std::abort();

    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info {};
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            std::memcpy (audioModuleClass, info.cid, sizeof (audioModuleClass));
    }

    // The trees above are what this JUCE writes.
    Vst::IComponent* component = nullptr;
    if (factory->createInstance (audioModuleClass, Vst::IComponent_iid, reinterpret_cast<void**> (&component)) != kResultOk
        || component->initialize (nullptr) != kResultOk)
        std::abort();
    const auto fresh = state (*component);
    if (! trailerIsTheFrameworks (reinterpret_cast<const uint8_t*> (fresh.data()), fresh.size()))
        std::abort();
    component->terminate();
    component->release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (endsWithTrailerMagic (data, size) && ! trailerIsTheFrameworks (data, size))
        return -1; // not added to the corpus
    Vst::IComponent* component = nullptr;
    if (factory->createInstance (audioModuleClass, Vst::IComponent_iid, reinterpret_cast<void**> (&component)) != kResultOk
        || component->initialize (nullptr) != kResultOk)
        std::abort();

    BlobStream in (std::vector<char> (data, data + size));
    component->setState (&in);

    const auto saved = state (*component);
    BlobStream again (saved);
    component->setState (&again);
    if (state (*component) != saved)
        std::abort();

    component->terminate();
    component->release();
    return 0;
}

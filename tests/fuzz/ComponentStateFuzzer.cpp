// Arbitrary bytes as the state a host hands back to the built module: through the component's
// setState, with the framework's trailer handling in front of our hook, then saved and restored
// again through the same path, which must give the same bytes.
#include "BlobStream.h"
#include "LoadedModule.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Steinberg;

namespace
{
LoadedModule* module = nullptr;
IPluginFactory* factory = nullptr;
char audioModuleClass[16] {};

// The framework's client trusts the length in its own trailer: a length beyond what precedes it
// sends it reading before the start of the data, whatever the plug-in does (shown by a disabled
// host test). Such inputs are left out so that the run can look for everything else.
bool trailerReachesBeforeTheData (const uint8_t* data, size_t size)
{
    constexpr size_t magicSize = 15;
    if (size < magicSize + 8 || std::memcmp (data + size - magicSize, "JUCEPrivateData", magicSize) != 0)
        return false;

    uint64_t length = 0;
    std::memcpy (&length, data + size - magicSize - 8, 8);
    return length > size - magicSize - 8;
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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (trailerReachesBeforeTheData (data, size))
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

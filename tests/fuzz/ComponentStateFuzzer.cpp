// Arbitrary bytes as the state a host hands back to the built module: through the component's
// setState, with JUCE's VST3 wrapper handling its trailer (arbitrary too) in front of our hook, then
// saved and restored again through the same path, which must give the same bytes.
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
Vst::IComponent* component = nullptr;
std::vector<char> freshState;

std::vector<char> state (Vst::IComponent& c)
{
    BlobStream out;
    if (c.getState (&out) != kResultOk)
        std::abort();
    return out.data();
}

void setState (Vst::IComponent& c, const std::vector<char>& bytes)
{
    BlobStream in (bytes);
    c.setState (&in);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    module = new LoadedModule (NUVLOX_FUZZ_MODULE);
    if (! module->entered || module->getFactory == nullptr || (factory = module->getFactory()) == nullptr)
        std::abort();

    char audioModuleClass[16] {};
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info {};
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            std::memcpy (audioModuleClass, info.cid, sizeof (audioModuleClass));
    }

    // One instance for the whole run: building one per input cost most of each run's time.
    // Never released: libFuzzer leaves through exit().
    if (factory->createInstance (audioModuleClass, Vst::IComponent_iid, reinterpret_cast<void**> (&component)) != kResultOk
        || component->initialize (nullptr) != kResultOk)
        std::abort();
    freshState = state (*component);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Each input meets the instance as new: the state it was created with, restored first,
    // replaces the whole tree, both parameters and the bypass.
    setState (*component, freshState);

    setState (*component, std::vector<char> (data, data + size));

    const auto saved = state (*component);
    setState (*component, saved);
    if (state (*component) != saved)
        std::abort();
    return 0;
}

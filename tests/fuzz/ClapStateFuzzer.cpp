// Arbitrary bytes as the state a CLAP host hands back to the built Nuvlox.clap: through
// clap.state's load, in reads of a length that follows from the input's (hosts' streams are
// often short-winded), then saved and restored again, which must give the same bytes. The
// inputs are states as they are, so the other fuzzers' seeds serve here too.
#include "ClapHost.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
ClapModule* module = nullptr;
ClapInstance* instance = nullptr;
std::vector<uint8_t> freshState;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // One instance for the whole run, active as in a session; never released: libFuzzer leaves
    // through exit().
    module = new ClapModule (NUVLOX_FUZZ_MODULE);
    instance = new ClapInstance (*module, NUVLOX_CLAP_ID);
    if (! instance->isValid() || ! instance->activate (48000.0))
        std::abort();
    auto saved = instance->saveState();
    if (! saved)
        std::abort();
    freshState = *saved;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Each input meets the instance as new.
    if (! instance->loadState (freshState))
        std::abort();

    const uint32_t chunk = size % 3 == 0 ? (1u << 20) : 1u + (uint32_t) (size % 13);
    instance->loadState (std::vector<uint8_t> (data, data + size), chunk);

    const auto saved = instance->saveState (chunk);
    if (! saved || ! instance->loadState (*saved, chunk) || instance->saveState() != saved)
        std::abort();
    return 0;
}

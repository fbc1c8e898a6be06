// Arbitrary bytes as a saved state, straight into the processor's restore hook. Whatever they
// are, the parameters end in range, and what is then saved restores to the same values and the
// same bytes.
#include "NuvloxProcessor.h"
#include "SavedState.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
bool inRange (NuvloxProcessor& processor)
{
    const auto vael = processor.parameters.getRawParameterValue ("vael")->load();
    const auto wet = processor.parameters.getRawParameterValue ("wet")->load();
    return vael >= 0.0f && vael <= 100.0f && (wet == 0.0f || wet == 1.0f);
}
} // namespace

// libFuzzer's entry points.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
// Two processors for the whole run: building them per input cost most of each run's time. Never
// deleted: libFuzzer leaves through exit().
NuvloxProcessor* processor = nullptr;
NuvloxProcessor* other = nullptr;
juce::MemoryBlock freshState;

// The state a processor was created with, restored, replaces its whole tree and both values:
// each input meets the processors as new.
void renew (NuvloxProcessor& p) { p.setStateInformation (freshState.getData(), (int) freshState.getSize()); }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never shut down: libFuzzer leaves through exit(), after JUCE's own statics.
    juce::initialiseJuce_GUI();
    processor = new NuvloxProcessor();
    other = new NuvloxProcessor();
    freshState = save (*processor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    renew (*processor);
    processor->setStateInformation (data, (int) size);
    if (! inRange (*processor))
        std::abort();

    const auto saved = save (*processor);
    renew (*other);
    other->setStateInformation (saved.getData(), (int) saved.getSize());
    if (save (*other) != saved
        || other->parameters.getRawParameterValue ("vael")->load() != processor->parameters.getRawParameterValue ("vael")->load()
        || other->parameters.getRawParameterValue ("wet")->load() != processor->parameters.getRawParameterValue ("wet")->load())
        std::abort();

    return 0;
}

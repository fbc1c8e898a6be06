// The Windows CLAP module as a Windows host meets it, run under wine: loaded with LoadLibrary
// through the bare CLAP host of the Linux tests, its descriptor and parameters read, an impulse
// processed at vael 70 with wet on, the state saved and restored into a fresh instance, and a
// reset. Prints one line per check; exit status 0 when every check passed.
//
//   nuvlox-clap-win-probe Z:\path\to\Nuvlox.clap
#include "ClapHost.h"
#include "ModuleHeapCounter.h"
#include "KnownTaps.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Counts the checks that failed; main turns it into the exit status on its last line. The early
// returns give 1 directly and print no total.
int failures = 0;

// Records the result and carries on, so one run reports as many failures as it can. Where the next
// step cannot work without the condition, main tests it again and returns.
void check (bool ok, const std::string& what)
{
    std::printf ("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    failures += ok ? 0 : 1;
}

bool within (float a, float b) { return std::abs (a - b) <= 1e-6f; }
} // namespace

int main (int argc, char** argv)
{
    // Status 2 tells a wrong call apart from a failed check, which gives 1.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: nuvlox-clap-win-probe PATH-TO-Nuvlox.clap\n");
        return 2;
    }
    ClapModule module (argv[1]);
    check (module.factory() != nullptr, "the module loads and gives its plug-in factory " + module.error());
    if (module.factory() == nullptr)
        return 1;

    const auto* factory = module.factory();
    // The descriptor stays null unless the count is exactly 1. The check below tests for null
    // first, because building a std::string from a null pointer is undefined.
    const auto* descriptor = factory->get_plugin_count (factory) == 1 ? factory->get_plugin_descriptor (factory, 0) : nullptr;
    check (descriptor != nullptr && std::string (descriptor->id) == NUVLOX_CLAP_ID
               && std::string (descriptor->name) == NUVLOX_PRODUCT_NAME && std::string (descriptor->vendor) == NUVLOX_COMPANY_NAME
               && std::string (descriptor->version) == NUVLOX_VERSION,
           "one plug-in, described as " NUVLOX_CLAP_ID " " NUVLOX_PRODUCT_NAME " " NUVLOX_VERSION " by " NUVLOX_COMPANY_NAME);

    constexpr double rate = knownTaps::sampleRate;
    auto instance = std::make_unique<ClapInstance> (module, NUVLOX_CLAP_ID);
    check (instance->isValid(), "an instance is created and initialised");
    if (! instance->isValid())
        return 1;
    const auto infos = instance->paramInfos();
    check (infos.size() == 2 && std::string (infos[0].name) == "VAEL" && infos[0].max_value == 100.0
               && std::string (infos[1].name) == "WET" && (infos[1].flags & CLAP_PARAM_IS_STEPPED) != 0,
           "two parameters: VAEL 0 to 100 and the switch WET");
    if (infos.size() != 2)
        return 1;
    const auto vael = infos[0].id, wet = infos[1].id;

    // Both values must be in force from the first sample: the check below expects full tap level,
    // and any dry signal at sample 0 would count as stray.
    instance->queue ({ 0, vael, 70.0 });
    instance->queue ({ 0, wet, 1.0 });
    instance->flush();
    check (instance->activate (rate), "activates at 44.1 kHz");

    // 64 samples past the right side's third tap, so that tap lies inside the buffers and
    // something after it is examined too.
    const size_t frames = (size_t) knownTaps::right[2] + 64;
    std::vector<float> in (frames, 0.0f), left (frames), right (frames);
    in[0] = 1.0f;
    instance->processAll (in.data(), in.data(), left.data(), right.data(), (uint32_t) frames);
    // The aperture enters squared: vael 70 is 0.7, and 0.7 * 0.7 gives 0.49 of full scale.
    const float tap = 0.7f * 0.7f * knownTaps::fullScale;
    int stray = 0, taps = 0;
    for (size_t i = 0; i < frames; ++i)
    {
        const bool leftTap = i == (size_t) knownTaps::left[0] || i == (size_t) knownTaps::left[1] || i == (size_t) knownTaps::left[2];
        const bool rightTap = i == (size_t) knownTaps::right[0] || i == (size_t) knownTaps::right[1] || i == (size_t) knownTaps::right[2];
        // A tap at the wrong level is not stray, it is just not counted: one such tap would read
        // as 5 taps and 0 stray samples. Taps have a tolerance, while every other sample must be
        // exactly zero.
        taps += (leftTap && within (left[i], tap)) + (rightTap && within (right[i], tap));
        stray += (! leftTap && left[i] != 0.0f) + (! rightTap && right[i] != 0.0f);
    }
    check (taps == 6 && stray == 0, "an impulse at vael 70, wet on gives the six taps and nothing else ("
                                        + std::to_string (taps) + " taps, " + std::to_string (stray) + " stray samples)");

    const auto saved = instance->saveState();
    // The size test comes first, since the comparison reads four bytes and back() needs a
    // non-empty blob.
    check (saved && saved->size() > 9 && std::string (saved->begin(), saved->begin() + 4) == "VC2!" && saved->back() == 0,
           "the state saves as the plug-in's own blob");
    // The second argument of loadState limits each read to 7 bytes, so a blob of more than 9 needs
    // at least two reads and the module has to put the pieces together.
    ClapInstance fresh (module, NUVLOX_CLAP_ID);
    const bool loaded = saved && fresh.loadState (*saved, 7);
    check (loaded && fresh.paramValue (vael) == 70.0 && fresh.paramValue (wet) == 1.0 && fresh.saveState() == saved,
           "restored into a fresh instance it gives the same values and saves the same bytes");

    std::vector<float> silence (frames, 0.0f);
    in.assign (frames, 0.0f);
    in[0] = 1.0f;
    // 256 samples are too few to reach the first tap, so the impulse is still waiting in the line
    // when reset comes. The silent run that follows spans all the tap positions and would let it
    // sound.
    instance->process (in.data(), in.data(), left.data(), right.data(), 256);
    instance->reset();
    instance->processAll (silence.data(), silence.data(), left.data(), right.data(), (uint32_t) frames);
    bool silent = true;
    for (size_t i = 0; i < frames; ++i)
        silent = silent && left[i] == 0.0f && right[i] == 0.0f;
    check (silent, "reset clears the delay line");

    // Blocks on an audio thread of its own, VAEL moving in every one as host automation does: the
    // module makes no heap calls there (its C runtime's allocator imports are counted, on that
    // thread only).
    check (heap::redirect (GetModuleHandleA ("Nuvlox.clap")) == 4, "the module's malloc, calloc, realloc and free can be counted");
    constexpr int countedBlocks = 1000;
    heap::countBlocksOnAThread (countedBlocks, [&] (int i)
    {
        // Runs through 0 to 100 and wraps: block 100 sets 100 and block 101 sets 0, so slow steps
        // and a full-range jump both occur.
        instance->queue ({ 0, vael, (double) (i % 101) });
        // Blocks 0, 7, 14 and so on have 64 frames and the others 256, so the block size changes
        // during the run as well.
        instance->process (in.data(), in.data(), left.data(), right.data(), i % 7 == 0 ? 64 : 256);
    });
    // Counts of zero prove nothing if the counter was never in place, hence the test of realMalloc
    // beside them.
    check (heap::realMalloc != nullptr && heap::allocations == 0 && heap::releases == 0,
           "no heap calls on the audio thread in " + std::to_string (countedBlocks) + " blocks with VAEL changing in each ("
               + std::to_string (heap::allocations.load()) + " allocations, " + std::to_string (heap::releases.load()) + " releases)");

    // This resets the unique_ptr and so destroys the instance, unlike instance->reset() above,
    // which resets the plug-in. It happens before the total is printed; fresh follows at the end
    // of main, ahead of the module it was declared after.
    instance.reset();
    std::printf ("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}

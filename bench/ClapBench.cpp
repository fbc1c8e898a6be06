// The CLAP form's cost per stereo frame through the bare CLAP host of the CLAP tests, and the VST3
// form's through the bare VST3 interfaces, measured alike: the built plug-in files, 48 kHz,
// vael 50 and wet on. *At rest* the parameters stay put; *events* sends a vael change inside every
// block (a CLAP parameter value event, a VST3 parameter change point), so the tap-gain ramp runs
// all the time.
#include "ClapHost.h"
#include "LoadedModule.h"
#include "Vst3HostObjects.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr double rate = 48000.0;

void setRate (benchmark::State& state, int64_t block)
{
    state.SetItemsProcessed ((int64_t) state.iterations() * block);
    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * (double) block,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void clapRun (benchmark::State& state, bool events)
{
    const auto block = (uint32_t) state.range (0);
    ClapModule module (NUVLOX_CLAP_BUNDLE);
    ClapInstance instance (module, NUVLOX_CLAP_ID);
    const auto vael = instance.isValid() ? instance.paramId ("VAEL") : std::nullopt;
    const auto wet = instance.isValid() ? instance.paramId ("WET") : std::nullopt;
    if (! vael || ! wet)
    {
        state.SkipWithError ("the CLAP plug-in does not load");
        return;
    }
    instance.queue ({ 0, *vael, 50.0 });
    instance.queue ({ 0, *wet, 1.0 });
    instance.flush();
    instance.activate (rate);

    std::vector<float> left (block, 0.25f), right (block, -0.25f), outLeft (block), outRight (block);
    int64_t count = 0;
    for (auto _ : state)
    {
        if (events)
            instance.queue ({ block / 2, *vael, (++count % 2) == 0 ? 50.0 : 60.0 });
        instance.process (left.data(), right.data(), outLeft.data(), outRight.data(), block);
        benchmark::DoNotOptimize (outLeft.data());
    }
    setRate (state, block);
}

using namespace Steinberg;

// The VST3 module as a bare host drives it: the component alone, buses set, active, processing.
void vst3Run (benchmark::State& state, bool changes)
{
    const auto block = (int32) state.range (0);
    LoadedModule module (std::string (NUVLOX_VST3_BUNDLE) + "/Contents/x86_64-linux/Nuvlox.so");
    auto* factory = module.getFactory != nullptr ? module.getFactory() : nullptr;
    PClassInfo audioClass {};
    Vst::IComponent* component = nullptr;
    if (factory == nullptr || factory->getClassInfo (0, &audioClass) != kResultOk
        || factory->createInstance (audioClass.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component)) != kResultOk)
    {
        state.SkipWithError ("the VST3 module does not load");
        return;
    }
    Vst3Host::HostApplication host { "bench" };
    component->initialize (&host);
    auto* processor = Vst3Host::query<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo, output = Vst::SpeakerArr::kStereo;
    processor->setBusArrangements (&stereo, 1, &output, 1);
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, block, rate };
    processor->setupProcessing (setup);
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    component->setActive (true);
    processor->setProcessing (true);

    // The parameters' ids as JUCE's VST3 client gives them: the string hash, top bit cleared.
    auto idOf = [] (const char* text)
    {
        uint32 hash = 0;
        for (const char* c = text; *c != 0; ++c)
            hash = hash * 31 + (uint32) (unsigned char) *c;
        return (Vst::ParamID) (hash & 0x7fffffffu);
    };
    const auto vael = idOf ("vael"), wet = idOf ("wet");

    std::vector<float> left (block, 0.25f), right (block, -0.25f), outLeft (block), outRight (block);
    float* inputs[] = { left.data(), right.data() };
    float* outputs[] = { outLeft.data(), outRight.data() };
    Vst::AudioBusBuffers inBus {}, outBus {};
    inBus.numChannels = 2;
    inBus.channelBuffers32 = inputs;
    outBus.numChannels = 2;
    outBus.channelBuffers32 = outputs;
    Vst3Host::ParameterChanges parameterChanges;
    parameterChanges.add (vael, 0.0, 0.5, 1, block);
    parameterChanges.add (wet, 0.0, 1.0, 1, block);
    auto first = Vst3Host::realtimeBlock (inBus, outBus, block, parameterChanges);
    processor->process (first);

    int64_t count = 0;
    for (auto _ : state)
    {
        parameterChanges.clear();
        if (changes)
            parameterChanges.add (vael, 0.0, (++count % 2) == 0 ? 0.5 : 0.6, 1, block);
        auto data = Vst3Host::realtimeBlock (inBus, outBus, block, parameterChanges);
        processor->process (data);
        benchmark::DoNotOptimize (outLeft.data());
    }
    setRate (state, block);

    processor->setProcessing (false);
    component->setActive (false);
    processor->release();
    component->terminate();
    component->release();
    factory->release();
}
} // namespace

BENCHMARK_CAPTURE (clapRun, at_rest, false)->Name ("clap/at_rest")->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK_CAPTURE (clapRun, events, true)->Name ("clap/events")->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK_CAPTURE (vst3Run, at_rest, false)->Name ("vst3/at_rest")->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK_CAPTURE (vst3Run, changes, true)->Name ("vst3/changes")->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK_MAIN();

// How long one paint of the aperture control takes at its usual size, with the software renderer,
// closed, half open and fully open.
#include "NuvloxProcessor.h"
#include "VaelControl.h"

#include <benchmark/benchmark.h>

#include <memory>

static void paintVaelControl (benchmark::State& state)
{
    NuvloxProcessor processor;
    auto& vael = *processor.parameters.getParameter ("vael");
    vael.setValueNotifyingHost ((float) state.range (0) / 100.0f);

    VaelControl control (vael);
    control.setSize (510, 255);

    juce::Image image (juce::Image::ARGB, control.getWidth(), control.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);

    for (auto _ : state)
    {
        control.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (255, 139));
    }
}
BENCHMARK (paintVaelControl)->ArgName ("vael%")->Arg (0)->Arg (50)->Arg (100)->Unit (benchmark::kMicrosecond);

// The first paint of a new control, which also stretches the eye it keeps for later paints.
static void firstPaintVaelControl (benchmark::State& state)
{
    NuvloxProcessor processor;
    auto& vael = *processor.parameters.getParameter ("vael");
    vael.setValueNotifyingHost (0.5f);

    juce::Image image (juce::Image::ARGB, 510, 255, true, juce::SoftwareImageType());
    juce::Graphics g (image);

    std::unique_ptr<VaelControl> control;
    for (auto _ : state)
    {
        state.PauseTiming();
        control.reset();
        control = std::make_unique<VaelControl> (vael);
        control->setSize (510, 255);
        state.ResumeTiming();

        control->paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (255, 139));
    }
}
BENCHMARK (firstPaintVaelControl)->Unit (benchmark::kMicrosecond);

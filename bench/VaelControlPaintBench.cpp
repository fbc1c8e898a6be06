// How long one paint of the aperture control takes at its usual size, with the software renderer,
// closed, half open and fully open.
#include "NuvloxProcessor.h"
#include "VaelControl.h"

#include <benchmark/benchmark.h>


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

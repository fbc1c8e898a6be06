// How long one paint of the aperture control takes with the software renderer, closed, half open
// and fully open: at its usual size on its own, at its place in the editor at the display scales
// hosts use, and the first paint of a new control, which also makes the eye it keeps.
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

// The control at (105, 140) of the 720 x 480 editor, painted as the editor paints a child, on a
// window of scale percent / 100 device pixels per pixel; vael 50.
static void paintVaelControlInTheEditor (benchmark::State& state)
{
    NuvloxProcessor processor;
    auto& vael = *processor.parameters.getParameter ("vael");
    vael.setValueNotifyingHost (0.5f);

    VaelControl control (vael);
    control.setBounds (105, 140, 510, 255);

    const auto scale = (float) state.range (0) / 100.0f;
    juce::Image image (juce::Image::RGB, juce::roundToInt (720.0f * scale), juce::roundToInt (480.0f * scale), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setOrigin (control.getPosition());
    g.reduceClipRegion (control.getLocalBounds());

    for (auto _ : state)
    {
        control.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (300, 300));
    }
}
BENCHMARK (paintVaelControlInTheEditor)->ArgName ("scale%")->Arg (100)->Arg (125)->Arg (200)->Unit (benchmark::kMicrosecond);

// The first paint of a new control at its usual size, which also stretches the eye it keeps.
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

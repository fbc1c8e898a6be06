/*
 * Draws the start of an impulse response into an image, one panel of stems for each of up to two
 * channels. draw first finds the peaks of the channels and rounds them outwards to whole grid
 * steps from niceStep; then it paints each panel with its grid and the stems that findStems picks
 * out, and last the time axis. Grid, stems and labels share the mappings xFor and yFor, which
 * keeps them aligned. Later painting covers earlier, so the order of the steps matters.
 */
#include "RenderPlot.h"

#include <cmath>

namespace
{
const juce::Colour paper (0xfffaf8f3), panelFill (0xffffffff), panelEdge (0xffd8d2c4), grid (0xffece7dc),
    ink (0xff2e2a25), quietInk (0xff7a7265);
const juce::Colour channelColours[] { juce::Colour (0xff2f6690), juce::Colour (0xffc8553d) };
const char* const channelNames[] { "Left", "Right" };

// JUCE 8 builds fonts from FontOptions and deprecates the constructor used in the other branch.
juce::Font plotFont (float size, bool bold = false)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (size, bold ? juce::Font::bold : juce::Font::plain));
   #else
    return juce::Font (size, bold ? juce::Font::bold : juce::Font::plain);
   #endif
}

// A run of neighbouring non-zero samples, shown as one stem at its largest sample.
struct Stem
{
    int index;
    float value;
};

// The samples 0, 0.2, -0.5, 0.1, 0 give one stem at index 2 with value -0.5: magnitudes are
// compared but the sign is kept. Of equal magnitudes the earlier sample stays.
std::vector<Stem> findStems (const float* samples, int count)
{
    // Magnitudes up to this, -120 dB, count as zero and end a run.
    constexpr float silence = 1.0e-6f;
    std::vector<Stem> stems;
    bool inRun = false;
    for (int i = 0; i < count; ++i)
    {
        const auto v = samples[i];
        if (std::abs (v) <= silence)
        {
            inRun = false;
            continue;
        }
        if (! inRun)
            stems.push_back ({ i, v });
        else if (std::abs (v) > std::abs (stems.back().value))
            stems.back() = { i, v };
        inRun = true;
    }
    return stems;
}

// The smallest round gridline step that spans the largest sample in at most five steps.
float niceStep (float span)
{
    // A span of 0.8 gives 0.2, since 0.1 reaches only 0.5. A silent response gives 0.01, so the
    // step is never zero.
    for (auto step : { 0.01f, 0.02f, 0.05f, 0.1f, 0.2f, 0.25f, 0.5f, 1.0f, 2.0f, 5.0f })
        if (span <= step * 5.0f)
            return step;
    // Reached for spans above 25: 32 gives a step of 7.
    return std::ceil (span / 5.0f);
}
} // namespace

juce::Image RenderPlot::draw (const juce::AudioBuffer<float>& response, double sampleRate, const juce::String& settings)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (paper);

    // The extra sample takes in the one at the 110 ms mark, index 5280 at 48000 Hz. A shorter
    // response limits the count to what the buffer holds.
    const int count = juce::jmin (response.getNumSamples(), (int) std::ceil (spanSeconds * sampleRate) + 1);
    const int channels = juce::jmin (2, response.getNumChannels());

    // One vertical scale for both panels, so left and right compare at a glance.
    float top = 0.0f, bottom = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (response.getReadPointer (c), count);
        top = juce::jmax (top, range.getEnd());
        bottom = juce::jmin (bottom, range.getStart());
    }
    // Peaks of 0.83 and -0.12 give a step of 0.2, a top of 1.0 and a bottom of -0.2. The 1.0e-4
    // keeps rounding error from adding a step when a peak lies on a gridline. top is at least one
    // step, so top - bottom, which yFor divides by, is above zero even for silence.
    const auto step = niceStep (juce::jmax (top, -bottom));
    top = juce::jmax (step, std::ceil (top / step - 1.0e-4f) * step);
    bottom = bottom < 0.0f ? std::floor (bottom / step + 1.0e-4f) * step : 0.0f;

    // Title and caption.
    const float left = 72.0f, right = (float) width - 40.0f;
    g.setColour (ink);
    g.setFont (plotFont (30.0f, true));
    g.drawText ("Nuvlox impulse response", juce::Rectangle<float> (left, 22.0f, right - left, 36.0f),
                juce::Justification::centredLeft);
    g.setColour (quietInk);
    g.setFont (plotFont (17.0f));
    g.drawText (settings, juce::Rectangle<float> (left, 58.0f, right - left, 24.0f), juce::Justification::centredLeft);

    // Each panel: its channel's name above it, the plot inset so stems at 0 and 110 ms stay clear
    // of the frame, and headroom over the plot for the tap labels.
    const float panelTop = 132.0f, panelGap = 50.0f, axisSpace = 62.0f, inset = 24.0f, labelRoom = 46.0f;
    // With a height of 720 this is (720 - 132 - 62 - 50) / 2 = 238 pixels.
    const float panelHeight = ((float) height - panelTop - axisSpace - panelGap) / 2.0f;
    const float plotLeft = left + inset, plotRight = right - inset;

    const auto xFor = [&] (double seconds) { return plotLeft + (float) (seconds / spanSeconds) * (plotRight - plotLeft); };

    for (int c = 0; c < channels; ++c)
    {
        const juce::Rectangle<float> panel (left, panelTop + (float) c * (panelHeight + panelGap), right - left, panelHeight);
        const float plotTop = panel.getY() + labelRoom, plotBottom = panel.getBottom() - 12.0f;
        // Pixel y grows downwards, so bottom maps to plotBottom and top to plotTop.
        const auto yFor = [&] (float v) { return plotBottom - (v - bottom) / (top - bottom) * (plotBottom - plotTop); };
        const auto colour = channelColours[c];

        g.setColour (colour);
        g.setFont (plotFont (17.0f, true));
        g.drawText (channelNames[c], juce::Rectangle<float> (left, panel.getY() - 26.0f, 200.0f, 22.0f),
                    juce::Justification::centredLeft);

        g.setColour (panelFill);
        g.fillRoundedRectangle (panel, 6.0f);
        g.setColour (panelEdge);
        g.drawRoundedRectangle (panel, 6.0f, 1.0f);

        // Grid: every 10 ms across, every step up; amplitude labels on the left.
        g.setFont (plotFont (14.0f));
        for (int ms = 0; ms <= 110; ms += 10)
        {
            g.setColour (grid);
            g.drawVerticalLine ((int) xFor (ms / 1000.0), plotTop, plotBottom);
        }
        // Repeated adding gathers rounding error; the extra half step keeps the line at top from
        // being lost to it. For the same reason the zero line is recognised by being within half a
        // step of zero, not by equality.
        for (float v = bottom; v <= top + step * 0.5f; v += step)
        {
            const auto y = yFor (v);
            g.setColour (std::abs (v) < step * 0.5f ? panelEdge : grid);
            g.drawHorizontalLine ((int) y, plotLeft, plotRight);
            g.setColour (quietInk);
            g.drawText (juce::String (v, 2), juce::Rectangle<float> (0.0f, y - 9.0f, left - 10.0f, 18.0f),
                        juce::Justification::centredRight);
        }

        const auto stems = findStems (response.getReadPointer (c), count);
        // Decided for each channel, so one panel can have labels while the other has none.
        const bool labelled = stems.size() <= 16;
        for (const auto& stem : stems)
        {
            const auto seconds = stem.index / sampleRate;
            const auto x = xFor (seconds), y = yFor (stem.value), zero = yFor (0.0f);
            g.setColour (colour);
            g.drawLine (x, zero, x, y, 2.5f);
            g.fillEllipse (x - 5.0f, y - 5.0f, 10.0f, 10.0f);

            if (! labelled)
                continue;

            // Centred over the stem, kept inside the panel (then aligned to the panel's side).
            constexpr float labelWidth = 130.0f;
            const auto above = stem.value >= 0.0f;
            // A stem at 0 ms has x = 96, so its label would start at 31; the limit moves it to 76,
            // and the text is then left-aligned to stay near the stem. Near the right edge the
            // same happens in mirror image. The height of 34 holds two lines of 17.
            const juce::Rectangle<float> wanted (x - labelWidth / 2.0f, above ? y - 44.0f : y + 8.0f, labelWidth, 34.0f);
            const auto label = wanted.withX (juce::jlimit (panel.getX() + 4.0f, panel.getRight() - labelWidth - 4.0f, wanted.getX()));
            const auto justification = label.getX() > wanted.getX() + 1.0f ? juce::Justification::centredLeft
                                     : label.getX() < wanted.getX() - 1.0f ? juce::Justification::centredRight
                                                                           : juce::Justification::centred;

            const auto timeText = stem.index == 0 ? juce::String ("0 ms, dry") : juce::String (seconds * 1000.0, 1) + " ms";
            g.setColour (ink);
            g.setFont (plotFont (14.5f, true));
            g.drawText (timeText, label.withHeight (17.0f), justification);
            g.setColour (quietInk);
            g.setFont (plotFont (13.5f));
            g.drawText (juce::String (stem.value, 3) + "  " + juce::String (juce::Decibels::gainToDecibels (std::abs (stem.value)), 1) + " dB",
                        label.withTrimmedTop (17.0f), justification);
        }
    }

    // Time axis under the lower panel.
    const float axisY = (float) height - axisSpace + 8.0f;
    // xFor places these numbers too, so they sit under the vertical gridlines.
    g.setColour (quietInk);
    g.setFont (plotFont (14.0f));
    for (int ms = 0; ms <= 110; ms += 10)
        g.drawText (juce::String (ms), juce::Rectangle<float> (xFor (ms / 1000.0) - 30.0f, axisY, 60.0f, 18.0f),
                    juce::Justification::centred);
    g.setFont (plotFont (15.0f));
    g.drawText ("time (ms)", juce::Rectangle<float> (left, axisY + 22.0f, right - left, 20.0f), juce::Justification::centred);

    return image;
}

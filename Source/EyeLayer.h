#pragma once

#include <juce_graphics/juce_graphics.h>

// The eye picture stretched into its rectangle, kept between paints and copied, where the copy is
// exactly what stretching it onto the context would draw.
//
// JUCE's software renderer resamples a stretched picture from each destination pixel's absolute
// position in the image it draws on, along spans that the clip region cuts: the same picture drawn
// at another origin, or under another clip, differs by a level here and there. So the kept copy is
// drawn onto an image sharing the context's device origin, with the context's very transform,
// clip, opacity and resampling quality, over transparent pixels, and reused only while all of
// those stay the same; copying it blends each pixel exactly as the stretch would have. Any other
// context (another renderer, a clip that is not a list of whole device pixels) gets the picture
// stretched straight onto it.
class EyeLayer
{
public:
    // Draws `eye` stretched into `area` (control pixels, integers), as
    // g.drawImage (eye, area..., 0, 0, eye width, eye height, false) draws it.
    void draw (juce::Graphics& g, const juce::Image& eye, juce::Rectangle<int> area);

    // Whether the last draw copied the kept picture (tests and benchmarks look at this).
    bool lastDrawWasCopied() const noexcept { return copied; }

    void reset();

private:
    struct Key
    {
        juce::Image picture; // held, so that its pixels cannot be replaced by others at the same address
        juce::Rectangle<int> area;
        juce::AffineTransform transform;
        juce::Point<int> offset;
        bool onlyTranslated = true;
        juce::RectangleList<int> clip;
        juce::uint8 alpha = 0;
        int quality = -1;

        bool operator== (const Key&) const;
    };

    juce::Image kept;          // device pixels of the clip's bounds
    juce::Point<int> keptAt;   // where they go, in device pixels
    Key keptKey;
    bool hasKept = false, copied = false;
};

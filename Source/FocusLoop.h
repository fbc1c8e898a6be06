#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

// The keyboard focus as the notebook page would show it: a loop drawn round the focused thing
// with a red pen, a little more than once round, slightly uneven, as a hand circles a word.
// Red ink stands apart from the page's pencil sketches and blue rules, and from the paper.
namespace focusloop
{
inline const juce::Colour ink { 0xffb3262a };
constexpr float penWidth = 3.0f;

// The loop, kept inside `box` with its pen width: an ellipse inscribed in it that starts at the
// upper left, goes round 1.08 times and ends a little inside where it began.
inline juce::Path path (juce::Rectangle<float> box)
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    constexpr float turns = 1.08f;
    constexpr float start = -2.3f;
    constexpr float wobble = 0.012f + 0.008f; // the most the unevenness adds
    constexpr int points = 160;

    const auto centre = box.getCentre();
    const auto a = (box.getWidth() - penWidth) * 0.5f / (1.0f + wobble);
    const auto b = (box.getHeight() - penWidth) * 0.5f / (1.0f + wobble);

    juce::Path loop;
    for (int i = 0; i <= points; ++i)
    {
        const auto travelled = turns * (float) i / (float) points;
        const auto t = start + twoPi * travelled;
        const auto scale = (1.0f + 0.012f * std::sin (2.0f * t + 0.7f) + 0.008f * std::sin (5.0f * t + 1.3f))
                           * (1.0f - 0.03f * travelled);
        const juce::Point<float> p { centre.x + a * scale * std::cos (t), centre.y + b * scale * std::sin (t) };

        if (i == 0)
            loop.startNewSubPath (p);
        else
            loop.lineTo (p);
    }
    return loop;
}

inline void draw (juce::Graphics& g, juce::Rectangle<float> box)
{
    if (box.getWidth() <= 2.0f * penWidth || box.getHeight() <= 2.0f * penWidth)
        return;

    g.setColour (ink);
    g.strokePath (path (box), juce::PathStrokeType (penWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace focusloop

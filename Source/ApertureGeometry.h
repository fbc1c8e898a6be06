#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>

// Where the aperture control draws its pictures for a given size and opening: the eye's design
// space of 1774 x 887 units fitted into the control, the aperture circle, the pupil square and the
// six blades' clip outlines and picture transforms. All in single precision, in one place, so that
// paint and its tests use the very same numbers.
struct ApertureGeometry
{
    static constexpr int numBlades = 6;
    static constexpr int numOutlinePoints = 11; // nine along the inner edge, two outer corners

    float s = 0.0f;              // design units to control pixels
    float dw = 0.0f, dh = 0.0f;  // fitted design rectangle size
    float ox = 0.0f, oy = 0.0f;  // fitted design rectangle origin
    float cx = 0.0f, cy = 0.0f;  // aperture centre
    float r = 0.0f;              // aperture radius
    float e = 0.0f;              // distance of the blades' inner edges from the centre
    float t = 0.0f;              // extra clockwise turn of the ring, radians
    float sinTheta = 0.0f, tanTheta = 0.0f, cosTheta = 0.0f;
    float u = 0.0f;              // half-length of a blade's inner edge

    // width, height: the control's size in pixels; v: the normalised opening, 0 closed to 1 open.
    ApertureGeometry (float width, float height, float v) noexcept
    {
        constexpr float designWidth = 1774.0f, designHeight = 887.0f;
        const auto byHeight = height / designHeight;
        const auto byWidth = width / designWidth;
        s = byHeight < byWidth ? byHeight : byWidth;

        dw = s * designWidth;
        dh = s * designHeight;
        ox = (width - dw) * 0.5f;
        oy = (height - dh) * 0.5f;

        cx = s * 887.0f + ox;
        cy = s * 484.0f + oy;
        r = s * 244.0f;

        e = (v * 0.68f) * r;
        t = (1.0f - v) * 0.18f;

        // Half a sector of 60 degrees plus a little, so neighbouring blades overlap slightly.
        constexpr float theta = 0.5295988f;
        sinTheta = std::sin (theta);
        tanTheta = std::tan (theta);
        cosTheta = std::cos (theta);
        u = tanTheta * e;
    }

    juce::Rectangle<float> apertureCircle() const noexcept { return { cx - r, cy - r, 2.0f * r, 2.0f * r }; }

    // The pupil picture's square, truncated to whole pixels.
    juce::Rectangle<int> pupilArea() const noexcept
    {
        const auto side = (int) (r * 2.16f);
        return { (int) (cx - r * 1.08f), (int) (cy - r * 1.08f), side, side };
    }

    // The eye picture's destination, truncated to whole pixels.
    juce::Rectangle<int> eyeArea() const noexcept { return { (int) ox, (int) oy, (int) dw, (int) dh }; }

    // A blade's clip outline in its own frame (origin at the aperture centre, x outward along the
    // blade's axis): a slightly wavy, hand-cut inner edge, then two outer corners beyond the circle.
    std::array<juce::Point<float>, numOutlinePoints> bladeOutlinePoints() const noexcept
    {
        static constexpr float waviness[8] = { 0.004f, -0.003f, 0.005f, -0.004f, 0.002f, -0.003f, 0.004f, 0.0f };

        std::array<juce::Point<float>, numOutlinePoints> points;
        points[0] = { e, -u };
        for (int j = 1; j <= 8; ++j)
            points[(size_t) j] = { (waviness[j - 1] + 1.0f) * e, ((2.0f * u * (float) j) * 0.125f) - u };

        const auto twoR = 2.0f * r;
        points[9] = { cosTheta * twoR, twoR * sinTheta };
        points[10] = { cosTheta * twoR, -(twoR * sinTheta) };
        return points;
    }

    juce::Path bladeOutline() const
    {
        const auto points = bladeOutlinePoints();
        juce::Path outline;
        outline.startNewSubPath (points[0]);
        for (size_t j = 1; j < points.size(); ++j)
            outline.lineTo (points[j]);
        outline.closeSubPath();
        return outline;
    }

    // Positive angles turn clockwise on screen (y points down).
    float bladeAngle (int blade) const noexcept { return ((float) blade * 6.2831855f) / 6.0f + t; }

    // The blade's frame turned to its angle and moved to the aperture centre.
    juce::AffineTransform bladePlacement (int blade) const noexcept
    {
        return juce::AffineTransform::rotation (bladeAngle (blade)).translated (cx, cy);
    }

    // Puts the blade picture's anchor, (800, 627) of a 1254-unit-wide layout, on the blade's inner
    // edge with the picture 4.6 r wide. pictureWidth must not be zero.
    juce::AffineTransform bladePictureTransform (int blade, float pictureWidth) const noexcept
    {
        const auto k = pictureWidth / 1254.0f;
        return juce::AffineTransform::translation (-800.0f * k, -627.0f * k)
            .scaled ((4.6f * r) / pictureWidth)
            .translated (e, 0.0f)
            .followedBy (bladePlacement (blade));
    }
};

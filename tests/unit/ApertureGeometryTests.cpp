// Where paint puts the eye, pupil and blades, checked as numbers through the code paint uses.
#include "ApertureGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The same width as the embedded blade pictures, so a picture pixel and a unit of the transform's
// input are the same size.
constexpr float bladePictureWidth = 600.0f;

juce::Point<float> bladeAnchor (const ApertureGeometry& g, int blade)
{
    // The anchor is given in a 1254-unit square and scaled to the picture: 800 becomes about 382.8
    // and 627 becomes 300, the picture's middle row.
    const auto k = bladePictureWidth / 1254.0f;
    return juce::Point<float> (800.0f * k, 627.0f * k).transformedBy (g.bladePictureTransform (blade, bladePictureWidth));
}

// Direction and length on screen of the blade picture's top edge.
juce::Point<float> bladePictureTopEdge (const ApertureGeometry& g, int blade)
{
    const auto transform = g.bladePictureTransform (blade, bladePictureWidth);
    // Subtracting the mapped origin cancels the translation, so only the blade's rotation and
    // scale remain.
    return juce::Point<float> (bladePictureWidth, 0.0f).transformedBy (transform) - juce::Point<float>().transformedBy (transform);
}
} // namespace

TEST (ApertureGeometry, UsualControlSizeFillsTheControl)
{
    const ApertureGeometry g (510.0f, 255.0f, 0.5f);

    // 510 x 255 has the same 2:1 shape as the 1774 x 887 design, so width and height give one
    // scale, about 0.2875, and no margin is left over.
    EXPECT_FLOAT_EQ (g.s, 255.0f / 887.0f);
    EXPECT_FLOAT_EQ (g.s, 510.0f / 1774.0f);
    EXPECT_NEAR (g.cx, 255.0f, 1.0e-4f);
    EXPECT_NEAR (g.cy, 139.14f, 0.005f);
    EXPECT_NEAR (g.r, 70.15f, 0.005f);

    // Single-precision products fall just short of the control's size, and truncation keeps that.
    EXPECT_EQ (g.eyeArea(), juce::Rectangle<int> (0, 0, 509, 254));
    // The picture spans 2.16 radii: 2.16 * 70.15 is about 151.5, and its left edge is 255 - 75.76
    // = 179.24, both cut to whole pixels.
    EXPECT_EQ (g.pupilArea(), juce::Rectangle<int> (179, 63, 151, 151));
    EXPECT_EQ (g.apertureCircle().getCentre(), juce::Point<float> (g.cx, g.cy));
}

TEST (ApertureGeometry, DesignSpaceIsLetterboxedAndCentred)
{
    // The smaller of the two scales wins and the spare space is halved: 400 x 300 fits a 400 x 200
    // eye, leaving 50 above and 50 below.
    struct { float w, h; juce::Rectangle<int> eye; } cases[] = {
        { 400.0f, 300.0f, { 0, 50, 400, 200 } },
        { 1000.0f, 200.0f, { 300, 0, 400, 200 } },
        { 1774.0f, 887.0f, { 0, 0, 1774, 887 } },
    };

    for (const auto& c : cases)
    {
        const ApertureGeometry g (c.w, c.h, 1.0f);
        EXPECT_EQ (g.eyeArea(), c.eye) << c.w << " x " << c.h;

        // The aperture keeps its design position inside the eye.
        const auto eye = g.eyeArea().toFloat();
        // These fractions are taken from the integer rectangle, so the tight tolerance holds only
        // for sizes whose eye comes out in whole pixels, as in all three cases.
        EXPECT_NEAR (g.cx, eye.getX() + eye.getWidth() * (887.0f / 1774.0f), 0.01f);
        EXPECT_NEAR (g.cy, eye.getY() + eye.getHeight() * (484.0f / 887.0f), 0.01f);
        EXPECT_NEAR (g.r, eye.getHeight() * (244.0f / 887.0f), 0.01f);
    }
}

TEST (ApertureGeometry, EmptyControlGivesAnEmptyFiniteLayout)
{
    for (const auto& [w, h] : { std::pair { 0.0f, 0.0f }, { 0.0f, 300.0f }, { 500.0f, 0.0f } })
    {
        const ApertureGeometry g (w, h, 0.7f);
        EXPECT_EQ (g.s, 0.0f);
        EXPECT_EQ (g.r, 0.0f);
        EXPECT_TRUE (g.eyeArea().isEmpty());
        EXPECT_TRUE (g.pupilArea().isEmpty());
        // Empty rectangles would not reveal a NaN or infinity in the outline, so its points are
        // tested one by one.
        for (const auto& p : g.bladeOutlinePoints())
            EXPECT_TRUE (std::isfinite (p.x) && std::isfinite (p.y));
    }
}

TEST (ApertureGeometry, OpenBladeSitsUprightOnTheInnerEdge)
{
    const ApertureGeometry g (510.0f, 255.0f, 1.0f);

    EXPECT_NEAR (g.e, 0.68f * g.r, 1.0e-4f);
    EXPECT_EQ (g.t, 0.0f);

    const auto anchor = bladeAnchor (g, 0);
    // The centre at 255 plus the withdrawal of 0.68 * 70.15 = 47.70 gives 302.70.
    EXPECT_NEAR (anchor.x, 302.70f, 0.01f);
    EXPECT_NEAR (anchor.y, 139.14f, 0.01f);
    EXPECT_NEAR (anchor.x - g.cx, 47.70f, 0.01f);

    const auto top = bladePictureTopEdge (g, 0);
    EXPECT_NEAR (top.x, 322.67f, 0.01f);
    EXPECT_NEAR (top.y, 0.0f, 1.0e-3f);
}

TEST (ApertureGeometry, ClosedBladesMeetAtTheCentreTurnedClockwise)
{
    const ApertureGeometry g (510.0f, 255.0f, 0.0f);
    EXPECT_EQ (g.e, 0.0f);
    EXPECT_FLOAT_EQ (g.t, 0.18f);

    for (int blade = 0; blade < ApertureGeometry::numBlades; ++blade)
    {
        const auto anchor = bladeAnchor (g, blade);
        EXPECT_NEAR (anchor.x, g.cx, 1.0e-3f) << blade;
        EXPECT_NEAR (anchor.y, g.cy, 1.0e-3f) << blade;

        // Positive angles turn clockwise on screen, where y points down.
        const auto top = bladePictureTopEdge (g, blade);
        // Blades are 60 degrees apart and share the closing turn of 0.18 radians.
        const auto expected = juce::MathConstants<float>::twoPi * (float) blade / 6.0f + 0.18f;
        // atan2 stays within half a turn either way while the expected angle grows to about 5.42
        // for blade 5, so the remainder removes the full turn between them.
        EXPECT_NEAR (std::remainder (std::atan2 (top.y, top.x) - expected, juce::MathConstants<float>::twoPi), 0.0f, 1.0e-4f) << blade;
        EXPECT_NEAR (top.getDistanceFromOrigin(), 4.6f * g.r, 0.01f) << blade;
    }
}

TEST (ApertureGeometry, HalfOpenBladesWithdrawAndTurnHalfway)
{
    const ApertureGeometry g (510.0f, 255.0f, 0.5f);
    EXPECT_NEAR (g.e, 0.34f * g.r, 1.0e-4f);
    EXPECT_FLOAT_EQ (g.t, 0.09f);

    // Blade 1 points 60 degrees clockwise of blade 0, its anchor on its own inner edge.
    const auto anchor = bladeAnchor (g, 1) - juce::Point<float> (g.cx, g.cy);
    // The shared turn adds to the blade's own 60 degrees: 1.047 + 0.09 = 1.137 radians, which puts
    // the anchor about 10.0 right of and 21.6 below the centre.
    const auto angle = juce::MathConstants<float>::twoPi / 6.0f + 0.09f;
    EXPECT_NEAR (anchor.x, g.e * std::cos (angle), 1.0e-3f);
    EXPECT_NEAR (anchor.y, g.e * std::sin (angle), 1.0e-3f);
}

TEST (ApertureGeometry, InnerEdgeIsWavyByAtMostHalfAPercent)
{
    // Zero is left out because the edge then shrinks to a point, which has no angle to compare
    // with the sector's rays; it is checked separately below.
    for (const auto v : { 0.1f, 0.5f, 1.0f })
    {
        const ApertureGeometry g (510.0f, 255.0f, v);
        const auto points = g.bladeOutlinePoints();

        for (size_t j = 0; j < 9; ++j)
        {
            EXPECT_GE (points[j].x, 0.996f * g.e) << v << " point " << j;
            EXPECT_LE (points[j].x, 1.005f * g.e) << v << " point " << j;
            // Nine points run from -u to +u in steps of a quarter u, so point 4 lies on the
            // blade's axis.
            EXPECT_NEAR (points[j].y, -g.u + 0.25f * g.u * (float) j, 1.0e-4f) << v << " point " << j;
        }

        // Its ends lie on the sector's rays; the outer corners lie beyond the aperture circle.
        EXPECT_NEAR (std::atan2 (points[8].y, points[8].x), 0.5295988f, 1.0e-5f);
        for (const size_t corner : { size_t (9), size_t (10) })
        {
            EXPECT_GT (points[corner].getDistanceFromOrigin(), g.r) << v;
            // The absolute value accepts a corner on either ray, above or below the axis.
            EXPECT_NEAR (std::abs (std::atan2 (points[corner].y, points[corner].x)), 0.5295988f, 1.0e-5f) << v;
        }
    }

    const ApertureGeometry closed (510.0f, 255.0f, 0.0f);
    const auto points = closed.bladeOutlinePoints();
    for (size_t j = 0; j < 9; ++j)
        EXPECT_EQ (points[j], juce::Point<float>()) << j;
}

TEST (ApertureGeometry, SixSectorsOverlapAllRoundTheCircle)
{
    const ApertureGeometry g (510.0f, 255.0f, 0.3f);
    // Measured from the last inner-edge point, which needs a partly open aperture: at zero opening
    // that point is the origin and the angle would read 0.
    const auto halfAngle = std::atan2 (g.bladeOutlinePoints()[8].y, g.bladeOutlinePoints()[8].x);

    for (int blade = 0; blade < ApertureGeometry::numBlades; ++blade)
    {
        // Blade 5's neighbour is blade 0 one full turn on; without the added turn the overlap
        // would come out near 6.3.
        const auto next = blade == 5 ? g.bladeAngle (0) + juce::MathConstants<float>::twoPi : g.bladeAngle (blade + 1);
        // A positive result means no gap between neighbours: two half-angles of 0.5296 less the
        // 1.0472 spacing leave 0.012 radians.
        const auto overlap = (g.bladeAngle (blade) + halfAngle) - (next - halfAngle);
        EXPECT_NEAR (overlap, 0.012f, 1.0e-4f) << blade;
    }
}

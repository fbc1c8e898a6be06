// The nine embedded pictures: file format, sizes, and the geometry the drawing code relies on.
#include "BinaryData.h"

#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Picture
{
    const char* file;
    const char* data;
    int size;
    int width, height;
};

const Picture pictures[] = {
    { "background.png", BinaryData::background_png, BinaryData::background_pngSize, 900, 600 },
    { "eye.png", BinaryData::eye_png, BinaryData::eye_pngSize, 1024, 512 },
    { "pupil.png", BinaryData::pupil_png, BinaryData::pupil_pngSize, 512, 512 },
    { "red.png", BinaryData::red_png, BinaryData::red_pngSize, 600, 600 },
    { "orange.png", BinaryData::orange_png, BinaryData::orange_pngSize, 600, 600 },
    { "yellow.png", BinaryData::yellow_png, BinaryData::yellow_pngSize, 600, 600 },
    { "green.png", BinaryData::green_png, BinaryData::green_pngSize, 600, 600 },
    { "blue.png", BinaryData::blue_png, BinaryData::blue_pngSize, 600, 600 },
    { "purple.png", BinaryData::purple_png, BinaryData::purple_pngSize, 600, 600 },
};

const Picture& blade (int i) { return pictures[3 + i]; }

juce::Image decode (const Picture& p)
{
    return juce::ImageFileFormat::loadFrom (p.data, (size_t) p.size);
}

uint32_t bigEndian32 (const unsigned char* p)
{
    return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | p[3];
}

int alphaAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha();
}

// Walks outward from a centre along a ray until the alpha crosses half-opacity.
double edgeRadius (const juce::Image& image, double cx, double cy, double angle, double from, double to)
{
    for (double r = from; r < to; r += 0.25)
    {
        const auto x = (int) std::floor (cx + r * std::cos (angle));
        const auto y = (int) std::floor (cy + r * std::sin (angle));
        if (alphaAt (image, x, y) >= 128)
            return r;
    }
    return to;
}
} // namespace

TEST (Artwork, FilesAreTheEmbeddedBytesInTheExpectedPngForm)
{
    for (const auto& p : pictures)
    {
        SCOPED_TRACE (p.file);
        const auto file = juce::File (NUVLOX_ASSETS_DIR).getChildFile (p.file);
        juce::MemoryBlock onDisk;
        ASSERT_TRUE (file.loadFileAsData (onDisk));
        EXPECT_EQ ((size_t) p.size, onDisk.getSize());
        EXPECT_EQ (0, std::memcmp (onDisk.getData(), p.data, (size_t) p.size));

        // 8-bit RGBA, not interlaced, and nothing but IHDR, IDAT and IEND.
        const auto* bytes = reinterpret_cast<const unsigned char*> (p.data);
        ASSERT_EQ (0, std::memcmp (bytes, "\x89PNG\r\n\x1a\n", 8));
        juce::StringArray chunks;
        for (size_t offset = 8; offset + 12 <= (size_t) p.size;)
        {
            const auto length = bigEndian32 (bytes + offset);
            const juce::String type (reinterpret_cast<const char*> (bytes + offset + 4), 4);
            if (type == "IHDR")
            {
                EXPECT_EQ (bigEndian32 (bytes + offset + 8), (uint32_t) p.width);
                EXPECT_EQ (bigEndian32 (bytes + offset + 12), (uint32_t) p.height);
                EXPECT_EQ (bytes[offset + 16], 8);  // bit depth
                EXPECT_EQ (bytes[offset + 17], 6);  // RGBA
                EXPECT_EQ (bytes[offset + 20], 0);  // no interlacing
            }
            if (chunks.isEmpty() || chunks[chunks.size() - 1] != type)
                chunks.add (type);
            offset += 12 + length;
        }
        EXPECT_EQ (chunks.joinIntoString (" "), "IHDR IDAT IEND");

        const auto image = decode (p);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), p.width);
        EXPECT_EQ (image.getHeight(), p.height);
    }
}

TEST (Artwork, AlphaRules)
{
    // The background sheet is opaque everywhere.
    const auto background = decode (pictures[0]);
    for (int y = 0; y < background.getHeight(); ++y)
        for (int x = 0; x < background.getWidth(); ++x)
            ASSERT_EQ (alphaAt (background, x, y), 255) << x << "," << y;

    // Cut paper: transparent around the shape, paper at 252-253, soft partly transparent edges.
    for (const auto* p = pictures + 1; p != std::end (pictures); ++p)
    {
        SCOPED_TRACE (p->file);
        const auto image = decode (*p);
        int histogram[256] = {};
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ++histogram[alphaAt (image, x, y)];

        EXPECT_EQ (histogram[254] + histogram[255], 0);
        EXPECT_GT (histogram[252] + histogram[253], image.getWidth() * image.getHeight() / 20);
        EXPECT_GT (histogram[0], 0);
        int soft = 0;
        for (int a = 1; a < 252; ++a)
            soft += histogram[a];
        EXPECT_GT (soft, 0);
        for (auto [x, y] : { std::pair { 0, 0 }, { image.getWidth() - 1, 0 }, { 0, image.getHeight() - 1 },
                             { image.getWidth() - 1, image.getHeight() - 1 } })
            EXPECT_EQ (alphaAt (image, x, y), 0);
    }
}

TEST (Artwork, EyeHoleLiesInsideTheApertureClip)
{
    const auto eye = decode (pictures[1]);
    ASSERT_TRUE (eye.isValid());

    // A hand-cut circle of radius about 138 around picture pixel (512, 276).
    for (int i = 0; i < 360; ++i)
    {
        const double angle = juce::MathConstants<double>::twoPi * i / 360.0;
        const auto r = edgeRadius (eye, 512.0, 276.0, angle, 100.0, 200.0);
        EXPECT_GE (r, 132.0) << "degree " << i;
        EXPECT_LE (r, 145.0) << "degree " << i;
    }

    // The drawing clips pupil and blades to a circle of 244 design units about (887, 484): the
    // hole must never reach past it, and paper must cover the ring just outside it.
    const double unitsPerPixel = 1774.0 / 1024.0;
    const double clipX = 887.0 / unitsPerPixel, clipY = 484.0 / unitsPerPixel, clipR = 244.0 / unitsPerPixel;
    for (int y = 0; y < eye.getHeight(); ++y)
        for (int x = 0; x < eye.getWidth(); ++x)
        {
            const auto d = std::hypot (x + 0.5 - clipX, y + 0.5 - clipY);
            if (d < 120.0)
            {
                ASSERT_EQ (alphaAt (eye, x, y), 0) << x << "," << y;
            }
            else if (d >= clipR && d < clipR + 25.0)
            {
                ASSERT_GE (alphaAt (eye, x, y), 252) << x << "," << y;
            }
        }
}

TEST (Artwork, PupilDiscCoversTheWidestOpening)
{
    const auto pupil = decode (pictures[2]);
    ASSERT_TRUE (pupil.isValid());

    for (int i = 0; i < 360; ++i)
    {
        const double angle = juce::MathConstants<double>::twoPi * i / 360.0;
        // Outward from the centre, find where the paper ends.
        double r = 150.0;
        while (r < 256.0 && alphaAt (pupil, (int) (256.0 + r * std::cos (angle)), (int) (256.0 + r * std::sin (angle))) >= 128)
            r += 0.25;
        EXPECT_NEAR (r, 197.0, 6.0) << "degree " << i;
    }

    // The opening's corners reach 0.79 of the aperture radius; the picture spans 2.16 radii.
    const double mustCover = 0.79 / 1.08 * 256.0;
    double highlightX = 0, highlightY = 0, highlightCount = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
        {
            const auto d = std::hypot (x + 0.5 - 256.0, y + 0.5 - 256.0);
            const auto c = pupil.getPixelAt (x, y);
            if (d <= mustCover + 1.0)
            {
                ASSERT_GE (c.getAlpha(), 252) << x << "," << y;
            }
            if (c.getAlpha() >= 252 && c.getBrightness() > 0.7f)
            {
                highlightX += x;
                highlightY += y;
                ++highlightCount;
            }
        }

    // Black paper, with a small off-white highlight towards the upper left.
    ASSERT_GT (highlightCount, 50.0);
    EXPECT_LT (highlightCount, 0.1 * 3.14159 * 197.0 * 197.0);
    EXPECT_LT (highlightX / highlightCount, 256.0 - 30.0);
    EXPECT_LT (highlightY / highlightCount, 256.0 - 30.0);
}

TEST (Artwork, BladesShareOneOutlineAndCoverTheirVisibleRegion)
{
    const auto reference = decode (blade (0));
    ASSERT_TRUE (reference.isValid());

    for (int i = 1; i < 6; ++i)
    {
        const auto other = decode (blade (i));
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 600; ++x)
                ASSERT_EQ (alphaAt (other, x, y), alphaAt (reference, x, y)) << blade (i).file << " " << x << "," << y;
    }

    // Drawn so that the anchor lies on the opening's edge and the picture is 4.6 aperture radii
    // wide, a blade shows only what lies right of the anchor, within its sector's half-angle of
    // the aperture centre and within the aperture radius; that centre sits on the anchor's row,
    // from the anchor (closed) to 0.68 radii left of it (open). All of that must be solid paper.
    const double w = 600.0, anchorX = w * 800.0 / 1254.0, anchorY = w * 627.0 / 1254.0;
    const double radius = w / 4.6, halfAngle = 0.5295988;
    for (double v : { 0.0, 0.25, 0.5, 0.75, 1.0 })
    {
        const double centreX = anchorX - v * 0.68 * radius;
        int covered = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 600; ++x)
            {
                const double dx = x + 0.5 - centreX, dy = y + 0.5 - anchorY;
                const bool visible = x + 0.5 >= anchorX + 1.0 && std::hypot (dx, dy) <= radius - 1.0
                                     && std::abs (std::atan2 (dy, dx)) <= halfAngle;
                if (visible)
                {
                    ASSERT_GE (alphaAt (reference, x, y), 252) << "v " << v << " at " << x << "," << y;
                    ++covered;
                }
            }
        EXPECT_GT (covered, 1000) << v;
    }
}

TEST (Artwork, BladeColoursInOrder)
{
    // Muted red, orange, ochre yellow, sage green, mid blue, lilac purple.
    const float hues[] = { 4.0f, 25.0f, 42.0f, 100.0f, 215.0f, 270.0f };
    for (int i = 0; i < 6; ++i)
    {
        const auto image = decode (blade (i));
        double r = 0, g = 0, b = 0, n = 0;
        for (int y = 250; y < 350; ++y)
            for (int x = 400; x < 480; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                r += c.getRed();
                g += c.getGreen();
                b += c.getBlue();
                ++n;
            }
        const auto mean = juce::Colour ((juce::uint8) (r / n), (juce::uint8) (g / n), (juce::uint8) (b / n));
        auto difference = std::abs (mean.getHue() * 360.0f - hues[i]);
        difference = std::min (difference, 360.0f - difference);
        EXPECT_LT (difference, 20.0f) << blade (i).file << " hue " << mean.getHue() * 360.0f;
    }
}

// mingw-w64 10's dwrite_3.h, with the flag operators Microsoft's header declares for the glyph
// image formats (JUCE 8 combines them with | in a constant expression, so they are constexpr).
#pragma once

#include_next <dwrite_3.h>

#ifdef __cplusplus
constexpr DWRITE_GLYPH_IMAGE_FORMATS operator| (DWRITE_GLYPH_IMAGE_FORMATS a, DWRITE_GLYPH_IMAGE_FORMATS b)
{
    return DWRITE_GLYPH_IMAGE_FORMATS (unsigned (a) | unsigned (b));
}

constexpr DWRITE_GLYPH_IMAGE_FORMATS operator& (DWRITE_GLYPH_IMAGE_FORMATS a, DWRITE_GLYPH_IMAGE_FORMATS b)
{
    return DWRITE_GLYPH_IMAGE_FORMATS (unsigned (a) & unsigned (b));
}
#endif

// Direct2D 1.3 as JUCE 8 declares it against: the header widl generates at configure time from
// Wine's d2d1_3.idl (Debian's libwine-dev), plus the interfaces and effect values Wine's IDL does
// not have, written here from Microsoft's published d2d1_3.h and d2d1effects_2.h (../README.md
// lists them with their ids). The MinGW build never creates a Direct2D device context (JUCE's
// software renderer draws everything), so none of these is called; they only let JUCE's Direct2D
// sources compile, and their method order follows Microsoft's headers all the same.
#pragma once

#include_next <d2d1_3.h>
#include <d2d1effects_2.h>
#include <dwrite_3.h>

#ifdef __cplusplus

// Declares the sprite batch and the two later device context interfaces as abstract COM types,
// together with the enums and the effect id that go with them. ID2D1DeviceContext3 makes sprite
// batches and draws them, and ID2D1DeviceContext4 extends it with colour and SVG glyph drawing, so
// a pointer to the latter also serves as the former. Calls go through the virtual table by
// position, which makes the order of the virtual methods part of the binary contract: adding,
// removing or moving one shifts every slot after it. The __CRT_UUID_DECL lines tie each interface
// to its id so that __uuidof works on it.
typedef enum D2D1_COLOR_BITMAP_GLYPH_SNAP_OPTION
{
    D2D1_COLOR_BITMAP_GLYPH_SNAP_OPTION_DEFAULT = 0,
    D2D1_COLOR_BITMAP_GLYPH_SNAP_OPTION_DISABLE = 1,
    // Not an option to pass: a value this large makes the enum take 32 bits, the width the binary
    // interface expects.
    D2D1_COLOR_BITMAP_GLYPH_SNAP_OPTION_FORCE_DWORD = 0xffffffff
} D2D1_COLOR_BITMAP_GLYPH_SNAP_OPTION;

// Only ever passed by pointer here.
interface ID2D1SvgGlyphStyle;

// The forward declaration has to come first, because __CRT_UUID_DECL on the next line names the
// type before its body is seen.
struct ID2D1SpriteBatch;
__CRT_UUID_DECL (ID2D1SpriteBatch, 0x4dc583bf, 0x3a10, 0x438a, 0x87,0x22, 0xe9,0x76,0x52,0x24,0xf1,0xf1)
struct ID2D1SpriteBatch : public ID2D1Resource
{
    // Each array holds one element per sprite, and only the destination rectangles have no
    // default. The strides are byte distances between neighbouring elements, and the defaults fit
    // tightly packed arrays: D2D1_RECT_F is 16 bytes, so the rectangle of sprite 3 is read 48
    // bytes in. A caller who keeps the rectangle inside a larger struct passes the size of that
    // struct instead.
    virtual HRESULT STDMETHODCALLTYPE AddSprites (UINT32 spriteCount,
                                                  const D2D1_RECT_F* destinationRectangles,
                                                  const D2D1_RECT_U* sourceRectangles = nullptr,
                                                  const D2D1_COLOR_F* colors = nullptr,
                                                  const D2D1_MATRIX_3X2_F* transforms = nullptr,
                                                  UINT32 destinationRectanglesStride = sizeof (D2D1_RECT_F),
                                                  UINT32 sourceRectanglesStride = sizeof (D2D1_RECT_U),
                                                  UINT32 colorsStride = sizeof (D2D1_COLOR_F),
                                                  UINT32 transformsStride = sizeof (D2D1_MATRIX_3X2_F)) = 0;
    // Works on sprites already in the batch, from startIndex for spriteCount entries. Unlike in
    // AddSprites, the destination rectangles are optional too, so a caller can supply colours or
    // transforms alone.
    virtual HRESULT STDMETHODCALLTYPE SetSprites (UINT32 startIndex,
                                                  UINT32 spriteCount,
                                                  const D2D1_RECT_F* destinationRectangles = nullptr,
                                                  const D2D1_RECT_U* sourceRectangles = nullptr,
                                                  const D2D1_COLOR_F* colors = nullptr,
                                                  const D2D1_MATRIX_3X2_F* transforms = nullptr,
                                                  UINT32 destinationRectanglesStride = sizeof (D2D1_RECT_F),
                                                  UINT32 sourceRectanglesStride = sizeof (D2D1_RECT_U),
                                                  UINT32 colorsStride = sizeof (D2D1_COLOR_F),
                                                  UINT32 transformsStride = sizeof (D2D1_MATRIX_3X2_F)) = 0;
    // There are no strides here, so the output arrays are tightly packed and each one passed needs
    // room for spriteCount elements. An array that is not wanted can stay null.
    virtual HRESULT STDMETHODCALLTYPE GetSprites (UINT32 startIndex,
                                                  UINT32 spriteCount,
                                                  D2D1_RECT_F* destinationRectangles = nullptr,
                                                  D2D1_RECT_U* sourceRectangles = nullptr,
                                                  D2D1_COLOR_F* colors = nullptr,
                                                  D2D1_MATRIX_3X2_F* transforms = nullptr) const = 0;
    // The short DrawSpriteBatch overload calls this to find how many sprites to draw.
    virtual UINT32 STDMETHODCALLTYPE GetSpriteCount() const = 0;
    virtual void STDMETHODCALLTYPE Clear() = 0;
};

// The id belongs to this interface alone, although it derives from ID2D1DeviceContext2:
// QueryInterface for the base does not show that an object also has the methods added here.
struct ID2D1DeviceContext3;
__CRT_UUID_DECL (ID2D1DeviceContext3, 0x235a7496, 0x8351, 0x414c, 0xbc,0xd4, 0x66,0x72,0xab,0x2d,0x8e,0x00)
struct ID2D1DeviceContext3 : public ID2D1DeviceContext2
{
    // By COM convention the batch comes back with a reference that the caller must release.
    virtual HRESULT STDMETHODCALLTYPE CreateSpriteBatch (ID2D1SpriteBatch** spriteBatch) = 0;
    // Draws a run of the batch, spriteCount sprites from startIndex, with one bitmap as the source
    // for them all. This is the overload that occupies a table slot; the inline one below only
    // forwards to it.
    virtual void STDMETHODCALLTYPE DrawSpriteBatch (ID2D1SpriteBatch* spriteBatch,
                                                    UINT32 startIndex,
                                                    UINT32 spriteCount,
                                                    ID2D1Bitmap* bitmap,
                                                    D2D1_BITMAP_INTERPOLATION_MODE interpolationMode = D2D1_BITMAP_INTERPOLATION_MODE_LINEAR,
                                                    D2D1_SPRITE_OPTIONS spriteOptions = D2D1_SPRITE_OPTIONS_NONE) = 0;

    // The inline overload of Microsoft's header: not in the interface's table.
    void DrawSpriteBatch (ID2D1SpriteBatch* spriteBatch,
                          ID2D1Bitmap* bitmap,
                          D2D1_BITMAP_INTERPOLATION_MODE interpolationMode = D2D1_BITMAP_INTERPOLATION_MODE_LINEAR,
                          D2D1_SPRITE_OPTIONS spriteOptions = D2D1_SPRITE_OPTIONS_NONE)
    {
        // Draws the whole batch: with 5 sprites in it, this passes start 0 and count 5. The six
        // arguments select the virtual overload, since the inline one takes four at most, so the
        // call does not recurse. spriteBatch is dereferenced here and must not be null.
        DrawSpriteBatch (spriteBatch, 0, spriteBatch->GetSpriteCount(), bitmap, interpolationMode, spriteOptions);
    }
};

// Its slots follow those of ID2D1DeviceContext3, so a change to the virtual methods there moves
// the ones declared here as well.
struct ID2D1DeviceContext4;
__CRT_UUID_DECL (ID2D1DeviceContext4, 0x8c427831, 0x3d90, 0x4476, 0xb6,0x47, 0xc4,0xfa,0xe3,0x49,0xe4,0xdb)
struct ID2D1DeviceContext4 : public ID2D1DeviceContext3
{
    virtual HRESULT STDMETHODCALLTYPE CreateSvgGlyphStyle (ID2D1SvgGlyphStyle** svgGlyphStyle) = 0;
    // The extra style and palette parameters make this a new virtual method, not an override of
    // the inherited DrawText. Declaring the name again hides the inherited version, so calling
    // that one through an ID2D1DeviceContext4 pointer needs a base pointer or a qualified name.
    // windows.h defines DrawText as a macro, which does no harm as long as declaration and call
    // are both seen with the same setting.
    virtual void STDMETHODCALLTYPE DrawText (const WCHAR* string,
                                             UINT32 stringLength,
                                             IDWriteTextFormat* textFormat,
                                             const D2D1_RECT_F* layoutRect,
                                             ID2D1Brush* defaultFillBrush,
                                             ID2D1SvgGlyphStyle* svgGlyphStyle,
                                             UINT32 colorPaletteIndex,
                                             D2D1_DRAW_TEXT_OPTIONS options,
                                             DWRITE_MEASURING_MODE measuringMode) = 0;
    // Hides the inherited DrawTextLayout in the same way. Here too, the brush, style and palette
    // index have to be given, as they have no defaults.
    virtual void STDMETHODCALLTYPE DrawTextLayout (D2D1_POINT_2F origin,
                                                   IDWriteTextLayout* textLayout,
                                                   ID2D1Brush* defaultFillBrush,
                                                   ID2D1SvgGlyphStyle* svgGlyphStyle,
                                                   UINT32 colorPaletteIndex,
                                                   D2D1_DRAW_TEXT_OPTIONS options) = 0;
    // Takes no brush, because the bitmaps carry their own colours. glyphImageFormat says which
    // kind of bitmap image to use from the font.
    virtual void STDMETHODCALLTYPE DrawColorBitmapGlyphRun (DWRITE_GLYPH_IMAGE_FORMATS glyphImageFormat,
                                                            D2D1_POINT_2F baselineOrigin,
                                                            const DWRITE_GLYPH_RUN* glyphRun,
                                                            DWRITE_MEASURING_MODE measuringMode = DWRITE_MEASURING_MODE_NATURAL,
                                                            D2D1_COLOR_BITMAP_GLYPH_SNAP_OPTION bitmapSnapOption = D2D1_COLOR_BITMAP_GLYPH_SNAP_OPTION_DEFAULT) = 0;
    // The brush and style may be left null, and the palette index then starts at 0, so a position
    // and a glyph run are enough for a call.
    virtual void STDMETHODCALLTYPE DrawSvgGlyphRun (D2D1_POINT_2F baselineOrigin,
                                                    const DWRITE_GLYPH_RUN* glyphRun,
                                                    ID2D1Brush* defaultFillBrush = nullptr,
                                                    ID2D1SvgGlyphStyle* svgGlyphStyle = nullptr,
                                                    UINT32 colorPaletteIndex = 0,
                                                    DWRITE_MEASURING_MODE measuringMode = DWRITE_MEASURING_MODE_NATURAL) = 0;
    // Gives back two results, the image and a transform to go with it, so a caller drawing the
    // image itself needs both. This one handles a single glyph, where the Draw methods take a run.
    virtual HRESULT STDMETHODCALLTYPE GetColorBitmapGlyphImage (DWRITE_GLYPH_IMAGE_FORMATS glyphImageFormat,
                                                                D2D1_POINT_2F glyphOrigin,
                                                                IDWriteFontFace* fontFace,
                                                                FLOAT fontEmSize,
                                                                UINT16 glyphIndex,
                                                                BOOL isSideways,
                                                                const D2D1_MATRIX_3X2_F* worldTransform,
                                                                FLOAT dpiX,
                                                                FLOAT dpiY,
                                                                D2D1_MATRIX_3X2_F* glyphTransform,
                                                                ID2D1Image** glyphImage) = 0;
    // The SVG counterpart returns a command list, that is, recorded drawing, instead of a plain
    // image, and so takes the brush, style and palette index that the recording uses.
    virtual HRESULT STDMETHODCALLTYPE GetSvgGlyphImage (D2D1_POINT_2F glyphOrigin,
                                                        IDWriteFontFace* fontFace,
                                                        FLOAT fontEmSize,
                                                        UINT16 glyphIndex,
                                                        BOOL isSideways,
                                                        const D2D1_MATRIX_3X2_F* worldTransform,
                                                        ID2D1Brush* defaultFillBrush,
                                                        ID2D1SvgGlyphStyle* svgGlyphStyle,
                                                        UINT32 colorPaletteIndex,
                                                        D2D1_MATRIX_3X2_F* glyphTransform,
                                                        ID2D1CommandList** glyphImage) = 0;
};

// The built-in effects JUCE 8 creates (d2d1effects_2.h).
// Defined here, as no MinGW import library holds it.
inline constexpr CLSID CLSID_D2D1Opacity { 0x811d79a4, 0xde28, 0x4454, { 0x80, 0x94, 0xc6, 0x46, 0x85, 0xf8, 0xbd, 0x4c } };

// The values are property indices for ID2D1Effect::SetValue, not opacities: index 0 selects the
// property and the amount is passed separately.
typedef enum D2D1_OPACITY_PROP
{
    D2D1_OPACITY_PROP_OPACITY = 0,
    D2D1_OPACITY_PROP_FORCE_DWORD = 0xffffffff
} D2D1_OPACITY_PROP;

// Also a property index, for the saturation effect. It is 0 just like the opacity one, since each
// effect numbers its properties from 0; the index means something only together with the effect it
// is used on.
typedef enum D2D1_SATURATION_PROP
{
    D2D1_SATURATION_PROP_SATURATION = 0,
    D2D1_SATURATION_PROP_FORCE_DWORD = 0xffffffff
} D2D1_SATURATION_PROP;

#endif

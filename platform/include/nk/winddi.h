// winddi.h - the graphics engine (DDI) records and engine calls that the plug-in and its host
// use. Declared by the project for every build: the Windows cross toolchain's <winddi.h> needs
// DirectDraw kernel headers it does not ship. On Windows the GDI records it shares with
// <windows.h> (LOGFONTW, PANOSE, blending, gradients, colour adjustment) come from there.
//
// Engine objects that carry more than their public record (palettes, font objects, transforms)
// are implemented in platform/src/engine.cpp; a host builds font objects with
// nk::ddi::FontObject (nk/ddi_host.h) so that FONTOBJ_pifi and FONTOBJ_pxoGetXform answer.
#pragma once

#ifdef _WIN32
// On Windows the engine calls are imported from a DLL with C linkage, so the names bind to the
// system's exports; elsewhere the macro is empty and the declarations stay ordinary functions of
// the program.
#define NK_ENGAPI extern "C" __declspec(dllimport)
// These are the scalar and handle types that the DDI adds on top of <windows.h>; DECLARE_HANDLE
// gives each handle kind a distinct pointer type, so passing an HSURF where an HDEV is expected
// needs a cast.
typedef ULONG HGLYPH;
typedef ULONG MIX;
typedef ULONG ROP4;
typedef LONG FIX;
typedef ULONG FLONG;
DECLARE_HANDLE(HSURF);
DECLARE_HANDLE(DHSURF);
DECLARE_HANDLE(DHPDEV);
DECLARE_HANDLE(HDEV);
#else
#include "nk/winspool.h"
#define NK_ENGAPI
#endif

// FWORD values are signed 16-bit font design units, as the fwd* fields of IFIMETRICS use them.
typedef SHORT FWORD;
typedef LONG PTRDIFF;
typedef FLOAT FLOATL;
// PFN is a generic function pointer for DRVFN tables; each entry must be cast back to its real
// signature before it is called.
typedef INT_PTR (*PFN)();
#ifndef _WIN32
// COLOR16 is declared only off Windows, next to TRIVERTEX below, which stores one 16-bit value per
// channel in it.
typedef USHORT COLOR16;
#endif

typedef struct _POINTFIX {
    FIX x;
    FIX y;
} POINTFIX, *PPOINTFIX;
typedef struct _POINTE {
    FLOAT x;
    FLOAT y;
} POINTE, *PPOINTE;

// The same 32 bits are read either as a float or as a LONG; nothing in the union records which
// member was written, so the reader must know it from the record that holds it.
typedef union _FLOAT_LONG {
    FLOATL e;
    LONG l;
} FLOAT_LONG, *PFLOAT_LONG;

#ifndef _WIN32
// ---- fonts (GDI's logical font, used by the engine's default fonts and by GDI calls) -----
#define LF_FACESIZE 32
// The field order and sizes must match the Win32 record, because the Windows build takes LOGFONTW
// from <windows.h> and both builds share the code that fills it; lfFaceName holds at most 31
// characters plus its terminator.
typedef struct tagLOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
// LOGFONT is always the wide record here; there is no narrow variant.
typedef LOGFONTW LOGFONT;

typedef struct tagPANOSE {
    BYTE bFamilyType;
    BYTE bSerifStyle;
    BYTE bWeight;
    BYTE bProportion;
    BYTE bContrast;
    BYTE bStrokeVariation;
    BYTE bArmStyle;
    BYTE bLetterform;
    BYTE bMidline;
    BYTE bXHeight;
} PANOSE;

#endif  // !_WIN32

// ---- device description at enable time ------------------------------------------------
typedef struct _CIECHROMA {
    LONG x;
    LONG y;
    LONG Y;
} CIECHROMA;
typedef struct _COLORINFO {
    CIECHROMA Red;
    CIECHROMA Green;
    CIECHROMA Blue;
    CIECHROMA Cyan;
    CIECHROMA Magenta;
    CIECHROMA Yellow;
    CIECHROMA AlignmentWhite;
    LONG RedGamma;
    LONG GreenGamma;
    LONG BlueGamma;
    LONG MagentaInCyanDye;
    LONG YellowInCyanDye;
    LONG CyanInMagentaDye;
    LONG YellowInMagentaDye;
    LONG CyanInYellowDye;
    LONG MagentaInYellowDye;
} COLORINFO;

typedef struct _GDIINFO {
    ULONG ulVersion;
    ULONG ulTechnology;
    ULONG ulHorzSize;
    ULONG ulVertSize;
    ULONG ulHorzRes;
    ULONG ulVertRes;
    ULONG cBitsPixel;
    ULONG cPlanes;
    ULONG ulNumColors;
    ULONG flRaster;
    ULONG ulLogPixelsX;
    ULONG ulLogPixelsY;
    ULONG flTextCaps;
    ULONG ulDACRed;
    ULONG ulDACGreen;
    ULONG ulDACBlue;
    ULONG ulAspectX;
    ULONG ulAspectY;
    ULONG ulAspectXY;
    LONG xStyleStep;
    LONG yStyleStep;
    LONG denStyleStep;
    POINTL ptlPhysOffset;
    SIZEL szlPhysSize;
    ULONG ulNumPalReg;
    COLORINFO ciDevice;
    ULONG ulDevicePelsDPI;
    ULONG ulPrimaryOrder;
    ULONG ulHTPatternSize;
    ULONG ulHTOutputFormat;
    ULONG flHTFlags;
    ULONG ulVRefresh;
    ULONG ulBltAlignment;
    ULONG ulPanningHorzRes;
    ULONG ulPanningVertRes;
    ULONG xPanningAlignment;
    ULONG yPanningAlignment;
    ULONG cxHTPat;
    ULONG cyHTPat;
    LPBYTE pHTPatA;
    LPBYTE pHTPatB;
    LPBYTE pHTPatC;
    ULONG flShadeBlend;
    ULONG ulPhysicalPixelCharacteristics;
    ULONG ulPhysicalPixelGamma;
} GDIINFO, *PGDIINFO;

typedef struct _DEVINFO {
    FLONG flGraphicsCaps;
    LOGFONTW lfDefaultFont;
    LOGFONTW lfAnsiVarFont;
    LOGFONTW lfAnsiFixFont;
    ULONG cFonts;
    ULONG iDitherFormat;
    USHORT cxDither;
    USHORT cyDither;
    HPALETTE hpalDefault;
    FLONG flGraphicsCaps2;
} DEVINFO, *PDEVINFO;

// Each entry pairs a DDI function index (an INDEX_Drv* value) with the function that implements
// it, so a host can find a hooked call by its index.
typedef struct _DRVFN {
    ULONG iFunc;
    PFN pfn;
} DRVFN, *PDRVFN;
typedef struct _DRVENABLEDATA {
    ULONG iDriverVersion;
    // c is the number of DRVFN entries in the array that pdrvfn points to.
    ULONG c;
    DRVFN* pdrvfn;
} DRVENABLEDATA, *PDRVENABLEDATA;

// DDI function indexes of the hooked functions.
#define INDEX_DrvRealizeBrush 12L
// These index values are fixed by the DDI, so they cannot be renumbered; a gap between two values
// is a function with no entry here.
#define INDEX_DrvDitherColor 13L
#define INDEX_DrvStrokePath 14L
#define INDEX_DrvFillPath 15L
#define INDEX_DrvStrokeAndFillPath 16L
#define INDEX_DrvPaint 17L
#define INDEX_DrvBitBlt 18L
#define INDEX_DrvCopyBits 19L
#define INDEX_DrvStretchBlt 20L
#define INDEX_DrvTextOut 23L
#define INDEX_DrvEscape 24L
#define INDEX_DrvQueryFont 26L
#define INDEX_DrvQueryFontTree 27L
#define INDEX_DrvQueryFontData 28L
#define INDEX_DrvLineTo 31L
#define INDEX_DrvSendPage 32L
#define INDEX_DrvStartPage 33L
#define INDEX_DrvEndDoc 34L
#define INDEX_DrvStartDoc 35L
#define INDEX_DrvGetGlyphMode 37L
#define INDEX_DrvFontManagement 47L
#define INDEX_DrvQueryAdvanceWidths 53L
#define INDEX_DrvStartBanding 57L
#define INDEX_DrvNextBand 58L
#define INDEX_DrvGradientFill 68L
#define INDEX_DrvStretchBltROP 69L
#define INDEX_DrvPlgBlt 70L
#define INDEX_DrvAlphaBlend 71L
#define INDEX_DrvTransparentBlt 74L

// ---- surfaces and drawing objects ---------------------------------------------------------
#define STYPE_BITMAP 0L
#define STYPE_DEVICE 1L
// BMF_* values are format codes, not bit counts: BMF_8BPP is 3 and BMF_32BPP is 6, so a depth must
// be looked up, not derived from the number.
#define BMF_1BPP 1L
#define BMF_4BPP 2L
#define BMF_8BPP 3L
#define BMF_16BPP 4L
#define BMF_24BPP 5L
#define BMF_32BPP 6L
#define BMF_TOPDOWN 0x0001

// A pixel row y starts at (BYTE*)pvScan0 + y * lDelta. A bottom-up bitmap therefore has a negative
// lDelta and a pvScan0 that points at its last row in memory; cjBits is the size of the whole
// block at pvBits.
typedef struct _SURFOBJ {
    DHSURF dhsurf;
    HSURF hsurf;
    DHPDEV dhpdev;
    HDEV hdev;
    SIZEL sizlBitmap;
    ULONG cjBits;
    PVOID pvBits;
    PVOID pvScan0;
    LONG lDelta;
    ULONG iUniq;
    ULONG iBitmapFormat;
    USHORT iType;
    USHORT fjBitmap;
} SURFOBJ;

typedef struct _CLIPOBJ {
    ULONG iUniq;
    RECTL rclBounds;
    BYTE iDComplexity;
    BYTE iFComplexity;
    BYTE iMode;
    BYTE fjOptions;
} CLIPOBJ;

// iSolidColor carries the colour of a solid brush; pvRbrush points at the realised brush, for
// brushes that are not solid.
typedef struct _BRUSHOBJ {
    ULONG iSolidColor;
    PVOID pvRbrush;
    FLONG flColorType;
} BRUSHOBJ;

// pulXlate maps source colour indexes to destination indexes and holds cEntries values; a source
// index of cEntries or more falls outside the table.
typedef struct _XLATEOBJ {
    ULONG iUniq;
    FLONG flXlate;
    USHORT iSrcType;
    USHORT iDstType;
    ULONG cEntries;
    ULONG* pulXlate;
} XLATEOBJ;

// XFORMOBJ exposes no matrix fields; the matrix is read through XFORMOBJ_iGetXform below.
typedef struct _XFORMOBJ {
    ULONG ulReserved;
} XFORMOBJ;
// The matrix maps a point (x, y) to (eM11*x + eM21*y + eDx, eM12*x + eM22*y + eDy). For example,
// eM11 = eM22 = 2 with eDx = 10 sends (3, 4) to (16, 8).
typedef struct _XFORML {
    FLOATL eM11;
    FLOATL eM12;
    FLOATL eM21;
    FLOATL eM22;
    FLOATL eDx;
    FLOATL eDy;
} XFORML, *PXFORML;

typedef struct _PATHOBJ {
    FLONG fl;
    ULONG cCurves;
} PATHOBJ;

typedef struct _LINEATTRS {
    FLONG fl;
    ULONG iJoin;
    ULONG iEndCap;
    FLOAT_LONG elWidth;
    FLOATL eMiterLimit;
    ULONG cstyle;
    PFLOAT_LONG pstyle;
    FLOAT_LONG elStyleState;
} LINEATTRS, *PLINEATTRS;

#ifndef _WIN32
typedef struct _BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
} BLENDFUNCTION;
#endif  // !_WIN32
typedef struct _BLENDOBJ {
    BLENDFUNCTION BlendFunction;
} BLENDOBJ;

#ifndef _WIN32
typedef struct _TRIVERTEX {
    LONG x;
    LONG y;
    COLOR16 Red;
    COLOR16 Green;
    COLOR16 Blue;
    COLOR16 Alpha;
} TRIVERTEX, *PTRIVERTEX;

typedef struct tagCOLORADJUSTMENT {
    WORD caSize;
    WORD caFlags;
    WORD caIlluminantIndex;
    WORD caRedGamma;
    WORD caGreenGamma;
    WORD caBlueGamma;
    WORD caReferenceBlack;
    WORD caReferenceWhite;
    SHORT caContrast;
    SHORT caBrightness;
    SHORT caColorfulness;
    SHORT caRedGreenTint;
} COLORADJUSTMENT;

#endif  // !_WIN32

typedef struct _POINTQF {
    LARGE_INTEGER x;
    LARGE_INTEGER y;
} POINTQF;
// aj is a trailing variable-length array: a glyph bitmap is allocated with room for all its rows
// after the header, not with sizeof(GLYPHBITS) alone.
typedef struct _GLYPHBITS {
    POINTL ptlOrigin;
    SIZEL sizlBitmap;
    BYTE aj[1];
} GLYPHBITS;
// The same pointer slot is either a glyph bitmap or a glyph path; the reader must know which kind
// the font produced.
typedef union _GLYPHDEF {
    GLYPHBITS* pgb;
    PATHOBJ* ppo;
} GLYPHDEF;
// pgdf may point at the glyph's definition; ptl is where the glyph is placed on the device.
typedef struct _GLYPHPOS {
    HGLYPH hg;
    GLYPHDEF* pgdf;
    POINTL ptl;
} GLYPHPOS, *PGLYPHPOS;
typedef struct _GLYPHDATA {
    GLYPHDEF gdf;
    HGLYPH hg;
    FIX fxD;
    FIX fxA;
    FIX fxAB;
    FIX fxInkTop;
    FIX fxInkBottom;
    RECTL rclInk;
    POINTQF ptqD;
} GLYPHDATA;

// ---- fonts and strings ----------------------------------------------------------------------
#define FO_TYPE_RASTER 0x00000001
#define FO_TYPE_DEVICE 0x00000002
#define FO_TYPE_TRUETYPE 0x00000004
#define FO_SIM_BOLD 0x00002000
#define FO_SIM_ITALIC 0x00004000
#define FM_SEL_ITALIC 0x0001
#define FM_SEL_UNDERSCORE 0x0002
#define FM_SEL_NEGATIVE 0x0004
#define FM_SEL_OUTLINED 0x0008
#define FM_SEL_STRIKEOUT 0x0010
#define FM_SEL_BOLD 0x0020
#define FM_SEL_REGULAR 0x0040

// flFontType combines FO_TYPE_* and FO_SIM_* bits; for example, an italic simulated on a TrueType
// face reads FO_TYPE_TRUETYPE | FO_SIM_ITALIC = 0x4004.
typedef struct _FONTOBJ {
    ULONG iUniq;
    ULONG iFace;
    ULONG cxMax;
    FLONG flFontType;
    ULONG_PTR iTTUniq;
    ULONG_PTR iFile;
    SIZE sizLogResPpi;
    ULONG ulStyleSize;
    PVOID pvConsumer;
    PVOID pvProducer;
} FONTOBJ;

// pgp points to cGlyphs GLYPHPOS records, one per glyph of the string; pwszOrg holds the string's
// original characters.
typedef struct _STROBJ {
    ULONG cGlyphs;
    FLONG flAccel;
    ULONG ulCharInc;
    RECTL rclBkGround;
    GLYPHPOS* pgp;
    LPWSTR pwszOrg;
} STROBJ;

// The dp* fields are byte offsets from the start of this record, not pointers, so the metrics and
// the strings behind them can be copied as one block of cjThis bytes.
typedef struct _IFIMETRICS {
    ULONG cjThis;
    ULONG cjIfiExtra;
    PTRDIFF dpwszFamilyName;
    PTRDIFF dpwszStyleName;
    PTRDIFF dpwszFaceName;
    PTRDIFF dpwszUniqueName;
    PTRDIFF dpFontSim;
    LONG lEmbedId;
    LONG lItalicAngle;
    LONG lCharBias;
    PTRDIFF dpCharSets;
    BYTE jWinCharSet;
    BYTE jWinPitchAndFamily;
    USHORT usWinWeight;
    ULONG flInfo;
    USHORT fsSelection;
    USHORT fsType;
    FWORD fwdUnitsPerEm;
    FWORD fwdLowestPPEm;
    FWORD fwdWinAscender;
    FWORD fwdWinDescender;
    FWORD fwdMacAscender;
    FWORD fwdMacDescender;
    FWORD fwdMacLineGap;
    FWORD fwdTypoAscender;
    FWORD fwdTypoDescender;
    FWORD fwdTypoLineGap;
    FWORD fwdAveCharWidth;
    FWORD fwdMaxCharInc;
    FWORD fwdCapHeight;
    FWORD fwdXHeight;
    FWORD fwdSubscriptXSize;
    FWORD fwdSubscriptYSize;
    FWORD fwdSubscriptXOffset;
    FWORD fwdSubscriptYOffset;
    FWORD fwdSuperscriptXSize;
    FWORD fwdSuperscriptYSize;
    FWORD fwdSuperscriptXOffset;
    FWORD fwdSuperscriptYOffset;
    FWORD fwdUnderscoreSize;
    FWORD fwdUnderscorePosition;
    FWORD fwdStrikeoutSize;
    FWORD fwdStrikeoutPosition;
    BYTE chFirstChar;
    BYTE chLastChar;
    BYTE chDefaultChar;
    BYTE chBreakChar;
    WCHAR wcFirstChar;
    WCHAR wcLastChar;
    WCHAR wcDefaultChar;
    WCHAR wcBreakChar;
    POINTL ptlBaseline;
    POINTL ptlAspect;
    POINTL ptlCaret;
    RECTL rclFontBox;
    BYTE achVendId[4];
    ULONG cKerningPairs;
    ULONG ulPanoseCulture;
    PANOSE panose;
    // Align is a pointer-sized last member, so the record's size and alignment follow the
    // platform's pointer size.
    PVOID Align;
} IFIMETRICS, *PIFIMETRICS;

// ---- engine calls ------------------------------------------------------------------------------
#define PAL_INDEXED 0x00000001
// The palette modes are single bits, and EngCreatePalette reads only the colour masks that belong
// to the mode it is given.
#define PAL_BITFIELDS 0x00000002
#define PAL_RGB 0x00000004
#define PAL_BGR 0x00000008
// A palette object of the engine. PAL_INDEXED copies cColors ULONG entries (red, green, blue,
// flags from the low byte up); PAL_BGR and PAL_RGB make a fixed 24-bit palette without entries.
NK_ENGAPI HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen, FLONG flBlue);
// A palette handle from EngCreatePalette is released here; EngQueryPalette answers 0 for a handle
// that is no longer known.
NK_ENGAPI BOOL EngDeletePalette(HPALETTE hpal);
// Copies up to cColors entries from index 0 into pulColors (NULL: answers the entry count);
// answers the number copied, 0 for a palette without entries or an unknown handle.
NK_ENGAPI ULONG EngQueryPalette(HPALETTE hPal, ULONG* piMode, ULONG cColors, ULONG* pulColors);

NK_ENGAPI IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo);
NK_ENGAPI XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo);
// Complexity grows with the value: identity changes nothing, offset moves only by eDx and eDy,
// scale also uses eM11 and eM22, and general uses all six members.
#define GX_IDENTITY 0L
#define GX_OFFSET 1L
#define GX_SCALE 2L
#define GX_GENERAL 3L
// Copies the notional-to-device transform; answers its complexity (GX_*), 0xFFFFFFFF on error.
NK_ENGAPI ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform);

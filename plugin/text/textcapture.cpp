// textcapture.cpp - turning one string of the text hook into text records: TrueType strings as
// UTF-16 text to redraw, printer-font strings as printer commands built by font kind. See
// textrecord.h.
#include <cstring>

#include "barcode.h"
#include "debuglog.h"
#include "devfont.h"
#include "devstate.h"
#include "memblock.h"
#include "settings.h"
#include "textkeys.h"
#include "textrecord.h"

namespace {

// Holds the family name as UTF-8; a name that does not fit makes the conversion fail, and the name
// is then left empty.
constexpr DWORD FONT_NAME_UTF8_SIZE = 512;
// The ANSI buffer is 2 * cGlyphs + 1026 bytes, so the builders can append suffixes, barcode frames
// or preview data in place.
constexpr DWORD ANSI_TEXT_SPARE = 1026;  // room behind the text for the builders' bytes
static_assert(ANSI_TEXT_SPARE >= DEVFONT_TEXT_SUFFIX_MAX, "GetDevFontCommand appends up to 5 bytes behind the text");

// The family name of a font object (zero-terminated UTF-16 inside its IFIMETRICS), or NULL.
const WCHAR* FamilyNameOf(FONTOBJ* pfo) {
    // dpwszFamilyName is a byte offset from the start of the IFIMETRICS; an offset of zero or less
    // counts as no name.
    IFIMETRICS* pifi = pfo ? FONTOBJ_pifi(pfo) : nullptr;
    if (!pifi || pifi->dpwszFamilyName <= 0) return nullptr;
    return reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(pifi) + pifi->dpwszFamilyName);
}

// cch UTF-16 code units as little-endian bytes followed by cbZeros zero bytes.
bool MakeUtf16Block(const WCHAR* psz, DWORD cch, DWORD cbZeros, CLocalBlock<BYTE>& block, DWORD* pcb) {
    // Guards 2 * cch + cbZeros against DWORD overflow; with cbZeros 1, cch may be at most
    // 0x7FFFFFFF.
    if (cch > (0xFFFFFFFFu - cbZeros) / 2) return false;
    const DWORD cb = 2 * cch + cbZeros;
    if (!block.Allocate(cb)) return false;
    // Only the first 2 * cch bytes are written here, each code unit low byte first; the cbZeros
    // tail is left as Allocate leaves it.
    for (DWORD i = 0; i < cch; ++i) PutLE16(block.Get() + 2 * i, psz[i]);
    *pcb = cb;
    return true;
}

// Stores the string as a FTYPE_TRUETYPE record: the family name plus one zero byte, and the
// first cGlyphs code units of the string plus cbTextZeros zero bytes.
BOOL StoreTrueTypeRecord(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, const char* pszCaller, DWORD cbTextZeros) {
    // Without a family name nothing is stored and the string is dropped.
    const WCHAR* pwszFamily = FamilyNameOf(pfo);
    if (!pwszFamily) {
        LogMessage("%s : the font object has no family name.", pszCaller);
        return FALSE;
    }
    CLocalBlock<BYTE> family, text;
    DWORD cbFamily = 0, cbText = 0;
    // Example: family "Arial" (5 units) gives 11 bytes; three glyphs with cbTextZeros 2 give 8
    // bytes.
    if (!MakeUtf16Block(pwszFamily, static_cast<DWORD>(NkWcsLen(pwszFamily)), 1, family, &cbFamily) ||
        !MakeUtf16Block(pstro->pwszOrg, pstro->cGlyphs, cbTextZeros, text, &cbText)) {
        LogMessage("%s : failed to allocate the buffer.", pszCaller);
        return FALSE;
    }
    return AddFontDataToBuf(pso, pstro, pfo, FTYPE_TRUETYPE, GetFontHeight(pfo), family.Get(), cbFamily, text.Get(),
                            cbText);
}

}  // namespace

BOOL AddFontsInfoToBuf(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo) {
    CLogScope scope("AddFontsInfoToBuf");
    if (!pfo) return FALSE;
    // Printer-resident strings become printer commands; every other font is recorded as UTF-16
    // text.
    if (pfo->flFontType & FO_TYPE_DEVICE) {
        AddDevFontInfoToBuf(pso, pstro, pfo);
    } else {
        AddTtfFontInfoToBuf(pso, pstro, pfo);
    }
    // The string is recorded (or dropped); the host draws nothing for it either way.
    return FALSE;
}

BOOL AddTtfFontInfoToBuf(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo) {
    CLogScope scope("AddTtfFontInfoToBuf");
    // Any of the three missing drops the string, although the log names only pwszOrg.
    if (!pstro || !pstro->pwszOrg || !pfo) {
        LogMessage("AddTtfFontInfoToBuf : pstro->pwszOrg is NULL.");
        return FALSE;
    }
    return StoreTrueTypeRecord(pso, pstro, pfo, "AddTtfFontInfoToBuf", 1);
}

BOOL AddDevFontInfoToBuf(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo) {
    CLogScope scope("AddDevFontInfoToBuf");
    PDEVOBJ pdevobj = DevObjOfSurface(pso);
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    if (!pOemPDEV || !pfo) {
        LogMessage("AddDevFontInfoToBuf : no device state or font object.");
        return FALSE;
    }
    const BYTE* byteValue = pOemPDEV->m_UIInfo.byteValue;
    // Text keys are on only when the setting byte is exactly 1.
    const bool bTextKeys = byteValue[SETTING_TEXT_KEYS] == 1;
    const FLOAT fReduceRate = GetReduceRate(pOemPDEV, REDUCE_PERCENT_MIN_DEVFONT);
    if (!pstro || !pstro->pwszOrg) {
        LogMessage("AddDevFontInfoToBuf : pstro->pwszOrg is NULL.");
        return FALSE;
    }
    const WCHAR* pwszFamily = FamilyNameOf(pfo);

    // Family name in UTF-8 (empty when it does not fit).
    char szFontName[FONT_NAME_UTF8_SIZE] = {};
    // Length -1 converts through the terminating zero; a null family or a failed conversion leaves
    // the name empty, which GetDeviceFontType and the builders then see.
    if (pwszFamily &&
        WideCharToMultiByte(CP_UTF8, 0, pwszFamily, -1, szFontName, sizeof szFontName, nullptr, nullptr) == 0)
        szFontName[0] = '\0';

    // The string in the ANSI code page, with room behind it for the builders.
    const DWORD cGlyphs = pstro->cGlyphs;
    // Keeps 2 * cGlyphs + 1026 within 0x7FFFFFFF so the int casts for WideCharToMultiByte stay
    // positive; two bytes per glyph cover double-byte code pages.
    if (cGlyphs > (0x7FFFFFFFu - ANSI_TEXT_SPARE) / 2) {
        LogMessage("AddDevFontInfoToBuf : the string is too long. (%u)", static_cast<unsigned>(cGlyphs));
        return FALSE;
    }
    DWORD dwTextBufSize = 2 * cGlyphs + ANSI_TEXT_SPARE;
    CLocalBlock<char> ansiText;
    if (!ansiText.Allocate(dwTextBufSize)) {
        LogMessage("AddDevFontInfoToBuf : failed to allocate the buffer. (szAnsiTextData)");
        return FALSE;
    }
    // An empty string, a failed conversion or a converted text starting with a zero byte all count
    // as no text.
    if (cGlyphs == 0 ||
        WideCharToMultiByte(CP_ACP, 0, pstro->pwszOrg, static_cast<int>(cGlyphs), ansiText.Get(),
                            static_cast<int>(dwTextBufSize - 1), nullptr, nullptr) <= 0 ||
        ansiText.Get()[0] == '\0') {
        LogMessage("AddDevFontInfoToBuf : the string has no ANSI text. (%d)", static_cast<int>(GetLastError()));
        return FALSE;
    }
    int nHeight = GetFontHeight(pfo);
    // strlen stops at the first zero byte, so only the text before it is measured.
    DWORD dwLength = static_cast<DWORD>(strlen(ansiText.Get()));
    // The left edge of the background rectangle becomes the X of the builders' ESC $ position
    // command.
    const DWORD dwPositionX = static_cast<DWORD>(pstro->rclBkGround.left);
    const BYTE uiFontType = GetDeviceFontType(szFontName);
    LogMessage("AddDevFontInfoToBuf : szFontName = %s, uiFontType = %u, dwAnsiTextLength = %u, height = %d", szFontName,
               unsigned{uiFontType}, static_cast<unsigned>(dwLength), nHeight);

    CLocalBlock<BYTE> command;
    DWORD dwCommandSize = 0;
    switch (uiFontType) {
    case FTYPE_DEVICE_FONT: {
        if (bTextKeys) {
            // The text-key helpers take the pointer and may swap in a new block; Reset hands the
            // final block back so ansiText frees it.
            PSTR pszText = ansiText.Release();
            SaveCouponImgName(pdevobj, &pszText, &dwLength);
            TextReplacementWithText(pdevobj, &pszText, &dwLength, &dwTextBufSize);
            ansiText.Reset(pszText);
        }
        // This fallback stores the text with two trailing zero bytes, not one as
        // AddTtfFontInfoToBuf does.
        if (fReduceRate != 1.0f || byteValue[SETTING_ROTATION] != 0 || byteValue[SETTING_PREVIEW] != 0) {
            // Reduced, rotated or previewed pages draw printer-font text as TrueType text, as drawn.
            LogMessage("AddDevFontInfoToBuf : Set the font type as TTF");
            return StoreTrueTypeRecord(pso, pstro, pfo, "AddDevFontInfoToBuf", 2);
        }
        // A nonzero result means the text-key path has already recorded the string, and only this
        // path answers TRUE.
        if (bTextKeys && AddTextKeyImgBufAndDevFontData(pdevobj, pso, pstro, pfo, szFontName, ansiText.Get(), dwLength,
                                                        dwPositionX) != 0)
            return TRUE;
        dwCommandSize = GetDevFontCommand(command.Out(), szFontName, ansiText.Get(), &dwLength, dwPositionX, pfo);
        break;
    }
    case FTYPE_DEVICE_BARCODE: {
        const BYTE byType = GetBarcodeType(szFontName);
        // Codes follow the page reduction only when SETTING_REDUCE_CODES is set; otherwise their
        // scale stays 1.
        const FLOAT fScale = byteValue[SETTING_REDUCE_CODES] ? fReduceRate : 1.0f;
        if (byType == 0) return FALSE;
        // Codes 65..129 go to the 1D builder and 130..152 to the 2D builder; the builders may
        // change dwLength and nHeight.
        if (byType >= BARTYPE_UPC_A && byType <= BARTYPE_USER_1D) {
            dwCommandSize = Get1dCodeCommand(&pOemPDEV->m_UIInfo, command.Out(), szFontName, ansiText.Get(), &dwLength,
                                             dwTextBufSize, byType, &nHeight, dwPositionX, fScale);
        } else if (byType >= BARTYPE_PDF417 && byType <= BARTYPE_USER_2D) {
            dwCommandSize = Get2dCodeCommand(&pOemPDEV->m_UIInfo, command.Out(), szFontName, ansiText.Get(), &dwLength,
                                             dwTextBufSize, byType, &nHeight, dwPositionX, fScale);
        }
        // Preview data is added only after a command was built; when it fails the text stays as it
        // was and the result is not checked.
        if (dwCommandSize && byteValue[SETTING_PREVIEW] != 0) {
            PSTR pszText = ansiText.Release();
            AddBarCodePreviewData(pdevobj, szFontName, &pszText, &dwLength, &dwTextBufSize, byType);
            ansiText.Reset(pszText);
        }
        break;
    }
    case FTYPE_DEVICE_FONT_CONTROL:
        dwCommandSize = GetFontControlCommand(command.Out(), ansiText.Get(), dwLength);
        // The control fonts yield only commands, so the record carries no text.
        dwLength = 0;
        break;
    case FTYPE_DEVICE_FONT_CONTROL_A:
        dwCommandSize = GetCommandFromFile(pOemPDEV, command.Out(), ansiText.Get(), dwLength);
        dwLength = 0;
        break;
    default: LogMessage("AddDevFontInfoToBuf : NOT SUPPORTTED RESIDENT FONT TYPE."); return FALSE;
    }
    // Without a command nothing is recorded; this includes a barcode type that fell in neither
    // range.
    if (dwCommandSize == 0) {
        LogMessage("AddDevFontInfoToBuf : no command for the string; nothing is recorded.");
        return FALSE;
    }
    // The command block goes where the TrueType path puts the family name, and the rewritten text
    // follows with the height the builders may have changed.
    return AddFontDataToBuf(pso, pstro, pfo, uiFontType, nHeight, command.Get(), dwCommandSize,
                            reinterpret_cast<const BYTE*>(ansiText.Get()), dwLength);
}

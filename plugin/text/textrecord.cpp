// textrecord.cpp - the text record format: writing a record, reading records back into the
// page preparation and the device text buffer, the half-turn re-positioning, and the font
// helpers shared by the text modules. See textrecord.h.
#include "textrecord.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "debuglog.h"
#include "devstate.h"
#include "memblock.h"
#include "settings.h"

namespace {

// Writes the 21-byte header of a record.
struct TextRecordHeader {
    // Values before encoding. The DWORD fields are stored as 16 bits each, so AddFontDataToBuf
    // checks height, positions and block lengths against TXTREC_FIELD_MAX before filling this.
    BYTE uiFontType;
    DWORD dwHeight;
    DWORD dwWeight;
    BYTE byItalic;
    BYTE byUnderline;
    BYTE byStrikeOut;
    BYTE byCharSet;
    BYTE byPitchAndFamily;
    DWORD dwPositionX;
    DWORD dwPositionY;
    DWORD dwBlock1Size;
    DWORD dwBlock2Size;
};

// Lays the fields out at the TXTREC_OFS_* offsets of p, which must have room for
// TXTREC_HEADER_SIZE bytes. Width, escapement and orientation are written as 0 whatever the header
// holds, and ExtractTTFInfo reads them back into the LOGFONTW.
void WriteTextRecordHeader(BYTE* p, const TextRecordHeader& h) {
    p[TXTREC_OFS_TYPE] = h.uiFontType;
    PutLE16(p + TXTREC_OFS_HEIGHT, h.dwHeight);
    p[TXTREC_OFS_WIDTH] = 0;
    p[TXTREC_OFS_ESCAPEMENT] = 0;
    p[TXTREC_OFS_ORIENTATION] = 0;
    PutLE16(p + TXTREC_OFS_WEIGHT, h.dwWeight);
    p[TXTREC_OFS_ITALIC] = h.byItalic;
    p[TXTREC_OFS_UNDERLINE] = h.byUnderline;
    p[TXTREC_OFS_STRIKEOUT] = h.byStrikeOut;
    p[TXTREC_OFS_CHARSET] = h.byCharSet;
    p[TXTREC_OFS_PITCHFAMILY] = h.byPitchAndFamily;
    PutLE16(p + TXTREC_OFS_POSX, h.dwPositionX);
    PutLE16(p + TXTREC_OFS_POSY, h.dwPositionY);
    PutLE16(p + TXTREC_OFS_BLOCK1_SIZE, h.dwBlock1Size);
    PutLE16(p + TXTREC_OFS_BLOCK2_SIZE, h.dwBlock2Size);
}

// Accepts 0 to 65535 inclusive. For example, -1 (a string starting left of the page) and 65536
// both fail, and the string is then not recorded.
bool FitsRecordField(LONGLONG llValue) { return llValue >= 0 && llValue <= static_cast<LONGLONG>(TXTREC_FIELD_MAX); }

// Type 5: fills the LOGFONTW, the position and the caller's text; answers the next offset,
// 0 when the caller gave no room for the result.
DWORD ExtractTTFInfo(POEMPDEV pOemPDEV, DWORD dwPos, const TextRecordView& rec, LOGFONTW* plf, DWORD* pdwPositionX,
                     DWORD* pdwPositionY, WCHAR* pwszText, DWORD cchText) {
    CLogScope scope("ExtractTTFInfo");
    // A zero cchText is refused here, so the later cchText - 1 cannot wrap around to a huge
    // length.
    if (!plf || !pdwPositionX || !pdwPositionY || !pwszText || cchText == 0) {
        LogMessage("ExtractTTFInfo : no room for the record at %u.", static_cast<unsigned>(dwPos));
        return 0;
    }
    const BYTE* p = pOemPDEV->pTxtBufStart + dwPos;
    // A negative lfHeight asks GDI for a character height rather than a cell height. For example,
    // a stored height of 24 becomes -24.
    plf->lfHeight = -static_cast<LONG>(rec.wHeight);
    plf->lfWidth = p[TXTREC_OFS_WIDTH];
    plf->lfEscapement = p[TXTREC_OFS_ESCAPEMENT];
    plf->lfOrientation = p[TXTREC_OFS_ORIENTATION];
    plf->lfWeight = GetLE16(p + TXTREC_OFS_WEIGHT);
    plf->lfItalic = p[TXTREC_OFS_ITALIC];
    plf->lfUnderline = p[TXTREC_OFS_UNDERLINE];
    plf->lfStrikeOut = p[TXTREC_OFS_STRIKEOUT];
    plf->lfCharSet = p[TXTREC_OFS_CHARSET];
    plf->lfPitchAndFamily = p[TXTREC_OFS_PITCHFAMILY];
    *pdwPositionX = rec.wPositionX;
    *pdwPositionY = rec.wPositionY;

    // Only a strictly greater positionY replaces the remembered line. Of two strings on the same
    // line, the first one read keeps its height.
    if (rec.wPositionY > pOemPDEV->dwLastTxt_PosY) {
        pOemPDEV->dwLastTxt_PosY = rec.wPositionY;
        pOemPDEV->dwLastTxt_Height = rec.wHeight;  // |lfHeight|
    }

    // Family name: block 1 as UTF-16LE, at most LF_FACESIZE - 1 characters.
    DWORD cchFace = rec.dwBlock1Size / 2;
    // With LF_FACESIZE 32, at most 31 characters are copied, so index 31 is left for the
    // terminator that is written after the loop.
    if (cchFace > LF_FACESIZE - 1) cchFace = LF_FACESIZE - 1;
    DWORD i = 0;
    for (; i < cchFace; ++i) {
        // Block 1 is read two bytes at a time with GetLE16, so an odd block length drops its last
        // byte. The loop stops at the first zero character.
        WCHAR ch = static_cast<WCHAR>(GetLE16(rec.pbyBlock1 + 2 * i));
        if (ch == 0) break;
        plf->lfFaceName[i] = ch;
    }
    plf->lfFaceName[i] = 0;

    // Text: block 2 as UTF-16LE, cut to the caller's buffer (one character kept for the zero).
    DWORD cchCopy = rec.dwBlock2Size / 2;
    // For example, a 5000-character string with cchText 4096 is cut to 4095 characters, and
    // pwszText[4095] receives the zero.
    if (cchCopy > cchText - 1) {
        LogMessage("ExtractTTFInfo : text of %u characters cut to %u.", static_cast<unsigned>(cchCopy),
                   static_cast<unsigned>(cchText - 1));
        cchCopy = cchText - 1;
    }
    for (DWORD k = 0; k < cchCopy; ++k) pwszText[k] = static_cast<WCHAR>(GetLE16(rec.pbyBlock2 + 2 * k));
    pwszText[cchCopy] = 0;

    LogMessage("ExtractTTFInfo : positionX = %u, positionY = %u, lfHeight = %d", static_cast<unsigned>(*pdwPositionX),
               static_cast<unsigned>(*pdwPositionY), static_cast<int>(plf->lfHeight));
    // This is the offset just past the record. ExtractFontInfoFromBuf subtracts one from it.
    return dwPos + rec.dwRecordSize;
}

// Types 1 to 4: copies the record into the device text buffer before the first record with a
// greater positionY; answers the next offset, 0 when the larger buffer cannot be had.
DWORD ExtractDevFontsInfo(POEMPDEV pOemPDEV, DWORD dwPos, const TextRecordView& rec, DWORD* pdwPositionY) {
    CLogScope scope("ExtractDevFontsInfo");
    if (pdwPositionY) *pdwPositionY = rec.wPositionY;
    const DWORD dwOldSize = pOemPDEV->pDevTxtBufStart ? pOemPDEV->dwDevTxtBufSize : 0;

    // Insertion point: the first record whose positionY is greater than the new one's. The
    // buffer is sorted, so a record not above the last one goes to the end without a scan.
    DWORD dwInsert = 0;
    // Fast path: the remembered last record is used only when it still reads as whole and ends
    // exactly at the buffer's end. Otherwise the scan below starts from offset 0.
    TextRecordView last{};
    const DWORD dwLast = pOemPDEV->dwDevTxtLastRecord;
    if (dwOldSize && ReadTextRecord(pOemPDEV->pDevTxtBufStart, dwOldSize, dwLast, &last) &&
        dwLast + last.dwRecordSize == dwOldSize && last.wPositionY <= rec.wPositionY) {
        dwInsert = dwOldSize;
    }
    // A record with an equal positionY does not stop the scan, so equal lines keep the order in
    // which they were read. A record that cannot be read ends the scan at its offset.
    while (dwInsert < dwOldSize) {
        TextRecordView cur{};
        if (!ReadTextRecord(pOemPDEV->pDevTxtBufStart, dwOldSize, dwInsert, &cur) || cur.wPositionY > rec.wPositionY)
            break;
        dwInsert += cur.dwRecordSize;
    }
    if (dwInsert > dwOldSize) dwInsert = dwOldSize;

    // The insertion point is found before growing, because GrowBlock may move the buffer. That is
    // also why pBuf is taken only after this call.
    if (!GrowBlock(&pOemPDEV->pDevTxtBufStart, &pOemPDEV->dwDevTxtBufSize, rec.dwRecordSize,
                   &pOemPDEV->dwDevTxtBufCapacity)) {
        LogMessage("ExtractDevFontsInfo : LocalAlloc failed with (%d)", static_cast<int>(GetLastError()));
        return 0;
    }
    BYTE* pBuf = pOemPDEV->pDevTxtBufStart;
    // The tail after the insertion point moves up by the new record's size. The ranges overlap, so
    // memmove is used, not memcpy.
    if (dwOldSize > dwInsert) memmove(pBuf + dwInsert + rec.dwRecordSize, pBuf + dwInsert, dwOldSize - dwInsert);
    // The record is copied from the text record buffer, so the view's block pointers are not used
    // here.
    memcpy(pBuf + dwInsert, pOemPDEV->pTxtBufStart + dwPos, rec.dwRecordSize);
    // The last record is the new one, or the one it was, moved along.
    pOemPDEV->dwDevTxtLastRecord = dwInsert == dwOldSize ? dwInsert : dwLast + rec.dwRecordSize;
    LogMessage("ExtractDevFontsInfo : uiFontType = %u, positionY = %u, inserted at %u, dwDevTxtBufSize = %u",
               unsigned{rec.uiFontType}, unsigned{rec.wPositionY}, static_cast<unsigned>(dwInsert),
               static_cast<unsigned>(pOemPDEV->dwDevTxtBufSize));
    return dwPos + rec.dwRecordSize;
}

}  // namespace

// Validates before it fills anything. Every failure leaves *pView zeroed, so a caller that ignores
// the result sees dwRecordSize 0.
BOOL ReadTextRecord(const BYTE* pBuf, DWORD dwBufSize, DWORD dwPos, TextRecordView* pView) {
    if (!pView) return FALSE;
    *pView = TextRecordView{};
    // dwPos is checked against dwBufSize first, so the subtractions below cannot wrap. The header
    // size is checked before n1 and n2 are read from it.
    if (!pBuf || dwPos >= dwBufSize || dwBufSize - dwPos < TXTREC_HEADER_SIZE) return FALSE;
    const BYTE* p = pBuf + dwPos;
    DWORD n1 = GetLE16(p + TXTREC_OFS_BLOCK1_SIZE);
    DWORD n2 = GetLE16(p + TXTREC_OFS_BLOCK2_SIZE);
    DWORD dwSize = TXTREC_HEADER_SIZE + n1 + n2;
    // Example: n1 = 4 and n2 = 6 give 31 bytes. At dwPos 100 of a 120-byte buffer only 20 bytes
    // remain, so the call fails.
    if (dwBufSize - dwPos < dwSize) return FALSE;
    pView->uiFontType = p[TXTREC_OFS_TYPE];
    pView->wHeight = GetLE16(p + TXTREC_OFS_HEIGHT);
    pView->wPositionX = GetLE16(p + TXTREC_OFS_POSX);
    pView->wPositionY = GetLE16(p + TXTREC_OFS_POSY);
    pView->pbyBlock1 = p + TXTREC_HEADER_SIZE;
    pView->dwBlock1Size = n1;
    pView->pbyBlock2 = p + TXTREC_HEADER_SIZE + n1;
    pView->dwBlock2Size = n2;
    pView->dwRecordSize = dwSize;
    return TRUE;
}

FLOAT GetReduceRate(POEMPDEV pOemPDEV, BYTE byMinPercent) {
    if (!pOemPDEV) return 1.0f;
    BYTE* byteValue = pOemPDEV->m_UIInfo.byteValue;
    // Reduction applies only when settings byte SETTING_REDUCTION is exactly 1. Any other value
    // means full size.
    if (byteValue[SETTING_REDUCTION] != 1) return 1.0f;
    switch (byteValue[SETTING_REDUCTION_STEP]) {
    case 1: return 0.75f;
    case 2: return 0.5f;
    case 3: return 0.25f;
    case 4: {
        // The custom percentage is brought into range and kept so for the device's life.
        BYTE& byPercent = byteValue[SETTING_REDUCTION_PERCENT];
        // Example with byMinPercent 10: a stored 5 becomes 10 (rate 0.10), and 150 becomes 100
        // (rate 1.0). The clamped value is written back into m_UIInfo, so later calls see it.
        if (byPercent < byMinPercent || byPercent > REDUCE_PERCENT_MAX) {
            byPercent = byPercent < byMinPercent ? byMinPercent : REDUCE_PERCENT_MAX;
            LogMessage("GetReduceRate : byteValue[41] = %d", static_cast<int>(byPercent));
        }
        return static_cast<FLOAT>(static_cast<double>(byPercent) / 100.0);
    }
    default: return 1.0f;
    }
}

int GetFontHeight(FONTOBJ* pfo) {
    CLogScope scope("GetFontHeight");
    if (!pfo) {
        LogMessage("GetFontHeight : pfo is NULL.");
        return -1;
    }
    // Both the metrics and the transform must be available, and XFORMOBJ_iGetXform must not report
    // 0xFFFFFFFF. In every failure case the answer is -1.
    IFIMETRICS* pifi = FONTOBJ_pifi(pfo);
    XFORMOBJ* pxo = FONTOBJ_pxoGetXform(pfo);
    XFORML xform{};
    if (!pifi || !pxo || XFORMOBJ_iGetXform(pxo, &xform) == 0xFFFFFFFF) {
        LogMessage("GetFontHeight : the font object gives no metrics or transform.");
        return -1;
    }
    // The length of the transform's second column is the vertical scale. Example: fwdUnitsPerEm
    // 2048 with eM21 0 and eM22 0.01 gives 20.48 + 0.5, truncated to 20.
    double dSum = static_cast<double>(xform.eM21) * xform.eM21 + static_cast<double>(xform.eM22) * xform.eM22;
    FLOAT fScale = std::sqrt(static_cast<FLOAT>(dSum));
    double dHeight = std::trunc(static_cast<double>(pifi->fwdUnitsPerEm) * fScale + 0.5);
    // Written as a negated range test so that a NaN, which fails every comparison, is also
    // rejected before the cast to int.
    if (!(dHeight >= -2147483647.0 && dHeight <= 2147483647.0)) {
        LogMessage("GetFontHeight : the height is out of range.");
        return -1;
    }
    LogMessage("GetFontHeight : fwdUnitsPerEm = %d, height = %d", static_cast<int>(pifi->fwdUnitsPerEm),
               static_cast<int>(dHeight));
    return static_cast<int>(dHeight);
}

const char* StrStrNoCase(const char* szText, const char* szPattern) {
    // An empty text or pattern answers NULL, not the text's start as strstr would for an empty
    // pattern.
    if (!szText || !szPattern || !*szText || !*szPattern) return nullptr;
    for (const char* pStart = szText; *pStart; ++pStart) {
        const char* t = pStart;
        const char* p = szPattern;
        // Each character is cast to unsigned char before toupper, so bytes above 127 are never
        // passed to it as negative values.
        while (*t && *p && toupper(static_cast<unsigned char>(*t)) == toupper(static_cast<unsigned char>(*p))) {
            ++t;
            ++p;
        }
        // The pattern was used up, so every character matched from pStart on. The first such start
        // in the text is answered.
        if (!*p) return pStart;
    }
    return nullptr;
}

BYTE GetDeviceFontType(const char* szFontName) {
    CLogScope scope("GetDeviceFontType");
    // A NULL name is treated as an empty one. It matches no mark and is classified as a barcode.
    const char* szName = szFontName ? szFontName : "";
    BYTE uiFontType = FTYPE_DEVICE_BARCODE;
    static const char* const kTextFontMarks[] = {"FontA", "FontB", "FontC", "Chinese", "Korean", "Japanese"};
    // The exact names are tested before the substring marks because "FontControl" and
    // "FontControlA" both contain "FontC". Tested the other way round, they would be taken as type
    // 1.
    if (strcmp(szName, "FontControl") == 0 || strcmp(szName, "Control") == 0) {
        uiFontType = FTYPE_DEVICE_FONT_CONTROL;
    } else if (strcmp(szName, "FontControlA") == 0) {
        uiFontType = FTYPE_DEVICE_FONT_CONTROL_A;
    } else {
        // Any mark anywhere in the name, in any case, selects type 1. For example, "MyfontB"
        // matches through "FontB".
        for (const char* pszMark : kTextFontMarks)
            if (StrStrNoCase(szName, pszMark)) uiFontType = FTYPE_DEVICE_FONT;
    }
    LogMessage("GetDeviceFontType : %s = %u", szName, unsigned{uiFontType});
    return uiFontType;
}

BOOL AddFontDataToBuf(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, BYTE uiFontType, int nHeight, const BYTE* pbyBlock1,
                      DWORD dwBlock1Size, const BYTE* pbyBlock2, DWORD dwBlock2Size) {
    CLogScope scope("AddFontDataToBuf");
    POEMPDEV pOemPDEV = DeviceState(DevObjOfSurface(pso));
    if (!pOemPDEV || !pstro) {
        LogMessage("AddFontDataToBuf : no device state or string object.");
        return FALSE;
    }
    // A block may be absent only when its length is zero.
    if ((dwBlock1Size && !pbyBlock1) || (dwBlock2Size && !pbyBlock2)) {
        LogMessage("AddFontDataToBuf : a block is missing.");
        return FALSE;
    }
    const LONG lPositionX = pstro->rclBkGround.left;
    const LONG lPositionY = pstro->rclBkGround.top;
    LogMessage("AddFontDataToBuf : uiFontType = %u, height = %d, positionX = %d, positionY = %d, n1 = %u, n2 = %u",
               unsigned{uiFontType}, nHeight, static_cast<int>(lPositionX), static_cast<int>(lPositionY),
               static_cast<unsigned>(dwBlock1Size), static_cast<unsigned>(dwBlock2Size));

    // The record holds height, positions and block lengths in 16 bits; a string that does not
    // fit is not recorded rather than recorded wrongly.
    if (!FitsRecordField(nHeight) || !FitsRecordField(lPositionX) || !FitsRecordField(lPositionY) ||
        dwBlock1Size > TXTREC_FIELD_MAX || dwBlock2Size > TXTREC_FIELD_MAX) {
        LogMessage("AddFontDataToBuf : the string does not fit a text record and is not recorded.");
        return FALSE;
    }
    const DWORD dwRecordSize = TXTREC_HEADER_SIZE + dwBlock1Size + dwBlock2Size;
    // Without a buffer, the stored size is not trusted and the record goes to offset 0.
    const DWORD dwOldSize = pOemPDEV->pTxtBufStart ? pOemPDEV->dwTxtBufSize : 0;
    // This guards the addition dwOldSize + dwRecordSize against wrapping past 0xFFFFFFFF before
    // the buffer is grown.
    if (dwOldSize > 0xFFFFFFFFu - dwRecordSize) {
        LogMessage("AddFontDataToBuf : the text record buffer is full.");
        return FALSE;
    }

    if (!GrowBlock(&pOemPDEV->pTxtBufStart, &pOemPDEV->dwTxtBufSize, dwRecordSize, &pOemPDEV->dwTxtBufCapacity)) {
        LogMessage("AddFontDataToBuf : LocalAlloc failed with (%d)", static_cast<int>(GetLastError()));
        return FALSE;
    }

    // Value-initialised, so weight, underline, strike-out, character set and pitch stay 0 when the
    // font object gives no IFIMETRICS.
    TextRecordHeader h{};
    h.uiFontType = uiFontType;
    h.dwHeight = static_cast<DWORD>(nHeight);
    IFIMETRICS* pifi = pfo ? FONTOBJ_pifi(pfo) : nullptr;
    if (pifi) {
        h.dwWeight = pifi->usWinWeight;
        h.byUnderline = (pifi->fsSelection & FM_SEL_UNDERSCORE) ? 1 : 0;
        h.byStrikeOut = (pifi->fsSelection & FM_SEL_STRIKEOUT) ? 1 : 0;
        h.byCharSet = pifi->jWinCharSet;
        h.byPitchAndFamily = pifi->jWinPitchAndFamily;
    }
    h.byItalic = (pfo && (pfo->flFontType & FO_SIM_ITALIC)) ? 1 : 0;
    h.dwPositionX = static_cast<DWORD>(lPositionX);
    h.dwPositionY = static_cast<DWORD>(lPositionY);
    h.dwBlock1Size = dwBlock1Size;
    h.dwBlock2Size = dwBlock2Size;
    // GrowBlock has already raised dwTxtBufSize by the record's size, so the new record starts at
    // the old end.
    BYTE* pRecord = pOemPDEV->pTxtBufStart + dwOldSize;
    WriteTextRecordHeader(pRecord, h);
    if (dwBlock1Size) memcpy(pRecord + TXTREC_HEADER_SIZE, pbyBlock1, dwBlock1Size);
    if (dwBlock2Size) memcpy(pRecord + TXTREC_HEADER_SIZE + dwBlock1Size, pbyBlock2, dwBlock2Size);

    // Example: height 24 at positionY 100 gives a bottom of 124. This raises dwBottomTxtCoordinate
    // only when it is greater than the current value.
    const DWORD dwBottom = h.dwHeight + h.dwPositionY;
    if (dwBottom > pOemPDEV->dwBottomTxtCoordinate) pOemPDEV->dwBottomTxtCoordinate = dwBottom;
    LogMessage("AddFontDataToBuf : dwTxtBufSize = %u, dwBottomTxtCoordinate = %u",
               static_cast<unsigned>(pOemPDEV->dwTxtBufSize), static_cast<unsigned>(pOemPDEV->dwBottomTxtCoordinate));
    return TRUE;
}

DWORD ExtractFontInfoFromBuf(POEMPDEV pOemPDEV, DWORD dwPos, LOGFONTW* plf, DWORD* pdwPositionX, DWORD* pdwPositionY,
                             WCHAR* pwszText, DWORD cchText) {
    CLogScope scope("ExtractFontInfoFromBuf");
    if (!pOemPDEV) return 0;
    TextRecordView rec{};
    if (!ReadTextRecord(pOemPDEV->pTxtBufStart, pOemPDEV->dwTxtBufSize, dwPos, &rec)) {
        LogMessage("ExtractFontInfoFromBuf : no whole record at %u. (dwTxtBufSize = %u)", static_cast<unsigned>(dwPos),
                   static_cast<unsigned>(pOemPDEV->dwTxtBufSize));
        return 0;
    }
    DWORD dwNext = 0;
    // Any type outside 1 to 5, including FTYPE_UNKNOWN, stops the reading with 0.
    switch (rec.uiFontType) {
    case FTYPE_DEVICE_FONT:
    case FTYPE_DEVICE_BARCODE:
    case FTYPE_DEVICE_FONT_CONTROL:
    case FTYPE_DEVICE_FONT_CONTROL_A: dwNext = ExtractDevFontsInfo(pOemPDEV, dwPos, rec, pdwPositionY); break;
    case FTYPE_TRUETYPE:
        dwNext = ExtractTTFInfo(pOemPDEV, dwPos, rec, plf, pdwPositionX, pdwPositionY, pwszText, cchText);
        break;
    default: LogMessage("ExtractFontInfoFromBuf : FTYPE_UNKNOWN. (%x)", unsigned{rec.uiFontType}); return 0;
    }
    // A record is at least 21 bytes long, so a successful answer is at least 20 and never collides
    // with the stop value 0. For example, a 30-byte record at 0 answers 29.
    return dwNext == 0 ? 0 : dwNext - 1;
}

void RePositionDevTxt_R180(PBYTE* ppDevTxtBufStart, DWORD dwDevTxtBufSize, DWORD dwPageHeight) {
    CLogScope scope("RePositionDevTxt_R180");
    LogMessage("RePositionDevTxt_R180 : dwDevTxtBufSize = %u, page height = %u", static_cast<unsigned>(dwDevTxtBufSize),
               static_cast<unsigned>(dwPageHeight));
    // The buffer is given by address, but only its contents change; *ppDevTxtBufStart is neither
    // reallocated nor replaced.
    if (!ppDevTxtBufStart || !*ppDevTxtBufStart || dwDevTxtBufSize == 0) return;
    BYTE* pBuf = *ppDevTxtBufStart;

    // The records must tile the buffer exactly; a damaged buffer is left as it is.
    for (DWORD dwPos = 0; dwPos < dwDevTxtBufSize;) {
        TextRecordView rec{};
        if (!ReadTextRecord(pBuf, dwDevTxtBufSize, dwPos, &rec)) {
            LogMessage("RePositionDevTxt_R180 : no whole record at %u.", static_cast<unsigned>(dwPos));
            return;
        }
        dwPos += rec.dwRecordSize;
    }

    // The records are read from a copy because writing them in reverse order in place would
    // overwrite records not yet read.
    CLocalBlock<BYTE> copy;
    if (!copy.Allocate(dwDevTxtBufSize)) {
        LogMessage("RePositionDevTxt_R180 : LocalAlloc failed with (%d)", static_cast<int>(GetLastError()));
        return;
    }
    memcpy(copy.Get(), pBuf, dwDevTxtBufSize);
    for (DWORD dwPos = 0; dwPos < dwDevTxtBufSize;) {
        TextRecordView rec{};
        // The result is not checked here because the first pass already proved that every record
        // reads whole.
        ReadTextRecord(copy.Get(), dwDevTxtBufSize, dwPos, &rec);
        // The record at dwPos of size s ends up at bufSize - (dwPos + s). Example: records of 30
        // and 25 bytes in 55 bytes land at 25 and 0.
        BYTE* pDest = pBuf + (dwDevTxtBufSize - (dwPos + rec.dwRecordSize));
        memcpy(pDest, copy.Get() + dwPos, rec.dwRecordSize);
        // Example with page height 1000: Y 100 becomes 900 and Y 300 becomes 700. The ascending
        // order, once reversed, stays ascending.
        PutLE16(pDest + TXTREC_OFS_POSY, dwPageHeight - rec.wPositionY);
        dwPos += rec.dwRecordSize;
    }
}

// textkeys.cpp - text keys and coupons. See textkeys.h.
#include "textkeys.h"

#include <cstring>

#include "debuglog.h"
#include "devfont.h"
#include "devstate.h"
#include "memblock.h"
#include "textrecord.h"

namespace {

constexpr char FIELD_SEPARATOR = '\t';
constexpr char FIELD_NOT_USED[] = "_NULL_";
constexpr char COUPON_SEPARATOR = '/';
constexpr DWORD TEXTKEY_MAX_ENTRIES = 255;
constexpr DWORD PIECE_SPARE = 128;  // room behind a text piece for the printer-font bytes
static_assert(PIECE_SPARE >= DEVFONT_TEXT_SUFFIX_MAX, "GetDevFontCommand appends up to 5 bytes behind the text");
constexpr DWORD NOT_SEARCHED = 0xFFFFFFFFu;  // no position of a text (lengths stay below 4 GiB - 1)
constexpr DWORD IMAGE_PATH_CHARS = 256;      // at most 255 characters and the zero
const WCHAR* const IMAGE_FOLDER = WSZ("\\NRP-K70\\");
const WCHAR* const IMAGE_SUFFIX = WSZ(".bin");

// One usable entry of the key table: its key and the one other field its user needs.
struct TextKeyEntry {
    CLocalBlock<char> key;
    DWORD dwKeyLength = 0;
    CLocalBlock<char> value;
    DWORD dwValueLength = 0;
    // The replacement image once read for one string, so that a key occurring many times is
    // read from its file once.
    CLocalBlock<BYTE> image;
    DWORD dwImageSize = 0;
};

// The usable entries of the key table, read once for one user.
class CTextKeyTable {
public:
    // Reads "NumTextKey" and every entry; an entry that cannot be read or lacks one of the two
    // fields is logged and skipped. False (logged with pszNumMissing) without "NumTextKey".
    bool Load(PDEVOBJ pdevobj, UINT uCodePage, DWORD dwField, const char* pszCaller, const char* pszNumMissing,
              const char* pszFieldName) {
        DWORD dwSize = 0;
        CLocalBlock<BYTE> num(GetPrinterDataFromReg(pdevobj, TEXTKEY_REG_NUM, &dwSize, CP_UTF8));
        if (!num) {
            LogMessage("%s", pszNumMissing);
            return false;
        }
        const DWORD dwCount = num.Get()[0];
        LogMessage("%s : NumTextKey = %u", pszCaller, static_cast<unsigned>(dwCount));
        for (DWORD i = 0; i < dwCount && i < TEXTKEY_MAX_ENTRIES; ++i) {
            char szName[16];
            NkFormatA(szName, sizeof szName, TEXTKEY_REG_ENTRY_FORMAT, static_cast<int>(i));
            WCHAR wszName[16];
            size_t k = 0;
            for (; szName[k] != '\0'; ++k) wszName[k] = static_cast<WCHAR>(szName[k]);
            wszName[k] = 0;
            DWORD dwValueSize = 0;
            CLocalBlock<char> entry(
                reinterpret_cast<char*>(GetPrinterDataFromReg(pdevobj, wszName, &dwValueSize, uCodePage)));
            if (!entry) {
                LogMessage("%s : GetPrinterDataFromReg returned NULL. (%s)", pszCaller, szName);
                continue;
            }
            TextKeyEntry& e = m_entries[m_dwCount];
            e.key.Reset(GetTokenFromTextKeyData(entry.Get(), dwValueSize, &e.dwKeyLength, TEXT_KEY));
            if (!IsTextKeyFieldUsed(e.key.Get(), e.dwKeyLength)) {
                LogMessage("%s : szTextKey is NULL or dwTextKeyLength is ZERO", pszCaller);
                continue;
            }
            e.value.Reset(GetTokenFromTextKeyData(entry.Get(), dwValueSize, &e.dwValueLength, dwField));
            if (!IsTextKeyFieldUsed(e.value.Get(), e.dwValueLength)) {
                LogMessage("%s : sz%s is NULL or dw%sLength is ZERO", pszCaller, pszFieldName, pszFieldName);
                continue;
            }
            ++m_dwCount;
        }
        return true;
    }
    DWORD Count() const { return m_dwCount; }
    const TextKeyEntry& Entry(DWORD i) const { return m_entries[i]; }
    TextKeyEntry& Entry(DWORD i) { return m_entries[i]; }

private:
    TextKeyEntry m_entries[TEXTKEY_MAX_ENTRIES];
    DWORD m_dwCount = 0;
};

// GetTextKeyImgBufFromFile for one name. With dwKnownSize (an image already read for this
// string, of that size) the file is not read again: only the lines of a read are logged and
// dwKnownSize answered, the buffer pointers may then be NULL.
DWORD LoadKeyImage(const char* pszName, PBYTE* ppbyBuffer, DWORD* pdwSize, DWORD dwKnownSize);

// A name of an image file from printer data that could reach outside the package folder.
bool IsUnsafeImageName(const char* pszName) {
    return strchr(pszName, '\\') || strchr(pszName, '/') || strchr(pszName, ':') || strstr(pszName, "..");
}

// First position >= dwFrom where the key lies in the text, or dwLength.
DWORD FindKey(const char* pszText, DWORD dwLength, DWORD dwFrom, const char* pszKey, DWORD dwKeyLength) {
    for (DWORD s = dwFrom; s < dwLength && dwLength - s >= dwKeyLength; ++s)
        if (memcmp(pszText + s, pszKey, dwKeyLength) == 0) return s;
    return dwLength;
}

// Replaces every occurrence of one entry's key in the text by its alternate text, scanning from
// the left and going on behind each inserted text. A text that changes length is rebuilt once
// for all its occurrences; the log shows each replacement as if made one after the other (its
// place in the new text and the length after it). FALSE when the text cannot grow (too large,
// or no memory): the occurrences that fit are replaced, and no further entry is to be tried.
bool ReplaceKey(const TextKeyEntry& e, PSTR* ppszText, DWORD* pdwLength, DWORD* pdwCapacity) {
    const DWORD dwKey = e.dwKeyLength;
    const DWORD dwAlt = e.dwValueLength;
    const DWORD dwLength = *pdwLength;
    const DWORD dwCapacity = *pdwCapacity;
    PSTR pszText = *ppszText;
    if (dwAlt == dwKey) {
        for (DWORD s = FindKey(pszText, dwLength, 0, e.key.Get(), dwKey); s < dwLength;
             s = FindKey(pszText, dwLength, s + dwKey, e.key.Get(), dwKey)) {
            memcpy(pszText + s, e.value.Get(), dwAlt);
            LogMessage("TextReplacementWithText : '%s' replaced at %u, length = %u", e.key.Get(),
                       static_cast<unsigned>(s), static_cast<unsigned>(dwLength));
        }
        return true;
    }

    // The occurrences, counted while the text stays below 2 GiB; the spare room behind the text
    // stays as large as it was.
    DWORD dwCount = 0;
    bool bTooLarge = false;
    for (DWORD s = FindKey(pszText, dwLength, 0, e.key.Get(), dwKey); s < dwLength;
         s = FindKey(pszText, dwLength, s + dwKey, e.key.Get(), dwKey)) {
        const DWORD dwCapacityBefore = dwCapacity + dwCount * (dwAlt - dwKey);
        if (dwAlt > dwKey && dwAlt - dwKey > 0x7FFFFFFFu - dwCapacityBefore) {
            bTooLarge = true;
            break;
        }
        ++dwCount;
    }
    if (dwCount) {
        const DWORD dwNewCapacity = dwCapacity + dwCount * (dwAlt - dwKey);
        CLocalBlock<char> text;
        if (!text.Allocate(dwNewCapacity)) {
            LogMessage("TextReplacementWithText : failed to allocate the buffer. (%u)",
                       static_cast<unsigned>(dwNewCapacity));
            return false;
        }
        DWORD dwFrom = 0;  // in the old text
        DWORD dwTo = 0;    // in the new one
        DWORD s = FindKey(pszText, dwLength, 0, e.key.Get(), dwKey);
        for (DWORD k = 0; k < dwCount; ++k, s = FindKey(pszText, dwLength, dwFrom, e.key.Get(), dwKey)) {
            memcpy(text.Get() + dwTo, pszText + dwFrom, s - dwFrom);
            dwTo += s - dwFrom;
            memcpy(text.Get() + dwTo, e.value.Get(), dwAlt);
            LogMessage("TextReplacementWithText : '%s' replaced at %u, length = %u", e.key.Get(),
                       static_cast<unsigned>(dwTo), static_cast<unsigned>(dwLength + (k + 1) * (dwAlt - dwKey)));
            dwTo += dwAlt;
            dwFrom = s + dwKey;
        }
        memcpy(text.Get() + dwTo, pszText + dwFrom, dwCapacity - dwFrom);
        LocalFree(pszText);
        *ppszText = text.Release();
        *pdwLength = dwLength + dwCount * (dwAlt - dwKey);
        *pdwCapacity = dwNewCapacity;
    }
    if (bTooLarge) {
        LogMessage("TextReplacementWithText : the text grows too large.");
        return false;
    }
    return true;
}

// Appends a name to the device's coupon list ("a/b\0" -> "a/b/name\0").
bool AppendCouponName(POEMPDEV pOemPDEV, const char* pszName, DWORD dwNameLength) {
    const DWORD dwOld = pOemPDEV->szCouponImgName ? pOemPDEV->dwCouponImgNameLength : 0;
    CLocalBlock<char> list;
    if (!list.Allocate(static_cast<SIZE_T>(dwOld) + dwNameLength + 1)) {
        LogMessage("SaveCouponImgName : failed to allocate the buffer.");
        return false;
    }
    DWORD dwPos = 0;
    if (dwOld) {
        memcpy(list.Get(), pOemPDEV->szCouponImgName, dwOld - 1);  // without its zero
        dwPos = dwOld - 1;
        list.Get()[dwPos++] = COUPON_SEPARATOR;
    }
    memcpy(list.Get() + dwPos, pszName, dwNameLength);
    if (pOemPDEV->szCouponImgName) LocalFree(pOemPDEV->szCouponImgName);
    pOemPDEV->szCouponImgName = list.Release();
    pOemPDEV->dwCouponImgNameLength = dwPos + dwNameLength + 1;
    return true;
}

}  // namespace

PBYTE GetPrinterDataFromReg(PDEVOBJ pdevobj, LPCWSTR pszValueName, DWORD* pdwSize, UINT uCodePage) {
    CLogScope scope("GetPrinterDataFromReg");
    if (pdwSize) *pdwSize = 0;
    if (!pdevobj || !pdevobj->hPrinter) {
        LogMessage("pdevobj->hPrinter is NULL.");
        return nullptr;
    }
    if (!pszValueName || !pdwSize) return nullptr;
    DWORD dwNeeded = 0;
    DWORD dwResult =
        GetPrinterDataExW(pdevobj->hPrinter, TEXTKEY_REG_KEY, pszValueName, nullptr, nullptr, 0, &dwNeeded);
    if (dwResult != ERROR_SUCCESS && dwResult != ERROR_MORE_DATA) {
        LogMessage("GetPrinterDataFromReg : GetPrinterDataEx failed. (%d)", static_cast<int>(dwResult));
        return nullptr;
    }
    const DWORD dwBufSize = dwNeeded + 1;
    CLocalBlock<BYTE> raw;
    if (dwNeeded == 0xFFFFFFFFu || !raw.Allocate(dwBufSize)) {
        LogMessage("GetPrinterDataFromReg : failed to allocate the buffer. (dwBufSize : %d)",
                   static_cast<int>(dwBufSize));
        return nullptr;
    }
    DWORD dwRead = 0;
    dwResult =
        GetPrinterDataExW(pdevobj->hPrinter, TEXTKEY_REG_KEY, pszValueName, nullptr, raw.Get(), dwNeeded, &dwRead);
    if (dwResult != ERROR_SUCCESS) {
        LogMessage("GetPrinterDataFromReg : GetPrinterDataEx failed. (%d)", static_cast<int>(dwResult));
        return nullptr;
    }
    if (dwRead > dwNeeded) dwRead = dwNeeded;
    raw.Get()[dwRead] = 0;
    if (dwRead <= 1) {
        *pdwSize = dwRead;
        return raw.Release();
    }

    // A UTF-16 string, up to its first zero, converted to the code page. The output is sized
    // by the conversion itself, so that text growing in the code page is not lost.
    const WCHAR* pwsz = reinterpret_cast<const WCHAR*>(raw.Get());
    int cch = 0;
    while (static_cast<DWORD>(cch) < dwRead / 2 && pwsz[cch] != 0) ++cch;
    int cbOut = cch ? WideCharToMultiByte(uCodePage, 0, pwsz, cch, nullptr, 0, nullptr, nullptr) : 0;
    if (cch && cbOut <= 0) {
        LogMessage("GetPrinterDataFromReg : WideCharToMultiByte failed with (%d)", static_cast<int>(GetLastError()));
        cbOut = 0;
    }
    CLocalBlock<BYTE> converted;
    if (!converted.Allocate(static_cast<SIZE_T>(cbOut) + 1)) {
        LogMessage("GetPrinterDataFromReg : failed to allocate the buffer. (dwBufSize : %d)", cbOut + 1);
        return nullptr;
    }
    if (cbOut)
        WideCharToMultiByte(uCodePage, 0, pwsz, cch, reinterpret_cast<char*>(converted.Get()), cbOut, nullptr, nullptr);
    *pdwSize = static_cast<DWORD>(cbOut) + 1;
    return converted.Release();
}

PSTR GetTokenFromTextKeyData(const char* pszValue, DWORD dwSize, DWORD* pdwLength, DWORD dwField) {
    CLogScope scope("GetTokenFromTextKeyData");
    if (pdwLength) *pdwLength = 0;
    if (!pszValue || !pdwLength || dwField > COUPON_IMAGE) return nullptr;
    // The value ends at its first zero or after dwSize bytes.
    DWORD dwEnd = 0;
    while (dwEnd < dwSize && pszValue[dwEnd] != '\0') ++dwEnd;

    DWORD dwPos = 0;
    for (DWORD dwIndex = 0;; ++dwIndex) {
        while (dwPos < dwEnd && pszValue[dwPos] == FIELD_SEPARATOR) ++dwPos;  // runs count as one
        if (dwPos >= dwEnd) {
            if (dwIndex == 0) LogMessage("GetTokenFromTextKeyData :  FIRST TOKEN-1 is NULL");
            return nullptr;
        }
        DWORD dwStart = dwPos;
        while (dwPos < dwEnd && pszValue[dwPos] != FIELD_SEPARATOR) ++dwPos;
        if (dwIndex == dwField) {
            const DWORD dwLength = dwPos - dwStart;
            PSTR pszField = static_cast<PSTR>(LocalAlloc(LPTR, dwLength + 1));
            if (!pszField) {
                LogMessage("GetTokenFromTextKeyData : failed to allocate the buffer.");
                return nullptr;
            }
            memcpy(pszField, pszValue + dwStart, dwLength);
            *pdwLength = dwLength;
            return pszField;
        }
    }
}

BOOL IsTextKeyFieldUsed(const char* pszField, DWORD dwLength) {
    if (!pszField || dwLength == 0) return FALSE;
    return strncmp(pszField, FIELD_NOT_USED, sizeof FIELD_NOT_USED - 1) != 0;
}

BOOL CheckCouponNameAlreadyExist(PDEVOBJ pdevobj, const char* pszName, DWORD dwNameLength) {
    CLogScope scope("CheckCouponNameAlreadyExist");
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    if (!pOemPDEV || !pszName) return FALSE;
    if (!pOemPDEV->szCouponImgName) {
        LogMessage("pOemPDEV->szCouponImgName == NULL");
        return FALSE;
    }
    if (pOemPDEV->dwCouponImgNameLength == 0) {
        LogMessage("pOemPDEV->dwCouponImgNameLength == 0");
        return FALSE;
    }
    const char* pszList = pOemPDEV->szCouponImgName;
    const DWORD dwListLength = pOemPDEV->dwCouponImgNameLength - 1;
    for (DWORD dwStart = 0; dwStart <= dwListLength;) {
        DWORD dwEnd = dwStart;
        while (dwEnd < dwListLength && pszList[dwEnd] != COUPON_SEPARATOR) ++dwEnd;
        if (dwEnd - dwStart == dwNameLength && memcmp(pszList + dwStart, pszName, dwNameLength) == 0) return TRUE;
        dwStart = dwEnd + 1;
    }
    return FALSE;
}

BOOL SaveCouponImgName(PDEVOBJ pdevobj, PSTR* ppszText, DWORD* pdwLength) {
    CLogScope scope("SaveCouponImgName");
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    if (!pOemPDEV || !ppszText || !*ppszText || !pdwLength) return FALSE;
    CTextKeyTable table;
    if (!table.Load(pdevobj, CP_UTF8, COUPON_IMAGE, "SaveCouponImgName",
                    "GetPrinterDataFromReg returned NULL. (NumTextKey)", "CouponImage"))
        return FALSE;
    const char* pszText = *ppszText;
    const DWORD dwLength = *pdwLength;
    for (DWORD i = 0; i < table.Count(); ++i) {
        const TextKeyEntry& e = table.Entry(i);
        if (IsUnsafeImageName(e.value.Get())) {
            // A separator would also split the name into other names in the list.
            LogMessage("SaveCouponImgName : the coupon name '%s' is refused.", e.value.Get());
            continue;
        }
        for (DWORD s = 0; s < dwLength && dwLength - s >= e.dwKeyLength; ++s) {
            if (memcmp(pszText + s, e.key.Get(), e.dwKeyLength) != 0) continue;
            if (!pOemPDEV->szCouponImgName || pOemPDEV->dwCouponImgNameLength == 0) {
                LogMessage("SaveCouponImgName : adding a coupon name without checking at first time.");
                AppendCouponName(pOemPDEV, e.value.Get(), e.dwValueLength);
            } else if (CheckCouponNameAlreadyExist(pdevobj, e.value.Get(), e.dwValueLength)) {
                LogMessage("SaveCouponImgName : The coupon name, '%s' already exist.", e.value.Get());
                break;
            } else {
                AppendCouponName(pOemPDEV, e.value.Get(), e.dwValueLength);
            }
        }
    }
    LogMessage("SaveCouponImgName : dwCouponImgNameLength = %u",
               static_cast<unsigned>(pOemPDEV->dwCouponImgNameLength));
    return TRUE;
}

BOOL TextReplacementWithText(PDEVOBJ pdevobj, PSTR* ppszText, DWORD* pdwLength, DWORD* pdwCapacity) {
    CLogScope scope("TextReplacementWithText");
    if (!ppszText || !*ppszText || !pdwLength || !pdwCapacity) return FALSE;
    CTextKeyTable table;
    if (!table.Load(pdevobj, CP_OEMCP, ALTERNATE_TEXT, "TextReplacementWithText",
                    "TextReplacementWithText : GetPrinterDataFromReg returned NULL. (NumTextKey)", "AlternateText"))
        return FALSE;
    for (DWORD i = 0; i < table.Count(); ++i) {
        if (!ReplaceKey(table.Entry(i), ppszText, pdwLength, pdwCapacity)) return TRUE;
    }
    return TRUE;
}

DWORD AddTextKeyImgBufAndDevFontData(PDEVOBJ pdevobj, SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, const char* szFontName,
                                     const char* pszText, DWORD dwLength, DWORD dwPositionX) {
    CLogScope scope("AddTextKeyImgBufAndDevFontData");
    if (!pszText) {
        LogMessage("AddTextKeyImgBufAndDevFontData : szAnsiText is NULL.");
        return 0;
    }
    CTextKeyTable table;
    if (!table.Load(pdevobj, CP_UTF8, REPLACE_IMAGE, "AddTextKeyImgBufAndDevFontData",
                    "AddTextKeyImgBufAndDevFontData : GetPrinterDataFromReg returned NULL. (NumTextKey)",
                    "ReplaceImage"))
        return 0;
    const int nHeight = GetFontHeight(pfo);
    // Each entry's next occurrence at or after the scan position; an entry is searched again
    // only once the scan has passed its occurrence, so the text is read once per entry.
    DWORD adwNextAt[TEXTKEY_MAX_ENTRIES];
    for (DWORD i = 0; i < table.Count(); ++i) adwNextAt[i] = NOT_SEARCHED;
    DWORD dwTotal = 0;
    DWORD dwPos = 0;
    while (dwPos < dwLength) {
        // The key that occurs first from dwPos on decides (equal positions: table order), so
        // that a key lying before another entry's key is not printed as plain text.
        TextKeyEntry* pFound = nullptr;
        DWORD b = dwLength;
        for (DWORD i = 0; i < table.Count(); ++i) {
            TextKeyEntry& e = table.Entry(i);
            if (adwNextAt[i] == NOT_SEARCHED || adwNextAt[i] < dwPos)
                adwNextAt[i] = FindKey(pszText, dwLength, dwPos, e.key.Get(), e.dwKeyLength);
            if (adwNextAt[i] < b) {
                pFound = &e;
                b = adwNextAt[i];
            }
        }
        if (pFound) LogMessage("AddTextKeyImgBufAndDevFontData : '%s' exists in the string.", pFound->key.Get());
        if (b > dwPos) {
            // The text before the key, printed in the string's font with its own feed.
            CLocalBlock<char> piece;
            if (piece.Allocate(static_cast<SIZE_T>(b - dwPos) + PIECE_SPARE)) {
                memcpy(piece.Get(), pszText + dwPos, b - dwPos);
                DWORD dwPieceLength = b - dwPos;
                CLocalBlock<BYTE> command;
                DWORD dwCommand =
                    GetDevFontCommand(command.Out(), szFontName, piece.Get(), &dwPieceLength, dwPositionX, pfo);
                if (dwCommand && AddFontDataToBuf(pso, pstro, pfo, FTYPE_DEVICE_FONT, nHeight, command.Get(), dwCommand,
                                                  reinterpret_cast<const BYTE*>(piece.Get()), dwPieceLength))
                    dwTotal += dwCommand;
            } else {
                LogMessage("AddTextKeyImgBufAndDevFontData : failed to allocate the buffer. (%u)",
                           static_cast<unsigned>(b - dwPos));
            }
        }
        if (!pFound) break;
        if (pFound->image) {
            LoadKeyImage(pFound->value.Get(), nullptr, nullptr, pFound->dwImageSize);  // its log lines, no file
        } else {
            LoadKeyImage(pFound->value.Get(), pFound->image.Out(), &pFound->dwImageSize, 0);
        }
        if (pFound->image && AddFontDataToBuf(pso, pstro, pfo, FTYPE_DEVICE_FONT, nHeight, pFound->image.Get(),
                                              pFound->dwImageSize, nullptr, 0))
            dwTotal += pFound->dwImageSize;
        dwPos = b + pFound->dwKeyLength;
    }
    LogMessage("AddTextKeyImgBufAndDevFontData : total = %u", static_cast<unsigned>(dwTotal));
    return dwTotal;
}

DWORD GetTextKeyImgBufFromFile(PDEVOBJ /*pdevobj*/, const char* pszName, PBYTE* ppbyBuffer, DWORD* pdwSize) {
    if (!ppbyBuffer || !pdwSize) {
        CLogScope scope("GetTextKeyImgBufFromFile");
        LogMessage("GetTextKeyImgBufFromFile : no image name.");
        return 0;
    }
    return LoadKeyImage(pszName, ppbyBuffer, pdwSize, 0);
}

namespace {

DWORD LoadKeyImage(const char* pszName, PBYTE* ppbyBuffer, DWORD* pdwSize, DWORD dwKnownSize) {
    CLogScope scope("GetTextKeyImgBufFromFile");
    if (ppbyBuffer) *ppbyBuffer = nullptr;
    if (pdwSize) *pdwSize = 0;
    if (!pszName || !*pszName || (!dwKnownSize && (!ppbyBuffer || !pdwSize))) {
        LogMessage("GetTextKeyImgBufFromFile : no image name.");
        return 0;
    }
    if (IsUnsafeImageName(pszName)) {
        LogMessage("GetTextKeyImgBufFromFile : the image name '%s' is refused.", pszName);
        return 0;
    }
    WCHAR szName[IMAGE_PATH_CHARS];
    if (MultiByteToWideChar(CP_UTF8, 0, pszName, -1, szName, IMAGE_PATH_CHARS) <= 0) {
        LogMessage("GetTextKeyImgBufFromFile : the image name does not fit. (%d)", static_cast<int>(GetLastError()));
        return 0;
    }
    WCHAR szPath[IMAGE_PATH_CHARS];
    UINT cchDir = GetWindowsDirectoryW(szPath, IMAGE_PATH_CHARS);
    if (cchDir == 0 || cchDir >= IMAGE_PATH_CHARS) {
        LogMessage("GetTextKeyImgBufFromFile : GetWindowsDirectory failed with (%d)", static_cast<int>(GetLastError()));
        return 0;
    }
    const size_t cchPath = cchDir + NkWcsLen(IMAGE_FOLDER) + NkWcsLen(szName) + NkWcsLen(IMAGE_SUFFIX);
    if (cchPath >= IMAGE_PATH_CHARS) {
        LogMessage("GetTextKeyImgBufFromFile : the image path is too long. (%u characters)",
                   static_cast<unsigned>(cchPath));
        return 0;
    }
    NkWcsCat(szPath, IMAGE_PATH_CHARS, IMAGE_FOLDER);
    NkWcsCat(szPath, IMAGE_PATH_CHARS, szName);
    NkWcsCat(szPath, IMAGE_PATH_CHARS, IMAGE_SUFFIX);
    LogMessageW(WSZ("GetTextKeyImgBufFromFile : %s"), szPath);
    if (dwKnownSize) {
        LogMessage("GetTextKeyImgBufFromFile : %u bytes read.", static_cast<unsigned>(dwKnownSize));
        return dwKnownSize;
    }

    HANDLE hFile =
        CreateFileW(szPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        LogMessage("GetTextKeyImgBufFromFile : CreateFile failed with (%d)", static_cast<int>(GetLastError()));
        return 0;
    }
    DWORD dwRead = 0;
    const DWORD dwSize = SetFilePointer(hFile, 0, nullptr, FILE_END);
    CLocalBlock<BYTE> bytes;
    if (dwSize == INVALID_SET_FILE_POINTER || dwSize == 0) {
        LogMessage("GetTextKeyImgBufFromFile : the file size is not available. (%d)", static_cast<int>(GetLastError()));
    } else if (!bytes.Allocate(dwSize)) {
        LogMessage("GetTextKeyImgBufFromFile : failed to allocate the buffer. (%u)", static_cast<unsigned>(dwSize));
    } else if (SetFilePointer(hFile, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
               !ReadFile(hFile, bytes.Get(), dwSize, &dwRead, nullptr) || dwRead != dwSize) {
        LogMessage("GetTextKeyImgBufFromFile : ReadFile failed with (%d)", static_cast<int>(GetLastError()));
        dwRead = 0;
        bytes.Reset();
    }
    CloseHandle(hFile);
    if (dwRead == 0) return 0;
    *ppbyBuffer = bytes.Release();
    *pdwSize = dwRead;
    LogMessage("GetTextKeyImgBufFromFile : %u bytes read.", static_cast<unsigned>(dwRead));
    return dwRead;
}

}  // namespace

// barcode.cpp - barcode and 2D-code commands and the preview block. See barcode.h.
#include "barcode.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "debuglog.h"
#include "devstate.h"
#include "memblock.h"
#include "textrecord.h"

// Default 1D record. Get1dCodeCommand uses bytes 1 to 4 directly for the standard symbologies and
// copies the whole record as the starting point for a user barcode before its stored record is
// read over it. Byte 0 is used only for user barcodes. The module width 2 is also the lowest value
// Limit allows.
const BYTE g_byDefaultBarInfo[BARINFO_RECORD_SIZE] = {
    0x00,  // symbology index (m = 41 + index)
    0x02,  // module width
    0x32,  // bar height: 50 dots
    0x00,  // human-readable text position (GS H)
    0x00,  // human-readable text font (GS f)
};

// Default 2D record, copied before Get1d2dCodeSetting fills it in. Set2dCodeOptionCmd reads it by
// offset: 1 to 6 PDF417, 7 to 9 QR Code, 10 MaxiCode mode (IDX_MAXI_MODE), 11 Data Matrix, 12 to
// 16 GS1 DataBar (12 = IDX_GS1_TYPE), 17 to 19 Aztec (19 = IDX_AZTEC_MODE).
const BYTE g_byDefault2dCodeInfo[CODE2D_RECORD_SIZE] = {
    0x00,                                // kind: PDF417
    0x00, 0x03, 0x00, 0x03, 0x00, 0x00,  // PDF417: columns, module width, rows, row height, level, options
    0x01, 0x03, 0x00,                    // QR Code: model, module size, error-correction level
    0x34,                                // MaxiCode mode
    0x03,                                // Data Matrix module size
    0x32, 0x02, 0x02, 0x20, 0x02,        // GS1 DataBar: type, widths n1 n2, fn 44, fn 46
    0x02, 0x31, 0x00,                    // Aztec: fn 41, fn 42, mode
};

const BarcodeFlag g_BarcodeFlag[BARCODE_FLAG_COUNT] = {
    {"UPC-A", 65},
    {"UPC-E", 66},
    {"JAN13(EAN)", 67},
    {"JAN13 (EAN)", 67},
    {"JAN8(EAN)", 68},
    {"JAN8 (EAN)", 68},
    {"Code39", 69},
    {"ITF", 70},
    {"Codabar", 71},
    {"Code93", 72},
    {"Code128", BARTYPE_CODE128},
    {"Barcode1", BARTYPE_USER_1D},
    {"Barcode2", BARTYPE_USER_1D},
    {"Barcode3", BARTYPE_USER_1D},
    {"Barcode4", BARTYPE_USER_1D},
    {"Barcode5", BARTYPE_USER_1D},
    {"Barcode6", BARTYPE_USER_1D},
    {"Barcode7", BARTYPE_USER_1D},
    {"Barcode8", BARTYPE_USER_1D},
    {"Barcode9", BARTYPE_USER_1D},
    {"PDF417", BARTYPE_PDF417},
    {"QR Code", BARTYPE_QRCODE},
    {"MAXI Code", BARTYPE_MAXICODE_1},
    {"MAXI Code[Mode2]", BARTYPE_MAXICODE_2},
    {"MAXI Code[Mode3]", BARTYPE_MAXICODE_3},
    {"MAXI Code[Mode4]", BARTYPE_MAXICODE_4},
    {"DATAMATRIX Code", BARTYPE_DATAMATRIX},
    {"DATAMATRIX", BARTYPE_DATAMATRIX},
    {"GS1 Databar", BARTYPE_GS1_DATABAR_1},
    {"GS1 Databar Omnidirect", 138},
    {"GS1 Databar Truncated", 139},
    {"GS1 Databar Stacked", 140},
    {"GS1 Databar Stacked Omnidirect", 141},
    {"GS1 Databar UPC-A", 142},
    {"GS1 Databar UPC-E", 143},
    {"GS1 Databar EAN-13", 144},
    {"GS1 Databar EAN-8", 145},
    {"GS1 Databar UCC/EAN-128&CC-A/B", 146},
    {"GS1 Databar UCC/EAN-128&CC-C", BARTYPE_GS1_DATABAR_11},
    {"Aztec", BARTYPE_AZTEC_1},
    {"Aztec[DataMode]", 149},
    {"Aztec[GS1Mode]", 150},
    {"Aztec[UnicodeMode]", BARTYPE_AZTEC_4},
    {"2D-Code1", BARTYPE_USER_2D},
    {"2D-Code2", BARTYPE_USER_2D},
    {"2D-Code3", BARTYPE_USER_2D},
    {"2D-Code4", BARTYPE_USER_2D},
    {"2D-Code5", BARTYPE_USER_2D},
    {"2D-Code6", BARTYPE_USER_2D},
    {"2D-Code7", BARTYPE_USER_2D},
    {"2D-Code8", BARTYPE_USER_2D},
    {"", 0},
};

namespace {

// Command introducer bytes of the printer command set that this file builds.
constexpr BYTE GS = 0x1D, ESC = 0x1B;
// 1D barcode commands.
constexpr BYTE CMD_GS_W = 0x77;          // GS w n : module width
constexpr BYTE CMD_GS_H = 0x68;          // GS h n : bar height in dots
constexpr BYTE CMD_GS_HRI = 0x48;        // GS H n : position of the human-readable text
constexpr BYTE CMD_GS_F = 0x66;          // GS f n : font of the human-readable text
constexpr BYTE CMD_GS_K = 0x6B;          // GS k m n data : print barcode
constexpr BYTE CMD_ABS_POSITION = 0x24;  // ESC $ XL XH : absolute print position
constexpr BYTE BAR_MODULE_MIN = 2;
constexpr BYTE BAR_MODULE_MAX = 6;
constexpr BYTE BAR_SYMBOLOGY_BASE = 0x41;  // m = 41 + symbology index
constexpr DWORD BAR_DATA_MAX = 255;        // n of GS k is one byte
// Worked example: "12" gives '1' x 10 + '2' - 528 = 490 + 50 - 528 = 12.
constexpr DWORD CODE128_SETC_BIAS = 528;   // '0' * 10 + '0': two digit characters -> 0..99

// 2D code commands: GS ( k pL pH cn fn ...
constexpr BYTE CMD_2D_PREFIX[] = {GS, 0x28, 0x6B};
constexpr BYTE FN_STORE = 0x50;  // fn 50 30: store the data
constexpr BYTE FN_PRINT = 0x51;  // fn 51 30: print the stored symbol
constexpr BYTE FN_M = 0x30;
// Both sizes count GS ( k, the two-byte length pL pH and the bytes that follow it: 3 bytes (cn fn
// n) or 4 bytes (cn fn n1 n2).
constexpr DWORD OPTION_CMD_SIZE = 8;   // 1D 28 6B 03 00 cn fn n
constexpr DWORD OPTION_CMD2_SIZE = 9;  // 1D 28 6B 04 00 cn fn n1 n2
// ESC $ XL XH, the absolute position command at the start of every 2D command block.
constexpr DWORD POSITION_CMD_SIZE = 4;

// dwCommandSize is exactly what the kind's options need. PDF417 needs 4 + five one-parameter
// options x 8 + one two-parameter option x 9 = 53. QR Code needs 4 + 9 + 8 + 8 = 29. GS1 DataBar
// needs 4 + 8 + 9 + 8 + 8 = 37, Aztec 4 + 3 x 8 = 28, and Data Matrix and MaxiCode 4 + 8 = 12.
struct Code2dKindInfo {
    BYTE byCommandSet;    // cn
    DWORD dwCommandSize;  // position + option commands
    const WCHAR* pszPreviewFile;
};
// Indexed by kind (byte 0 of the 2D record).
const Code2dKindInfo CODE2D_KINDS[] = {
    {0x30, 53, WSZ("2D_PDF417.bin")},   {0x31, 29, WSZ("2D_QRCODE.bin")},     {0x33, 12, WSZ("2D_DATAMATRIX.bin")},
    {0x32, 12, WSZ("2D_MAXICODE.bin")}, {0x34, 37, WSZ("2D_GS1DATABAR.bin")}, {0x35, 28, WSZ("2D_AZTEC.bin")},
};
// Six kinds. Any kind byte at or above this count is rejected by every user of CODE2D_KINDS.
constexpr BYTE CODE2D_KIND_COUNT = sizeof CODE2D_KINDS / sizeof CODE2D_KINDS[0];

// Kind and fixed setting of each 2D type code with a fixed kind (130..151).
struct Code2dFixed {
    BYTE byType;
    BYTE byKind;
    // Offset in the 2D record that receives byFixedValue. Offset 0 is the kind byte itself, so 0
    // can serve as "no fixed setting".
    BYTE byFixedIndex;  // 0 = none
    BYTE byFixedValue;
};
// Offsets into the 2D record. They match the layout of g_byDefault2dCodeInfo and the offsets that
// Set2dCodeOptionCmd reads.
constexpr BYTE IDX_MAXI_MODE = 10, IDX_GS1_TYPE = 12, IDX_AZTEC_MODE = 19;
// Get1d2dCodeSetting scans every entry for the type. It writes the kind and, where an offset is
// given, the fixed value; the other record bytes keep what the caller put there. A type in the 2D
// range that has no entry leaves the record unchanged.
constexpr Code2dFixed CODE2D_FIXED[] = {
    {130, CODE2D_PDF417, 0, 0},
    {131, CODE2D_QRCODE, 0, 0},
    {132, CODE2D_DATAMATRIX, 0, 0},
    {133, CODE2D_MAXICODE, IDX_MAXI_MODE, 0x34},
    {134, CODE2D_MAXICODE, IDX_MAXI_MODE, 0x32},
    {135, CODE2D_MAXICODE, IDX_MAXI_MODE, 0x33},
    {136, CODE2D_MAXICODE, IDX_MAXI_MODE, 0x34},
    {BARTYPE_GS1_DATABAR_1, CODE2D_GS1_DATABAR, IDX_GS1_TYPE, 0x32},
    {138, CODE2D_GS1_DATABAR, IDX_GS1_TYPE, 0x32},
    {139, CODE2D_GS1_DATABAR, IDX_GS1_TYPE, 0x33},
    {140, CODE2D_GS1_DATABAR, IDX_GS1_TYPE, 0x34},
    {141, CODE2D_GS1_DATABAR, IDX_GS1_TYPE, 0x35},
    {142, CODE2D_GS1_DATABAR, IDX_GS1_TYPE, 0x38},
    {143, CODE2D_GS1_DATABAR, IDX_GS1_TYPE, 0x39},
    {144, CODE2D_GS1_DATABAR, IDX_GS1_TYPE, 0x3A},
    {145, CODE2D_GS1_DATABAR, IDX_GS1_TYPE, 0x3B},
    {146, CODE2D_GS1_DATABAR, IDX_GS1_TYPE, 0x3C},
    {BARTYPE_GS1_DATABAR_11, CODE2D_GS1_DATABAR, IDX_GS1_TYPE, 0x3D},
    {148, CODE2D_AZTEC, IDX_AZTEC_MODE, 0},
    {149, CODE2D_AZTEC, IDX_AZTEC_MODE, 0},
    {150, CODE2D_AZTEC, IDX_AZTEC_MODE, 1},
    {151, CODE2D_AZTEC, IDX_AZTEC_MODE, 2},
};

// Preview files.
const WCHAR* const PREVIEW_FOLDER = WSZ("\\NRP-K70\\PreviewBin\\");
// One preview file serves every 1D symbology, including user barcodes.
const WCHAR* const PREVIEW_FILE_1D = WSZ("1D_CODE.bin");
// Buffer length passed to GetWindowsDirectoryW. The path buffer has 64 more characters for the
// folder and file names.
constexpr UINT WINDOWS_DIR_CHARS = 512;
// 00 00 00, ESC @ (initialize), LL HH, "VORTELA": tells the viewer that a picture follows.
constexpr BYTE PREVIEW_MARKER_HEAD[] = {0x00, 0x00, 0x00, 0x1B, 0x40};
// Written without its terminating zero (sizeof - 1 = 7 bytes). Together with the 5-byte head and
// the 2-byte length, the marker written is 14 bytes.
constexpr char PREVIEW_MARKER_TAG[] = "VORTELA";

// trunc(v * scale + 0.5): the product in single precision, the half added in double.
DWORD ScaleValue(DWORD dwValue, FLOAT fScale) {
    // Example: 3 x 0.5 = 1.5, plus 0.5 gives 2. 50 x 0.6 is about 30.0, which gives 30.
    FLOAT fProduct = static_cast<FLOAT>(dwValue) * fScale;
    double d = std::trunc(static_cast<double>(fProduct) + 0.5);
    // A zero or negative product, as with a negative scale, gives 0 and is not converted as a
    // negative double.
    return d <= 0 ? 0 : static_cast<DWORD>(d);
}

// Clamps, then narrows to BYTE. Every caller here passes a maximum of at most 0xFF, so the
// narrowing never cuts a clamped value.
BYTE Limit(DWORD dwValue, DWORD dwMin, DWORD dwMax) {
    return static_cast<BYTE>(dwValue < dwMin ? dwMin : (dwValue > dwMax ? dwMax : dwValue));
}

// The record number after "Barcode" / "2D-Code" (the 7 characters before it), 0 when none.
long RecordNumberOfName(const char* szFontName) {
    // "Barcode" and "2D-Code" are both 7 characters, so "Barcode3" gives strtol("3") = 3. A name
    // with no digits there gives 0, which the callers reject as being outside 1..9 or 1..8.
    if (strlen(szFontName) <= 7) return 0;
    return strtol(szFontName + 7, nullptr, 10);
}

// Builds option commands into a block.
class COptionWriter {
public:
    // Appends option commands with command set cn into the caller's buffer of cb bytes. After the
    // first command that does not fit, every later command is dropped as well.
    COptionWriter(BYTE* p, DWORD cb, BYTE byCommandSet) : m_p(p), m_cb(cb), m_cn(byCommandSet) {}
    void One(BYTE fn, BYTE n) {
        // pL pH = 03 00: three bytes (cn fn n) follow the length.
        const BYTE cmd[OPTION_CMD_SIZE] = {GS, 0x28, 0x6B, 0x03, 0x00, m_cn, fn, n};
        Put(cmd, sizeof cmd);
    }
    void Two(BYTE fn, BYTE n1, BYTE n2) {
        const BYTE cmd[OPTION_CMD2_SIZE] = {GS, 0x28, 0x6B, 0x04, 0x00, m_cn, fn, n1, n2};
        Put(cmd, sizeof cmd);
    }
    // On overflow the size is 0, so a caller sends no options at all rather than a cut-off list.
    DWORD Size() const { return m_bOverflow ? 0 : m_n; }

private:
    void Put(const BYTE* pby, DWORD cb) {
        // m_n never exceeds m_cb, so m_cb - m_n cannot wrap around.
        if (m_bOverflow || m_cb - m_n < cb) {
            m_bOverflow = true;
            return;
        }
        memcpy(m_p + m_n, pby, cb);
        m_n += cb;
    }
    BYTE* m_p;
    DWORD m_cb;
    BYTE m_cn;
    DWORD m_n = 0;
    bool m_bOverflow = false;
};

// Reads a whole file; FALSE (logged with the caller's name) when it cannot be opened, sized or
// read. The block is allocated with dwLeading spare bytes in front of the file's bytes.
BOOL ReadPreviewFile(const WCHAR* pszPath, DWORD dwLeading, CLocalBlock<BYTE>& block, DWORD* pdwFileSize) {
    HANDLE hFile =
        CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        LogMessage("AddBarCodePreviewData : CreateFile failed with (%d)", static_cast<int>(GetLastError()));
        return FALSE;
    }
    BOOL bResult = FALSE;
    DWORD dwSize = GetFileSize(hFile, nullptr);
    if (dwSize == INVALID_FILE_SIZE) {
        // The second test is written as a subtraction so that dwLeading + dwSize cannot overflow.
        // Together the two tests keep the leading bytes plus the file within one text field.
        LogMessage("AddBarCodePreviewData : GetFileSize failed with (%d)", static_cast<int>(GetLastError()));
    } else if (dwSize > TXTREC_FIELD_MAX || dwLeading > TXTREC_FIELD_MAX - dwSize) {
        // The text block of a record holds at most 65535 bytes.
        LogMessage("AddBarCodePreviewData : the preview of %u bytes does not fit the text record.",
                   static_cast<unsigned>(dwSize));
    } else if (!block.Allocate(static_cast<SIZE_T>(dwLeading) + dwSize + 1)) {
        LogMessage("AddBarCodePreviewData : failed to allocate the buffer. (%u)",
                   static_cast<unsigned>(dwLeading + dwSize + 1));
    } else {
        DWORD dwRead = 0;
        // An empty file skips ReadFile and succeeds with a file size of 0.
        if (dwSize && (!ReadFile(hFile, block.Get() + dwLeading, dwSize, &dwRead, nullptr) || dwRead != dwSize)) {
            LogMessage("AddBarCodePreviewData : ReadFile failed with (%d)", static_cast<int>(GetLastError()));
            // A short or failed read frees the block, so after a FALSE the caller holds no block.
            block.Reset();
        } else {
            *pdwFileSize = dwSize;
            bResult = TRUE;
        }
    }
    // Reached on every path after a successful open, so the handle is closed on each outcome.
    CloseHandle(hFile);
    return bResult;
}

}  // namespace

BYTE GetBarcodeType(const char* szFontName) {
    CLogScope scope("GetBarcodeType");
    if (!szFontName) return 0;
    const size_t nLength = strlen(szFontName);
    for (const BarcodeFlag& flag : g_BarcodeFlag) {
        if (flag.dwType == 0 || flag.szFlag[0] == '\0') continue;
        // The match must start at the first character and have the same length, so only the whole
        // name matches. For example, "code39" matches "Code39", but "Code39X" does not.
        if (StrStrNoCase(szFontName, flag.szFlag) == szFontName && strlen(flag.szFlag) == nLength) {
            LogMessage("GetBarcodeType : %s = %u", szFontName, static_cast<unsigned>(flag.dwType));
            return static_cast<BYTE>(flag.dwType);
        }
    }
    LogMessage("GetBarcodeType : %s is not a barcode font.", szFontName);
    return 0;
}

// Returns FALSE only for a null name or settings, or for a bad user record number. The callers
// ignore the result and keep the defaults they copied in.
BOOL Get1d2dCodeSetting(const UIInfo* pUIInfo, const char* szFontName, BYTE byType, BYTE* pbyBarInfo,
                        BYTE* pby2dCodeInfo) {
    CLogScope scope("Get1d2dCodeSetting");
    if (!szFontName || !pUIInfo) return FALSE;
    if (byType == BARTYPE_USER_1D && pbyBarInfo) {
        long k = RecordNumberOfName(szFontName);
        // User 1D records are numbered 1 to 9, and record k sits at offset (k - 1) x
        // BARINFO_RECORD_SIZE in BarcodeInfo.
        if (k < 1 || k > 9) {
            LogMessage("Get1d2dCodeSetting : NOT SUPPORTTED BARCODE NUMBER");
            return FALSE;
        }
        memcpy(pbyBarInfo, pUIInfo->BarcodeInfo + (k - 1) * BARINFO_RECORD_SIZE, BARINFO_RECORD_SIZE);
        LogMessage("Get1d2dCodeSetting : BarcodeInfo record %ld = %02x %02x %02x %02x %02x", k, pbyBarInfo[0],
                   pbyBarInfo[1], pbyBarInfo[2], pbyBarInfo[3], pbyBarInfo[4]);
    } else if (byType >= BARTYPE_PDF417 && byType <= BARTYPE_AZTEC_4 && pby2dCodeInfo) {
        for (const Code2dFixed& fixed : CODE2D_FIXED) {
            if (fixed.byType != byType) continue;
            pby2dCodeInfo[0] = fixed.byKind;
            if (fixed.byFixedIndex) pby2dCodeInfo[fixed.byFixedIndex] = fixed.byFixedValue;
        }
    } else if (byType == BARTYPE_USER_2D && pby2dCodeInfo) {
        long k = RecordNumberOfName(szFontName);
        // User 2D records are numbered 1 to 8 in CodeData.
        if (k < 1 || k > 8) {
            LogMessage("Get1d2dCodeSetting : NOT SUPPORTTED BARCODE NUMBER");
            return FALSE;
        }
        memcpy(pby2dCodeInfo, pUIInfo->CodeData + (k - 1) * CODE2D_RECORD_SIZE, CODE2D_RECORD_SIZE);
        LogMessage("Get1d2dCodeSetting : CodeData record %ld, kind %u", k, unsigned{pby2dCodeInfo[0]});
    }
    // A standard 1D type, or a type whose output pointer is null, falls through with TRUE and
    // changes nothing.
    return TRUE;
}

DWORD Set2dCodeOptionCmd(BYTE byType, const BYTE* pby2dCodeInfo, BYTE* pbyOptionCmd, DWORD cbOptionCmd, FLOAT fScale) {
    CLogScope scope("Set2dCodeOptionCmd");
    if (!pby2dCodeInfo || !pbyOptionCmd) return 0;
    const BYTE* r = pby2dCodeInfo;
    const BYTE byKind = r[0];
    if (byKind >= CODE2D_KIND_COUNT) return 0;
    // Scale factors of 1 or more leave every value as it is stored and skip the limits.
    const bool bScaled = fScale < 1.0f;
    // A scaled parameter changes, and is limited, only when the code is reduced.
    auto scaled = [&](BYTE byValue, DWORD dwMin, DWORD dwMax) -> BYTE {
        // For example, a module width of 3 at a scale of 0.5 gives 2; the limits 2..8 then keep it
        // at 2.
        return bScaled ? Limit(ScaleValue(byValue, fScale), dwMin, dwMax) : byValue;
    };
    COptionWriter w(pbyOptionCmd, cbOptionCmd, CODE2D_KINDS[byKind].byCommandSet);
    switch (byKind) {
    case CODE2D_PDF417: {
        w.One(0x41, scaled(r[1], 0, 0x1E));  // columns
        BYTE byRows = r[3];
        if (bScaled) {
            DWORD dwRows = ScaleValue(r[3], fScale);
            // A scaled row count below 3 becomes 0. For example, 3 rows at a scale of 0.5 give
            // 1.5, rounded to 2, so the result is 0. An unscaled row count is sent as stored.
            byRows = dwRows < 3 ? 0 : Limit(dwRows, 0, 0x5A);
        }
        w.One(0x42, byRows);              // rows (below 3 = automatic)
        w.One(0x43, scaled(r[2], 2, 8));  // module width
        w.One(0x44, scaled(r[4], 2, 8));  // row height
        // Levels 1 to 8 become 0x31 to 0x38; any other value becomes 0x30. The first parameter is
        // always 0x30.
        w.Two(0x45, 0x30, static_cast<BYTE>(r[5] >= 1 && r[5] <= 8 ? 0x30 + r[5] : 0x30));  // error correction
        w.One(0x46, r[6]);                                                                  // options
        break;
    }
    case CODE2D_QRCODE:
        // A stored model of 1 selects 0x32; any other value selects 0x31.
        w.Two(0x41, static_cast<BYTE>(r[7] == 1 ? 0x32 : 0x31), 0x00);                // model
        w.One(0x43, scaled(r[8], 1, 8));                                              // module size
        // Levels 1 to 3 become 0x31 to 0x33; anything else becomes 0x30.
        w.One(0x45, static_cast<BYTE>(r[9] >= 1 && r[9] <= 3 ? 0x30 + r[9] : 0x30));  // error correction
        break;
    case CODE2D_DATAMATRIX: w.One(0x43, scaled(r[11], 2, 3)); break;     // module size
    // The mode is clamped to 0x32..0x34 even when the code is not scaled.
    case CODE2D_MAXICODE: w.One(0x41, Limit(r[10], 0x32, 0x34)); break;  // mode
    case CODE2D_GS1_DATABAR:
        w.One(0x41, r[12]);  // type
        // Two parameters, framed as every two-parameter option (length 04 00).
        w.Two(0x42, scaled(r[13], 1, 8), scaled(r[14], 1, 8));  // module widths
        // This parameter is scaled within 1..255, while the type (fn 41) and fn 46 are sent
        // unscaled.
        w.One(0x44, scaled(r[15], 1, 0xFF));
        w.One(0x46, r[16]);
        break;
    case CODE2D_AZTEC:
        w.One(0x41, scaled(r[17], 1, 8));
        w.One(0x42, r[18]);
        w.One(0x43, r[19]);  // mode
        break;
    default: break;
    }
    LogMessage("Set2dCodeOptionCmd : type = %u, kind = %u, option length = %u", unsigned{byType}, unsigned{byKind},
               static_cast<unsigned>(w.Size()));
    // The number of option bytes written, or 0 if they did not fit.
    return w.Size();
}

DWORD Get1dCodeCommand(const UIInfo* pUIInfo, PBYTE* ppbyCommand, const char* szFontName, PSTR pszAnsiText,
                       DWORD* pdwAnsiTextLength, DWORD dwAnsiTextBufSize, BYTE byType, int* pnHeight, DWORD dwPositionX,
                       FLOAT fScale) {
    CLogScope scope("Get1dCodeCommand");
    if (!ppbyCommand || !pszAnsiText || !pdwAnsiTextLength || !pnHeight) return 0;
    // Any earlier command block is freed first, so *ppbyCommand is null after every failure below.
    if (*ppbyCommand) LocalFree(*ppbyCommand);
    *ppbyCommand = nullptr;
    if (byType > BARTYPE_USER_1D) {
        LogMessage("Get1dCodeCommand : NOT SUPPORTTED BARCODE TYPE.");
        return 0;
    }
    BYTE byW = g_byDefaultBarInfo[1], byH = g_byDefaultBarInfo[2];
    BYTE byHri = g_byDefaultBarInfo[3], byFont = g_byDefaultBarInfo[4];
    BYTE byM = byType;
    // Only user barcodes send GS H and GS f. For the standard types, m is the type code itself.
    const bool bHriCommands = byType == BARTYPE_USER_1D;
    if (bHriCommands) {
        BYTE rec[BARINFO_RECORD_SIZE];
        memcpy(rec, g_byDefaultBarInfo, sizeof rec);
        Get1d2dCodeSetting(pUIInfo, szFontName, byType, rec, nullptr);
        byW = rec[1];
        byH = rec[2];
        byHri = rec[3];
        byFont = rec[4];
        // The user record's symbology index gives m = 0x41 + index.
        byM = static_cast<BYTE>(BAR_SYMBOLOGY_BASE + rec[0]);
    }
    DWORD dwX = dwPositionX;
    // Width, height and position are scaled only when the output is reduced.
    if (fScale < 1.0f) {
        byW = static_cast<BYTE>(ScaleValue(byW, fScale));
        byH = static_cast<BYTE>(ScaleValue(byH, fScale));
        dwX = ScaleValue(dwX, fScale);
    }
    // The width is clamped after scaling. For example, the default 2 at a scale of 0.5 gives 1,
    // which is raised back to 2. A height that scales to 0 becomes 1.
    byW = Limit(byW, BAR_MODULE_MIN, BAR_MODULE_MAX);
    if (byH == 0) byH = 1;
    *pnHeight = byH;

    BYTE* pText = reinterpret_cast<BYTE*>(pszAnsiText);
    DWORD dwLength = *pdwAnsiTextLength;
    // Code128 subset C: "{C" and digit pairs, each pair packed into one byte 0..99. The whole
    // length is tested (not its low byte), so that long data packs as well as short.
    if (byM == BARTYPE_CODE128 && dwLength > 2 && dwLength % 2 == 0) {
        if (pText[0] == '{' && pText[1] == 'C') {
            DWORD dwOut = 2;
            for (DWORD i = 2; i + 1 < dwLength; i += 2)
                pText[dwOut++] = static_cast<BYTE>((pText[i] * 10 + pText[i + 1] - CODE128_SETC_BIAS) & 0xFF);
            dwLength = dwLength / 2 + 1;
            // The packed text is terminated and its new length returned through
            // *pdwAnsiTextLength, even if a later check fails.
            pText[dwLength] = 0;
            *pdwAnsiTextLength = dwLength;
        } else {
            LogMessage("Get1dCodeCommand : not satisfy conditions for code128 subset C.");
        }
    }
    if (dwLength > BAR_DATA_MAX) {
        // The data count of GS k is one byte: a longer barcode cannot be sent correctly.
        LogMessage("Get1dCodeCommand : the barcode data of %u bytes is too long; nothing is printed.",
                   static_cast<unsigned>(dwLength));
        return 0;
    }
    // Four more bytes are needed in front of the data for GS k m n.
    if (dwAnsiTextBufSize < dwLength + 4) {
        LogMessage("Get1dCodeCommand : BUFFER SIZE IS NOT ENOUGH. (dwAnsiTextBufSize)");
        return 0;
    }
    CLocalBlock<BYTE> command;
    if (!command.Allocate(BARCODE_1D_COMMAND_SIZE)) {
        LogMessage("Get1dCodeCommand : failed to allocate the buffer. (pbyBuffer)");
        return 0;
    }
    BYTE* c = command.Get();
    // For standard types the six GS H and GS f bytes are zeros rather than being left out, so the
    // command keeps its fixed length. The position is little-endian; for example, X = 300 gives 2C
    // 01.
    const BYTE cmd[BARCODE_1D_COMMAND_SIZE] = {
        GS,
        CMD_GS_W,
        byW,
        GS,
        CMD_GS_H,
        byH,
        static_cast<BYTE>(bHriCommands ? GS : 0),
        static_cast<BYTE>(bHriCommands ? CMD_GS_HRI : 0),
        static_cast<BYTE>(bHriCommands ? byHri : 0),
        static_cast<BYTE>(bHriCommands ? GS : 0),
        static_cast<BYTE>(bHriCommands ? CMD_GS_F : 0),
        static_cast<BYTE>(bHriCommands ? byFont : 0),
        ESC,
        CMD_ABS_POSITION,
        static_cast<BYTE>(dwX & 0xFF),
        static_cast<BYTE>((dwX >> 8) & 0xFF),
    };
    memcpy(c, cmd, sizeof cmd);

    // Text: GS k m n and the data; the rest of the capacity cleared.
    memmove(pText + 4, pText, dwLength);
    pText[0] = GS;
    pText[1] = CMD_GS_K;
    pText[2] = byM;
    pText[3] = static_cast<BYTE>(dwLength);
    memset(pText + 4 + dwLength, 0, dwAnsiTextBufSize - 4 - dwLength);
    *pdwAnsiTextLength = dwLength + 4;
    LogMessage("Get1dCodeCommand : m = %02x, n = %u, w = %u, h = %u, X = %u", unsigned{byM},
               static_cast<unsigned>(dwLength), unsigned{byW}, unsigned{byH}, static_cast<unsigned>(dwX));
    *ppbyCommand = command.Release();
    return BARCODE_1D_COMMAND_SIZE;
}

DWORD Get2dCodeCommand(const UIInfo* pUIInfo, PBYTE* ppbyCommand, const char* szFontName, PSTR pszAnsiText,
                       DWORD* pdwAnsiTextLength, DWORD dwAnsiTextBufSize, BYTE byType, int* pnHeight, DWORD dwPositionX,
                       FLOAT fScale) {
    CLogScope scope("Get2dCodeCommand");
    if (!ppbyCommand || !pszAnsiText || !pdwAnsiTextLength || !pnHeight) return 0;
    BYTE rec[CODE2D_RECORD_SIZE];
    memcpy(rec, g_byDefault2dCodeInfo, sizeof rec);
    // The settings are read into the defaulted record before the old command is freed.
    Get1d2dCodeSetting(pUIInfo, szFontName, byType, nullptr, rec);
    if (*ppbyCommand) LocalFree(*ppbyCommand);
    *ppbyCommand = nullptr;

    const BYTE byKind = rec[0];
    if (byKind >= CODE2D_KIND_COUNT) {
        LogMessage("Get2dCodeCommand : NOT SUPPORTTED 2D CODE KIND. (%u)", unsigned{byKind});
        return 0;
    }
    const Code2dKindInfo& kind = CODE2D_KINDS[byKind];
    CLocalBlock<BYTE> command;
    if (!command.Allocate(kind.dwCommandSize)) {
        LogMessage("Get2dCodeCommand : failed to allocate the buffer. (pbyBuffer)");
        return 0;
    }
    BYTE* c = command.Get();
    DWORD dwOptions =
        Set2dCodeOptionCmd(byType, rec, c + POSITION_CMD_SIZE, kind.dwCommandSize - POSITION_CMD_SIZE, fScale);
    const DWORD dwX = fScale < 1.0f ? ScaleValue(dwPositionX, fScale) : dwPositionX;

    BYTE* pText = reinterpret_cast<BYTE*>(pszAnsiText);
    const DWORD dwLength = *pdwAnsiTextLength;
    // Written as a subtraction so that dwLength + CODE2D_TEXT_FRAME_SIZE cannot overflow. The text
    // buffer must hold the data plus the store and print frames.
    if (dwAnsiTextBufSize < CODE2D_TEXT_FRAME_SIZE || dwLength > dwAnsiTextBufSize - CODE2D_TEXT_FRAME_SIZE) {
        LogMessage("Get2dCodeCommand : BUFFER SIZE IS NOT ENOUGH. (AnsiTextBufSize)");
        return 0;
    }
    // The store command's length counts the data plus cn, fn and m, and it must fit one text
    // field.
    if (dwLength + 3 > TXTREC_FIELD_MAX) {
        LogMessage("Get2dCodeCommand : the code data of %u bytes is too long; nothing is printed.",
                   static_cast<unsigned>(dwLength));
        return 0;
    }
    c[0] = ESC;
    c[1] = CMD_ABS_POSITION;
    c[2] = static_cast<BYTE>(dwX & 0xFF);
    c[3] = static_cast<BYTE>((dwX >> 8) & 0xFF);

    // Text: store command, data, print command; the rest of the capacity cleared.
    memmove(pText + 8, pText, dwLength);
    memcpy(pText, CMD_2D_PREFIX, sizeof CMD_2D_PREFIX);
    // For example, 20 data bytes give pL pH = 23 00.
    PutLE16(pText + 3, dwLength + 3);
    pText[5] = kind.byCommandSet;
    pText[6] = FN_STORE;
    pText[7] = FN_M;
    BYTE* pPrint = pText + 8 + dwLength;
    // Print command: pL pH = 03 00, followed by cn 51 30.
    const BYTE print[8] = {GS, 0x28, 0x6B, 0x03, 0x00, kind.byCommandSet, FN_PRINT, FN_M};
    memcpy(pPrint, print, sizeof print);
    memset(pPrint + 8, 0, dwAnsiTextBufSize - dwLength - CODE2D_TEXT_FRAME_SIZE);
    *pdwAnsiTextLength = dwLength + CODE2D_TEXT_FRAME_SIZE;
    LogMessage("Get2dCodeCommand : kind = %u, data length = %u, X = %u, command length = %u", unsigned{byKind},
               static_cast<unsigned>(dwLength), static_cast<unsigned>(dwX),
               static_cast<unsigned>(POSITION_CMD_SIZE + dwOptions));
    *ppbyCommand = command.Release();
    // The returned length counts only the bytes actually written (position plus options), not the
    // whole allocation.
    return POSITION_CMD_SIZE + dwOptions;
}

BOOL AddBarCodePreviewData(PDEVOBJ pdevobj, const char* szFontName, PSTR* ppszAnsiText, DWORD* pdwAnsiTextLength,
                           DWORD* pdwAnsiTextBufSize, BYTE byType) {
    CLogScope scope("AddBarCodePreviewData");
    POEMPDEV pOemPDEV = DeviceState(pdevobj);
    if (!pOemPDEV || !ppszAnsiText || !*ppszAnsiText || !pdwAnsiTextLength || !pdwAnsiTextBufSize) return FALSE;

    const WCHAR* pszFile = nullptr;
    // Every 1D type uses the shared 1D file. Any other type takes its file from the kind that its
    // 2D record resolves to.
    if (byType >= BARTYPE_UPC_A && byType <= BARTYPE_USER_1D) {
        pszFile = PREVIEW_FILE_1D;
    } else {
        BYTE rec[CODE2D_RECORD_SIZE];
        memcpy(rec, g_byDefault2dCodeInfo, sizeof rec);
        Get1d2dCodeSetting(&pOemPDEV->m_UIInfo, szFontName, byType, nullptr, rec);
        if (rec[0] >= CODE2D_KIND_COUNT) {
            LogMessage("AddBarCodePreviewData : no preview for the kind %u.", unsigned{rec[0]});
            return FALSE;
        }
        pszFile = CODE2D_KINDS[rec[0]].pszPreviewFile;
    }

    WCHAR szPath[WINDOWS_DIR_CHARS + 64];
    UINT cchDir = GetWindowsDirectoryW(szPath, WINDOWS_DIR_CHARS);
    // GetWindowsDirectoryW returns the needed size when the buffer is too small, so a result of
    // WINDOWS_DIR_CHARS or more counts as a failure.
    if (cchDir == 0 || cchDir >= WINDOWS_DIR_CHARS) {
        LogMessage("AddBarCodePreviewData : GetWindowsDirectory failed with (%d)", static_cast<int>(GetLastError()));
        return FALSE;
    }
    NkWcsCat(szPath, sizeof szPath / sizeof szPath[0], PREVIEW_FOLDER);
    NkWcsCat(szPath, sizeof szPath / sizeof szPath[0], pszFile);
    LogMessageW(WSZ("AddBarCodePreviewData : %s"), szPath);

    const DWORD dwLength = *pdwAnsiTextLength;
    // The new block holds the original text, then the marker, then the file bytes, which
    // ReadPreviewFile places at this offset.
    const DWORD dwLeading = dwLength + BARCODE_PREVIEW_MARKER_SIZE;
    CLocalBlock<BYTE> block;
    DWORD dwFileSize = 0;
    // ReadPreviewFile also ensures that the leading bytes plus the file fit one text field.
    if (dwLength > TXTREC_FIELD_MAX || !ReadPreviewFile(szPath, dwLeading, block, &dwFileSize)) return FALSE;

    BYTE* p = block.Get();
    memcpy(p, *ppszAnsiText, dwLength);
    BYTE* pMarker = p + dwLength;
    memcpy(pMarker, PREVIEW_MARKER_HEAD, sizeof PREVIEW_MARKER_HEAD);
    // The marker's length field is the file size plus the marker size.
    PutLE16(pMarker + sizeof PREVIEW_MARKER_HEAD, dwFileSize + BARCODE_PREVIEW_MARKER_SIZE);
    memcpy(pMarker + sizeof PREVIEW_MARKER_HEAD + 2, PREVIEW_MARKER_TAG, sizeof PREVIEW_MARKER_TAG - 1);

    // The old text buffer is freed and replaced by the new block. The buffer size reported
    // includes the extra byte that ReadPreviewFile allocated.
    LocalFree(*ppszAnsiText);
    *ppszAnsiText = reinterpret_cast<PSTR>(block.Release());
    *pdwAnsiTextLength = dwLeading + dwFileSize;
    *pdwAnsiTextBufSize = dwLeading + dwFileSize + 1;
    LogMessage("AddBarCodePreviewData : preview of %u bytes added, length = %u", static_cast<unsigned>(dwFileSize),
               static_cast<unsigned>(*pdwAnsiTextLength));
    return TRUE;
}

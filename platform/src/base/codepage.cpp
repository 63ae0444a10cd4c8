// Code-page conversions of the simulated platform, through iconv. CP_ACP and CP_OEMCP are the
// current machine's ANSI and OEM code pages.
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "nk/sim.h"

namespace {

// CP_ACP and CP_OEMCP become the current machine's pages, or 1252 and 437 when there is no
// machine; any other number passes through unchanged.
UINT ResolveCodePage(UINT cp) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    if (cp == CP_ACP) return pMachine ? pMachine->ansiCodePage.load() : 1252;
    if (cp == CP_OEMCP) return pMachine ? pMachine->oemCodePage.load() : 437;
    return cp;
}

// Names as iconv knows them. Any other page becomes "CP" plus its number, so 1252 gives "CP1252";
// a page iconv does not know makes iconv_open fail, which Convert reports as false.
std::string IconvName(UINT cp) {
    switch (cp) {
        case CP_UTF8: return "UTF-8";
        case 949: return "CP949";
        case 936: return "GBK";
        case 950: return "BIG5";
        case 932: return "CP932";
        default: return "CP" + std::to_string(cp);
    }
}

// iconv descriptors are not shared between threads: each thread keeps its own.
class IconvCache {
public:
    ~IconvCache() {
        for (auto& [key, cd] : m_map)
            if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    // Keyed as "to<from". A failed open (-1) is cached too, so an unknown page is not retried. A
    // reused descriptor is reset first, so shift state left by the previous conversion does not
    // carry over.
    iconv_t Get(const std::string& to, const std::string& from) {
        auto key = to + "<" + from;
        auto it = m_map.find(key);
        if (it != m_map.end()) {
            if (it->second != reinterpret_cast<iconv_t>(-1)) iconv(it->second, nullptr, nullptr, nullptr, nullptr);
            return it->second;
        }
        iconv_t cd = iconv_open(to.c_str(), from.c_str());
        m_map[key] = cd;
        return cd;
    }

private:
    std::map<std::string, iconv_t> m_map;
};
thread_local IconvCache t_iconv;

bool IsDbcsCodePage(UINT cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950; }

// Converts with one replacement for every unit that cannot be converted. Answers false when the
// code page is unknown.
bool Convert(const std::string& to, const std::string& from, const char* pIn, size_t cbIn, size_t cbUnit,
             const std::string& replacement, std::string& out, bool& bReplaced) {
    iconv_t cd = t_iconv.Get(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    bReplaced = false;
    char* pSrc = const_cast<char*>(pIn);
    size_t cbLeft = cbIn;
    // Output chunk sized generously for the input. When it still fills up, iconv reports E2BIG,
    // and the loop appends what it got and carries on with a fresh chunk.
    std::vector<char> buf(cbIn * 4 + 16);
    while (cbLeft > 0) {
        char* pDst = buf.data();
        size_t cbRoom = buf.size();
        size_t r = iconv(cd, &pSrc, &cbLeft, &pDst, &cbRoom);
        out.append(buf.data(), static_cast<size_t>(pDst - buf.data()));
        // Any result other than -1 means the whole input was converted.
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL: replace one unit and go on.
        size_t cbSkip = cbUnit;
        if (cbUnit == 2 && cbLeft >= 4) {
            // a valid surrogate pair that the target cannot hold counts as one character
            unsigned hi = static_cast<unsigned char>(pSrc[0]) | (static_cast<unsigned char>(pSrc[1]) << 8);
            unsigned lo = static_cast<unsigned char>(pSrc[2]) | (static_cast<unsigned char>(pSrc[3]) << 8);
            // For example, U+1F600 (D83D DE00) converted into code page 1252 gives one
            // replacement, not two.
            if (hi >= 0xD800 && hi < 0xDC00 && lo >= 0xDC00 && lo < 0xE000) cbSkip = 4;
        }
        // Input cut short in the middle of a unit (EINVAL at the end) skips only the bytes that
        // are left.
        if (cbSkip > cbLeft) cbSkip = cbLeft;
        pSrc += cbSkip;
        cbLeft -= cbSkip;
        out += replacement;
        bReplaced = true;
        // Resets the conversion state after the skip, so conversion resumes cleanly at the next
        // unit.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // flush shift state
    char* pDst = buf.data();
    size_t cbRoom = buf.size();
    // Lets a stateful target write its closing sequence; a stateless one adds nothing.
    iconv(cd, nullptr, nullptr, &pDst, &cbRoom);
    out.append(buf.data(), static_cast<size_t>(pDst - buf.data()));
    return true;
}

}  // namespace

UINT GetACP() { return ResolveCodePage(CP_ACP); }
UINT GetOEMCP() { return ResolveCodePage(CP_OEMCP); }

BOOL IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar) {
    UINT cp = ResolveCodePage(CodePage);
    // Code page 932 has two lead-byte ranges; the other double-byte pages use 0x81-0xFE, and every
    // other page has no lead bytes.
    if (cp == 932) return (TestChar >= 0x81 && TestChar <= 0x9F) || (TestChar >= 0xE0 && TestChar <= 0xFC);
    if (IsDbcsCodePage(cp)) return TestChar >= 0x81 && TestChar <= 0xFE;
    return FALSE;
}

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
    // A length of 0 is refused, and a buffer pointer is needed only when cchWideChar asks for
    // output.
    if (!lpMultiByteStr || cbMultiByte == 0 || cchWideChar < 0 || (cchWideChar > 0 && !lpWideCharStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // -1 takes the string together with its terminator, so "abc" gives cbIn 4 and a result of 4
    // that counts the terminating zero.
    size_t cbIn = cbMultiByte < 0 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    UINT cp = ResolveCodePage(CodePage);
    std::string out;
    bool bReplaced = false;
    const std::string replacement("\xFD\xFF", 2);  // U+FFFD
    if (!Convert("UTF-16LE", IconvName(cp), lpMultiByteStr, cbIn, 1, replacement, out, bReplaced)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With MB_ERR_INVALID_CHARS, any replaced byte fails the whole call instead of yielding
    // U+FFFD.
    if (bReplaced && (dwFlags & MB_ERR_INVALID_CHARS)) {
        SetLastError(1113);  // ERROR_NO_UNICODE_TRANSLATION
        return 0;
    }
    // out holds UTF-16LE bytes. Each pair, low byte first, is one WCHAR, whatever the host's byte
    // order.
    size_t cch = out.size() / 2;
    // cchWideChar 0 asks only for the length needed.
    if (cchWideChar == 0) return static_cast<int>(cch);
    // A buffer that is too small gets nothing written; there is no partial result.
    if (cch > static_cast<size_t>(cchWideChar)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (size_t i = 0; i < cch; ++i)
        lpWideCharStr[i] = static_cast<WCHAR>(static_cast<unsigned char>(out[2 * i]) |
                                              (static_cast<unsigned char>(out[2 * i + 1]) << 8));
    return static_cast<int>(cch);
}

int WideCharToMultiByte(UINT CodePage, DWORD /*dwFlags*/, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
    if (!lpWideCharStr || cchWideChar == 0 || cbMultiByte < 0 || (cbMultiByte > 0 && !lpMultiByteStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // -1 counts the terminator in, as in MultiByteToWideChar.
    size_t cch = cchWideChar < 0 ? NkWcsLen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
    // Lays out each WCHAR as UTF-16LE bytes, low byte first, so iconv sees the same input on any
    // host.
    std::string in(cch * 2, '\0');
    for (size_t i = 0; i < cch; ++i) {
        in[2 * i] = static_cast<char>(lpWideCharStr[i] & 0xFF);
        in[2 * i + 1] = static_cast<char>(lpWideCharStr[i] >> 8);
    }
    UINT cp = ResolveCodePage(CodePage);
    // For UTF-8 the replacement is always U+FFFD's three bytes and lpDefaultChar is ignored.
    // Otherwise it is the whole lpDefaultChar string, or "?" when none is given.
    std::string replacement = cp == CP_UTF8 ? "\xEF\xBF\xBD" : (lpDefaultChar ? std::string(lpDefaultChar) : "?");
    std::string out;
    bool bReplaced = false;
    if (!Convert(IconvName(cp), "UTF-16LE", in.data(), in.size(), 2, replacement, out, bReplaced)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // TRUE when at least one unit was replaced.
    if (lpUsedDefaultChar) *lpUsedDefaultChar = bReplaced ? TRUE : FALSE;
    // cbMultiByte 0 asks only for the number of bytes needed.
    if (cbMultiByte == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(cbMultiByte)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpMultiByteStr, out.data(), out.size());
    return static_cast<int>(out.size());
}

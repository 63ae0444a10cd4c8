// Wide-string helpers and the printf-style formatter with the Windows C runtime's meaning of
// the string conversions. Pure C++ over WCHAR; conversions go through the code-page calls.
#include <cstdio>
#include <cstring>
#include <string>

#include "nkplatform.h"

// A null pointer counts as the empty string and gives 0.
size_t NkWcsLen(const WCHAR* psz) {
    size_t n = 0;
    if (psz)
        while (psz[n]) ++n;
    return n;
}

// Copies at most cchDest - 1 characters and always terminates when the destination is usable; it
// returns the number copied. With cchDest 4 and source "hello", the result is "hel" and the return
// is 3. A null source leaves an empty string.
size_t NkWcsCopy(WCHAR* pszDest, size_t cchDest, const WCHAR* pszSrc) {
    if (!pszDest || cchDest == 0) return 0;
    size_t n = 0;
    if (pszSrc)
        for (; n + 1 < cchDest && pszSrc[n]; ++n) pszDest[n] = pszSrc[n];
    pszDest[n] = 0;
    return n;
}

// Appends within the same total capacity and returns the new length. With cchDest 6, dest "ab" and
// source "cdef", only 3 slots stay free besides the terminator, so the result is "abcde" and the
// return is 5.
size_t NkWcsCat(WCHAR* pszDest, size_t cchDest, const WCHAR* pszSrc) {
    if (!pszDest || cchDest == 0) return 0;
    size_t nLen = 0;
    while (nLen < cchDest && pszDest[nLen]) ++nLen;
    // No terminator was found within cchDest, so nothing is written and cchDest is returned.
    if (nLen == cchDest) return nLen;  // not terminated: leave as it is
    return nLen + NkWcsCopy(pszDest + nLen, cchDest - nLen, pszSrc);
}

// Only ASCII a-z are folded. Every other character, including non-ASCII letters, compares exactly.
static WCHAR FoldAscii(WCHAR c) { return (c >= 'a' && c <= 'z') ? static_cast<WCHAR>(c - 'a' + 'A') : c; }

// Both pointers must be non-null. The result orders by code unit value and is only ever -1, 0 or
// 1.
int NkWcsCmp(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
        if (!*a) return 0;
    }
}

// Lowercase folds to uppercase, so characters between 'Z' and 'a' sort after every letter. For
// example, '_' (0x5F) compares greater than 'a', which folds to 'A' (0x41). The scan ends at the
// first terminator or after n characters.
int NkWcsNICmp(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        WCHAR ca = FoldAscii(a[i]), cb = FoldAscii(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (!ca) return 0;
    }
    return 0;
}

// SIZE_MAX serves as "no limit"; the comparison always ends at a terminator or at a difference
// first.
int NkWcsICmp(const WCHAR* a, const WCHAR* b) { return NkWcsNICmp(a, b, SIZE_MAX); }

// An empty pszFind matches at the start of psz. The search is a naive one, restarting the
// comparison at each position.
const WCHAR* NkWcsStr(const WCHAR* psz, const WCHAR* pszFind) {
    if (!psz || !pszFind) return nullptr;
    size_t nFind = NkWcsLen(pszFind);
    if (nFind == 0) return psz;
    for (; *psz; ++psz) {
        size_t i = 0;
        while (i < nFind && psz[i] == pszFind[i]) ++i;  // stops at psz's terminator
        if (i == nFind) return psz;
    }
    return nullptr;
}

// Searching for 0 returns a pointer to the terminator.
const WCHAR* NkWcsChr(const WCHAR* psz, WCHAR ch) {
    if (!psz) return nullptr;
    for (;; ++psz) {
        if (*psz == ch) return psz;
        if (!*psz) return nullptr;
    }
}

// Remembers the last match seen and keeps going until the terminator. Searching for 0 therefore
// returns the terminator.
const WCHAR* NkWcsRChr(const WCHAR* psz, WCHAR ch) {
    const WCHAR* pFound = nullptr;
    if (!psz) return nullptr;
    for (;; ++psz) {
        if (*psz == ch) pFound = psz;
        if (!*psz) return pFound;
    }
}

// ---- conversions ------------------------------------------------------------------------------
static std::string WideToCodePage(UINT cp, const WCHAR* psz, size_t n) {
    // The length is passed explicitly, so no terminator goes into the result. A failed size query
    // gives an empty string.
    if (n == 0) return {};
    // The conversion takes two passes: the first measures the output with a null buffer, the
    // second fills a string of exactly that size.
    int cb = WideCharToMultiByte(cp, 0, psz, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string s(cb > 0 ? static_cast<size_t>(cb) : 0, '\0');
    if (cb > 0) WideCharToMultiByte(cp, 0, psz, static_cast<int>(n), s.data(), cb, nullptr, nullptr);
    return s;
}

static NkWString CodePageToWide(UINT cp, const char* psz, size_t n) {
    if (n == 0) return {};
    // Mirrors WideToCodePage: a measuring pass, then a filling pass. A failure yields an empty
    // string.
    int cch = MultiByteToWideChar(cp, 0, psz, static_cast<int>(n), nullptr, 0);
    NkWString s(cch > 0 ? static_cast<size_t>(cch) : 0, WCHAR(0));
    if (cch > 0) MultiByteToWideChar(cp, 0, psz, static_cast<int>(n), s.data(), cch);
    return s;
}

// A null psz has length 0, so the result is the empty string.
std::string NkToUtf8(const WCHAR* psz) { return WideToCodePage(CP_UTF8, psz, NkWcsLen(psz)); }
std::string NkToUtf8(const NkWString& s) { return WideToCodePage(CP_UTF8, s.data(), s.size()); }
NkWString NkFromUtf8(const std::string& s) { return CodePageToWide(CP_UTF8, s.data(), s.size()); }

// ---- formatting -------------------------------------------------------------------------------
namespace {

// Output into a fixed buffer: keeps the first cchOut - 1 characters.
template <typename Ch>
struct Sink {
    // p may be null only when cap is 0. In that case nothing is ever written and n still counts.
    Ch* p;
    size_t cap;
    // Counts every character produced, including those that did not fit.
    size_t n = 0;
    void Put(Ch c) {
        // Stores a character only while one slot stays free for the terminator. With cap 4, only
        // the first 3 characters land.
        if (cap && n + 1 < cap) p[n] = c;
        ++n;
    }
    void PutNarrowAscii(const char* s, size_t len) {
        for (size_t i = 0; i < len; ++i) Put(static_cast<Ch>(static_cast<unsigned char>(s[i])));
    }
    // Terminates at min(n, cap - 1) and returns the number actually stored, not the length that
    // was needed. With cap 4 and n 10, p[3] becomes 0 and the return is 3. With cap 0, nothing is
    // written and the return is 0.
    int Finish() {
        if (cap) p[n < cap ? n : cap - 1] = 0;
        return static_cast<int>(n < cap ? n : (cap ? cap - 1 : 0));
    }
};

template <typename Ch>
void PutPadded(Sink<Ch>& sink, const Ch* s, size_t len, int nWidth, bool bLeft) {
    // A negative width (-1 means none) or one no wider than the text adds no padding. Padding is
    // always spaces, so the '0' flag has no effect on %c and %s.
    size_t pad = nWidth > 0 && static_cast<size_t>(nWidth) > len ? static_cast<size_t>(nWidth) - len : 0;
    if (!bLeft)
        for (size_t i = 0; i < pad; ++i) sink.Put(Ch(' '));
    for (size_t i = 0; i < len; ++i) sink.Put(s[i]);
    if (bLeft)
        for (size_t i = 0; i < pad; ++i) sink.Put(Ch(' '));
}

// In the narrow formatter %s is a narrow string; in the wide one a wide string. Numbers are
// handed to snprintf with a conversion spec rebuilt from the parsed flags, width and precision
// only, hence a non-literal format there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename Ch>
int FormatCore(Ch* pOut, size_t cchOut, const Ch* pFmt, va_list args) {
    // True only for the WCHAR instantiation. It decides which kind of string a plain %s or %c
    // expects.
    constexpr bool bWideFormatter = sizeof(Ch) == sizeof(WCHAR) && !std::is_same_v<Ch, char>;
    Sink<Ch> sink{pOut, cchOut};
    // A null format produces an empty, terminated output.
    if (!pFmt) return sink.Finish();
    va_list ap;
    // Arguments are read from a private copy, which is ended after the loop.
    va_copy(ap, args);
    for (const Ch* f = pFmt; *f; ++f) {
        if (*f != Ch('%')) {
            sink.Put(*f);
            continue;
        }
        // The position of the '%' is kept so that an unknown conversion can be echoed as it was
        // written.
        const Ch* pStart = f;
        ++f;
        if (*f == Ch('%')) {
            sink.Put(Ch('%'));
            continue;
        }
        // Collects the flags, width and precision as narrow text so that snprintf can apply them
        // to numbers.
        std::string spec = "%";
        bool bLeft = false;
        while (*f == Ch('-') || *f == Ch('+') || *f == Ch(' ') || *f == Ch('#') || *f == Ch('0')) {
            if (*f == Ch('-')) bLeft = true;
            spec += static_cast<char>(*f++);
        }
        int nWidth = -1, nPrecision = -1;
        // As in C, a negative '*' width means left-justify with the absolute value; "%*d" with -5
        // becomes "%-5".
        if (*f == Ch('*')) {
            nWidth = va_arg(ap, int);
            if (nWidth < 0) {
                bLeft = true;
                spec += '-';
                nWidth = -nWidth;
            }
            spec += std::to_string(nWidth);
            ++f;
        } else {
            // nWidth stays -1 when no digits follow, which PutPadded treats as no width.
            if (*f >= Ch('0') && *f <= Ch('9')) nWidth = 0;
            while (*f >= Ch('0') && *f <= Ch('9')) {
                nWidth = nWidth * 10 + (*f - Ch('0'));
                spec += static_cast<char>(*f++);
            }
        }
        if (*f == Ch('.')) {
            spec += '.';
            ++f;
            nPrecision = 0;
            if (*f == Ch('*')) {
                nPrecision = va_arg(ap, int);
                // A negative '*' precision is written as ".0" for numbers, while nPrecision keeps
                // the negative value, so the string conversions read the whole string.
                spec += std::to_string(nPrecision < 0 ? 0 : nPrecision);
                ++f;
            } else {
                while (*f >= Ch('0') && *f <= Ch('9')) {
                    nPrecision = nPrecision * 10 + (*f - Ch('0'));
                    spec += static_cast<char>(*f++);
                }
            }
        }
        // size: 0 int, 1 h, 2 hh, 3 l (32-bit LONG), 4 ll/I64, 5 z/I (pointer size); wide/narrow marks
        int nSize = 0;
        int nStrKind = 0;  // 0 default, 1 narrow (h), 2 wide (l/w)
        // Modifiers accumulate. "hh" gives 2, "ll" gives 4, and a later modifier overrides an
        // earlier one. "I64" gives 4, "I32" gives 0, and a lone "I" gives pointer size. 'h' marks
        // narrow strings and 'l' or 'w' mark wide ones.
        for (;;) {
            if (*f == Ch('h')) {
                nSize = nSize == 1 ? 2 : 1;
                nStrKind = 1;
                ++f;
            } else if (*f == Ch('l')) {
                nSize = nSize == 3 ? 4 : 3;
                nStrKind = 2;
                ++f;
            } else if (*f == Ch('w')) {
                nStrKind = 2;
                ++f;
            } else if (*f == Ch('L') || *f == Ch('q') || *f == Ch('j')) {
                nSize = 4;
                ++f;
            } else if (*f == Ch('z') || *f == Ch('t')) {
                nSize = 5;
                ++f;
            } else if (*f == Ch('I')) {
                if (f[1] == Ch('6') && f[2] == Ch('4')) {
                    nSize = 4;
                    f += 3;
                } else if (f[1] == Ch('3') && f[2] == Ch('2')) {
                    nSize = 0;
                    f += 3;
                } else {
                    nSize = 5;
                    ++f;
                }
            } else {
                break;
            }
        }
        Ch conv = *f;
        char buf[512];
        switch (conv) {
            case Ch('d'):
            case Ch('i'): {
                long long v;
                // Plain 'l' (size 3) reads an int, because LONG is 32 bits here. Only sizes 4 and
                // 5 read 64-bit values.
                if (nSize == 4 || nSize == 5) v = va_arg(ap, long long);
                else v = va_arg(ap, int);
                // Truncates as the C runtime does: "%hd" with 70000 prints 4464, since 70000 -
                // 65536 = 4464.
                if (nSize == 1) v = static_cast<short>(v);
                if (nSize == 2) v = static_cast<signed char>(v);
                // Every signed value is printed as long long, with the collected spec in front.
                std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), v);
                sink.PutNarrowAscii(buf, std::strlen(buf));
                break;
            }
            case Ch('u'):
            case Ch('x'):
            case Ch('X'):
            case Ch('o'): {
                unsigned long long v;
                if (nSize == 4 || nSize == 5) v = va_arg(ap, unsigned long long);
                else v = va_arg(ap, unsigned int);
                if (nSize == 1) v = static_cast<unsigned short>(v);
                // "%hhx" with 0x1FF keeps only the low byte and prints "ff".
                if (nSize == 2) v = static_cast<unsigned char>(v);
                std::snprintf(buf, sizeof buf, (spec + "ll" + static_cast<char>(conv)).c_str(), v);
                sink.PutNarrowAscii(buf, std::strlen(buf));
                break;
            }
            case Ch('p'): {
                void* pv = va_arg(ap, void*);
                // Always 16 uppercase hex digits, ignoring flags and width. A pointer of 0x1000
                // prints "0000000000001000".
                std::snprintf(buf, sizeof buf, "%016llX",
                              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pv)));
                sink.PutNarrowAscii(buf, std::strlen(buf));
                break;
            }
            case Ch('e'):
            case Ch('E'):
            case Ch('f'):
            case Ch('F'):
            case Ch('g'):
            case Ch('G'): {
                // Reads a double whatever the size prefix, 'L' included.
                double v = va_arg(ap, double);
                std::snprintf(buf, sizeof buf, (spec + static_cast<char>(conv)).c_str(), v);
                sink.PutNarrowAscii(buf, std::strlen(buf));
                break;
            }
            case Ch('c'):
            case Ch('C'): {
                int v = va_arg(ap, int);
                // In the wide formatter %c takes a wide character and %C a narrow one; the narrow
                // formatter reverses this. An 'h' forces narrow, and 'l' or 'w' force wide.
                bool bWideArg = (conv == Ch('c')) == bWideFormatter;
                if (nStrKind == 1) bWideArg = false;
                if (nStrKind == 2) bWideArg = true;
                Ch out[8];
                size_t len = 0;
                if (bWideArg) {
                    WCHAR wc = static_cast<WCHAR>(v);
                    if constexpr (bWideFormatter) {
                        out[len++] = static_cast<Ch>(wc);
                    } else {
                        // A code-page conversion can give several bytes for one character, so out
                        // holds up to 8.
                        std::string s = WideToCodePage(CP_ACP, &wc, 1);
                        for (char c : s) out[len++] = static_cast<Ch>(c);
                    }
                } else {
                    char c = static_cast<char>(v);
                    if constexpr (bWideFormatter) {
                        NkWString s = CodePageToWide(CP_ACP, &c, 1);
                        for (WCHAR w : s) out[len++] = static_cast<Ch>(w);
                    } else {
                        out[len++] = static_cast<Ch>(c);
                    }
                }
                // Precision does not affect %c; only width and '-' apply.
                PutPadded(sink, out, len, nWidth, bLeft);
                break;
            }
            case Ch('s'):
            case Ch('S'): {
                bool bWideArg = (conv == Ch('s')) == bWideFormatter;
                if (nStrKind == 1) bWideArg = false;
                if (nStrKind == 2) bWideArg = true;
                std::basic_string<Ch> text;
                if (bWideArg) {
                    const WCHAR* ps = va_arg(ap, const WCHAR*);
                    // A null string argument prints as "(null)", in either width.
                    if (!ps) ps = WSZ("(null)");
                    // With a precision, stop there even if the string has no terminator.
                    size_t len = 0;
                    while ((nPrecision < 0 || len < static_cast<size_t>(nPrecision)) && ps[len]) ++len;
                    if constexpr (bWideFormatter) {
                        text.assign(reinterpret_cast<const Ch*>(ps), len);
                    } else {
                        // The precision counts WCHARs before conversion, so the narrow text can
                        // come out longer than the precision.
                        std::string s = WideToCodePage(CP_ACP, ps, len);
                        text.assign(s.begin(), s.end());
                    }
                } else {
                    const char* ps = va_arg(ap, const char*);
                    if (!ps) ps = "(null)";
                    size_t len = 0;
                    while ((nPrecision < 0 || len < static_cast<size_t>(nPrecision)) && ps[len]) ++len;
                    if constexpr (bWideFormatter) {
                        NkWString s = CodePageToWide(CP_ACP, ps, len);
                        text.assign(reinterpret_cast<const Ch*>(s.data()), s.size());
                    } else {
                        text.assign(ps, len);
                    }
                }
                PutPadded(sink, text.data(), text.size(), nWidth, bLeft);
                break;
            }
            default:
                // Unknown conversion: copied as it stands, taking no argument.
                for (const Ch* q = pStart; q <= f && *q; ++q) sink.Put(*q);
                // When the format ended right after the spec, f steps back so that the loop's ++f
                // lands on the terminator and ends the loop instead of running past it. For
                // example, "abc%" prints "abc%".
                if (!*f) --f;
                break;
        }
    }
    va_end(ap);
    // Returns the number of characters stored. A truncated result therefore returns less than the
    // full length, unlike snprintf.
    return sink.Finish();
}
#pragma GCC diagnostic pop

}  // namespace

// The formatter allocates for conversions; when memory runs out the output is empty rather
// than an exception leaving the caller (the plug-in must not throw across its interface).
template <typename Ch>
int FormatNoThrow(Ch* pOut, size_t cchOut, const Ch* pFormat, va_list args) {
    // Any exception from the conversions, such as an allocation failure, turns into an empty
    // output and a return of 0.
    try {
        return FormatCore<Ch>(pOut, cchOut, pFormat, args);
    } catch (...) {
        if (pOut && cchOut) pOut[0] = 0;
        return 0;
    }
}

// Narrow variant that takes a va_list; %s here expects a char string.
int NkFormatAV(char* pszOut, size_t cchOut, const char* pszFormat, va_list args) {
    return FormatNoThrow<char>(pszOut, cchOut, pszFormat, args);
}

// Narrow variadic entry point; it forwards to NkFormatAV.
int NkFormatA(char* pszOut, size_t cchOut, const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    int n = NkFormatAV(pszOut, cchOut, pszFormat, args);
    va_end(args);
    return n;
}

// Wide variant that takes a va_list; %s here expects a WCHAR string.
int NkFormatWV(WCHAR* pszOut, size_t cchOut, const WCHAR* pszFormat, va_list args) {
    return FormatNoThrow<WCHAR>(pszOut, cchOut, pszFormat, args);
}

// Wide variadic entry point; it forwards to NkFormatWV.
int NkFormatW(WCHAR* pszOut, size_t cchOut, const WCHAR* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    int n = NkFormatWV(pszOut, cchOut, pszFormat, args);
    va_end(args);
    return n;
}

// wstr.h - the layer's own wide-string helpers and printf-style formatting.
//
// Built in every build (pure C++ over WCHAR, which is a 16-bit UTF-16 code unit everywhere):
// system code uses these instead of the C library's wcs* and swprintf, whose wchar_t is 32 bits
// on this machine.
//
// Wide literals go through WSZ("text").
//
// Formatting follows the Windows C runtime:
//   NkFormatA (narrow):  %s %hs = narrow string, %S %ls %ws = wide string (converted to the
//                        ANSI code page), %c narrow char, %C %lc %wc wide char.
//   NkFormatW (wide):    %s %ls %ws = wide string, %S %hs = narrow string (ANSI code page),
//                        %c %lc %wc wide char, %C %hc narrow char.
//   Both: flags "-+ #0", width and precision (also "*"), d i u x X o c p e E f g G %, and the
//   sizes h hh l ll I64 I32 z. "%d" takes an int, "%ld" a LONG (32-bit, as on Windows).
// Output is cut to fit the buffer and always zero-terminated; the result is the number of
// characters written (without the terminator). A NULL string argument prints "(null)".
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#ifdef _WIN32
#define WSZ(s) L##s
#else
#define WSZ(s) u##s
#endif

size_t NkWcsLen(const WCHAR* psz);
// Copies at most cchDest - 1 characters and always terminates (when cchDest > 0).
// Answers the number of characters copied.
size_t NkWcsCopy(WCHAR* pszDest, size_t cchDest, const WCHAR* pszSrc);
// Appends like NkWcsCopy; answers the new length.
size_t NkWcsCat(WCHAR* pszDest, size_t cchDest, const WCHAR* pszSrc);
int NkWcsCmp(const WCHAR* a, const WCHAR* b);
// Case-insensitive for ASCII letters (as the platform compares file and key names).
int NkWcsICmp(const WCHAR* a, const WCHAR* b);
int NkWcsNICmp(const WCHAR* a, const WCHAR* b, size_t n);
// First occurrence of pszFind in psz, or NULL.
const WCHAR* NkWcsStr(const WCHAR* psz, const WCHAR* pszFind);
const WCHAR* NkWcsChr(const WCHAR* psz, WCHAR ch);
const WCHAR* NkWcsRChr(const WCHAR* psz, WCHAR ch);

int NkFormatA(char* pszOut, size_t cchOut, const char* pszFormat, ...);
int NkFormatAV(char* pszOut, size_t cchOut, const char* pszFormat, va_list args);
int NkFormatW(WCHAR* pszOut, size_t cchOut, const WCHAR* pszFormat, ...);
int NkFormatWV(WCHAR* pszOut, size_t cchOut, const WCHAR* pszFormat, va_list args);

// UTF-8 <-> UTF-16 for hosts, tests and file names; invalid input is replaced, never fails.
typedef std::basic_string<WCHAR> NkWString;
std::string NkToUtf8(const WCHAR* psz);
std::string NkToUtf8(const NkWString& s);
NkWString NkFromUtf8(const std::string& s);

// wintypes.h - the Win32 base types, constants and records that the system code uses.
//
// Only for the simulated platform: a Windows build gets all of these from <windows.h>.
// Widths and layouts are those of 64-bit Windows (LLP64): LONG and DWORD are 32 bits,
// pointers and handles 64 bits, WCHAR a 16-bit UTF-16 code unit.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define STDMETHODCALLTYPE
#define CALLBACK
#define APIENTRY
#define NTAPI
#define FAR
#define NEAR
#define IN
#define OUT
#define OPTIONAL
#define CONST const
#define VOID void

// BOOL is a plain int, so a BOOL can hold values other than TRUE and FALSE; test it against zero
// rather than comparing it with TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned char UCHAR;
typedef unsigned short WORD;
typedef unsigned short USHORT;
typedef short SHORT;
typedef int INT;
typedef unsigned int UINT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
typedef int64_t INT_PTR;
typedef uint64_t UINT_PTR;
typedef int64_t LONG_PTR;
typedef uint64_t ULONG_PTR;
typedef ULONG_PTR SIZE_T;
typedef ULONG_PTR DWORD_PTR;
typedef LONG HRESULT;
typedef char CHAR;
// char16_t is a type of its own: u"..." literals convert to LPCWSTR, but a host wchar_t string
// does not, which keeps the wider wchar_t out of these interfaces.
typedef char16_t WCHAR;
typedef float FLOAT;
typedef uint32_t FLONG;
typedef ULONG HGLYPH;
typedef ULONG MIX;
typedef ULONG ROP4;
typedef ULONG IDENT;
typedef LONG FIX;
typedef ULONG COLORREF;

typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BOOL* PBOOL;
typedef BOOL* LPBOOL;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef WORD* PWORD;
typedef WORD* LPWORD;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef ULONG* PULONG;
typedef INT* PINT;
typedef INT* LPINT;
typedef CHAR* PSTR;
typedef CHAR* LPSTR;
typedef const CHAR* PCSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* PWSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* PCWSTR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* PWCHAR;
typedef SIZE_T* PSIZE_T;

typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;
// Each handle kind becomes a pointer to its own struct, so handles of different kinds do not
// convert into one another: passing an HKEY where an HWND is wanted fails to compile. The int
// member only gives the struct a body.
#define NK_DECLARE_HANDLE(name) \
    struct name##__ {            \
        int unused;              \
    };                           \
    typedef struct name##__* name
NK_DECLARE_HANDLE(HINSTANCE);
NK_DECLARE_HANDLE(HWND);
NK_DECLARE_HANDLE(HKEY);
NK_DECLARE_HANDLE(HDC);
NK_DECLARE_HANDLE(HFONT);
NK_DECLARE_HANDLE(HBITMAP);
NK_DECLARE_HANDLE(HPALETTE);
NK_DECLARE_HANDLE(HGDIOBJ__);
NK_DECLARE_HANDLE(HSURF);
NK_DECLARE_HANDLE(DHSURF);
NK_DECLARE_HANDLE(DHPDEV);
NK_DECLARE_HANDLE(HDEV);
NK_DECLARE_HANDLE(HBRUSH);
NK_DECLARE_HANDLE(HPEN);
NK_DECLARE_HANDLE(HICON);
NK_DECLARE_HANDLE(HMENU);
NK_DECLARE_HANDLE(HCURSOR);
NK_DECLARE_HANDLE(HRGN);
// HMODULE is the same type as HINSTANCE, so the two are interchangeable.
typedef HINSTANCE HMODULE;
typedef HANDLE HLOCAL;
typedef HANDLE HGLOBAL;
// HGDIOBJ is plain void*, unlike the handles declared above, so every handle type converts to it
// implicitly.
typedef void* HGDIOBJ;
typedef HKEY* PHKEY;

#define TRUE 1
#define FALSE 0
#ifndef NULL
#define NULL nullptr
#endif
// The all-ones pointer value, distinct from NULL, so a test for one of the two does not catch the
// other.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define MAX_PATH 260

// Each argument is cut to a byte first: MAKEWORD(0x34, 0x12) is 0x1234, and MAKEWORD(0x1FF, 0) is
// 0x00FF.
#define MAKEWORD(lo, hi) ((WORD)(((BYTE)(lo)) | (((WORD)((BYTE)(hi))) << 8)))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
// Both word macros widen to DWORD_PTR first, so pointer-sized values are accepted, but only bits
// 0-31 count: for 0x123456789, LOWORD gives 0x6789 and HIWORD gives 0x2345.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
// Red lands in the low byte: RGB(0x11, 0x22, 0x33) is 0x00332211. RGBQUAD, by contrast, stores
// blue first.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define UNREFERENCED_PARAMETER(p) ((void)(p))

// ---- HRESULT values ---------------------------------------------------------------
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
// A result is a success when its sign bit is clear: S_FALSE (1) counts as success, and the E_
// codes above, whose top bit is set, turn negative once cast to the 32-bit HRESULT.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// ---- system error codes (GetLastError) ----------------------------------------------
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_DISK_FULL 112L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_INVALID_DATA 13L
#define ERROR_INVALID_PRINTER_NAME 1801L
#define ERROR_UNKNOWN_PRINTER_DRIVER 1797L
#define ERROR_INVALID_PRINTER_STATE 1906L
#define RPC_S_SERVER_UNAVAILABLE 1722L
#define RPC_S_CALL_FAILED 1726L

// ---- geometry -----------------------------------------------------------------------
typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;
// RECTL has the same four fields as RECT but is a separate type, so one does not convert to the
// other; SIZEL below, by contrast, is just an alias of SIZE.
typedef struct _RECTL {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECTL, *PRECTL, *LPRECTL;
typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *PPOINT, *LPPOINT;
typedef struct _POINTL {
    LONG x;
    LONG y;
} POINTL, *PPOINTL;
typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *PSIZE, *LPSIZE;
typedef SIZE SIZEL;
typedef SIZE* PSIZEL;

// ---- time ---------------------------------------------------------------------------
typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;
// One 64-bit count split into two DWORDs with only 4-byte alignment. To use it as a number, copy
// the halves into ULARGE_INTEGER.u and read QuadPart.
typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

// The halves are reached through the named member u, LowPart first, which overlays the low half of
// QuadPart on a little-endian host; HighPart is signed here and unsigned in ULARGE_INTEGER.
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;
typedef union _ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

// ---- COM identifiers ----------------------------------------------------------------
typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
// Equality is by value, field by field; the IsEqual helpers below all reduce to this operator.
inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline bool IsEqualIID(const GUID& a, const GUID& b) { return a == b; }
inline bool IsEqualCLSID(const GUID& a, const GUID& b) { return a == b; }

// Implementations supply all three methods. Because the destructor is protected, deleting an
// object through an IUnknown pointer does not compile, so an object's lifetime goes through
// Release.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    // No virtual destructor: the vtable holds exactly the interface's methods, as COM lays it out.
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;
struct IClassFactory : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;
};
// Both are defined once, in base/base.cpp.
extern const IID IID_IUnknown;
extern const IID IID_IClassFactory;

// ---- bitmaps and palettes -------------------------------------------------------------
#pragma pack(push, 2)
typedef struct tagBITMAPFILEHEADER {
    WORD bfType;
    // With pack(2), bfSize sits at offset 2 and bfOffBits at offset 10. Natural alignment would
    // move bfSize to offset 4 and make the header 16 bytes instead of the 14 checked below.
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
} BITMAPFILEHEADER, *PBITMAPFILEHEADER;
#pragma pack(pop)
// Needs no packing: every field falls naturally on its size, and they add up to 40 bytes (three
// 4-byte fields, two WORDs, six 4-byte fields).
typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;
typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD, *PRGBQUAD;
// bmiColors[1] is the start of a colour table of any length. Room for n entries is
// sizeof(BITMAPINFOHEADER) + n * sizeof(RGBQUAD); for 256 colours that is 40 + 256 * 4 = 1064
// bytes.
typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;
// Red comes first here, while RGBQUAD keeps blue first, so copying one into the other must swap
// the two.
typedef struct tagPALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
} PALETTEENTRY, *PPALETTEENTRY, *LPPALETTEENTRY;
#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_BITFIELDS 3L

static_assert(sizeof(BITMAPFILEHEADER) == 14, "BITMAPFILEHEADER is 14 bytes");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

/*
 * Maps the Win32 names onto fixed-width C++ types and supplies the handles, small structures and
 * bit-packing macros that go with them. The structures are plain data without constructors, so a
 * local one holds garbage until it is filled or brace-initialised. Static assertions stop the
 * build if the GUID, time or 64-bit integer layouts change size. The packing macros build 16-bit
 * and 32-bit values from smaller parts, and the matching extractors take them apart again.
 */
#pragma once
// The platform's base types under their own names. Widths are the platform's (LONG and DWORD are
// 32-bit on every target), so binary layouts shared with files and other processes keep their sizes.
// Text is UTF-8: TCHAR is char; WCHAR (UTF-16) appears only in fixed binary layouts.

#include <cstddef>
#include <cstdint>
#include <cstring>

using BYTE = uint8_t;
using UCHAR = uint8_t;
using CHAR = char;
using WORD = uint16_t;
using USHORT = uint16_t;
using SHORT = int16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using ULONG = uint32_t;
using INT = int32_t;
using LONG = int32_t;
using BOOL = int32_t;
using BOOLEAN = uint8_t;
using FLOAT = float;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using INT8 = int8_t;
using UINT8 = uint8_t;
using INT16 = int16_t;
using UINT16 = uint16_t;
using INT32 = int32_t;
using UINT32 = uint32_t;
using INT64 = int64_t;
using UINT64 = uint64_t;
using DWORD32 = uint32_t;
using DWORD64 = uint64_t;
using DWORDLONG = uint64_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using PDWORD_PTR = DWORD_PTR*;
using SIZE_T = size_t;
using SSIZE_T = ptrdiff_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using HRESULT = int32_t;
using ATOM = uint16_t;
using COLORREF = uint32_t;
using LCID = uint32_t;
using LANGID = uint16_t;

using TCHAR = char;
using WCHAR = char16_t;
using OLECHAR = char16_t;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using PBYTE = BYTE*;
using LPWORD = WORD*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;
using LPLONG = LONG*;
using PLONG = LONG*;
using LPBOOL = BOOL*;
using PBOOL = BOOL*;
using LPINT = INT*;
using PUINT = UINT*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPTSTR = char*;
using LPCTSTR = const char*;
using PTSTR = char*;
using PCTSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef _T
// Leaves the literal as it is, because TCHAR is char here; there is no wide build to switch to.
#define _T(x) x
#endif
#ifndef TEXT
#define TEXT(x) x
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif
#define INFINITE 0xFFFFFFFFu

// Opaque handles. Kernel objects (HANDLE) carry a file descriptor; the others are pointers to
// objects of the layer that owns them.
using HANDLE = void*;
using PHANDLE = HANDLE*;
using LPHANDLE = HANDLE*;
// Gives each handle its own dummy struct, so passing an HWND where an HKEY is expected does not
// compile. Handles declared as plain void*, such as HANDLE or HBITMAP, get no such check.
#define KOBU_DECLARE_HANDLE(name) \
    struct name##__ { int unused; }; \
    using name = struct name##__*
KOBU_DECLARE_HANDLE(HWND);
KOBU_DECLARE_HANDLE(HINSTANCE);
KOBU_DECLARE_HANDLE(HKEY);
KOBU_DECLARE_HANDLE(HMENU);
KOBU_DECLARE_HANDLE(HACCEL);
KOBU_DECLARE_HANDLE(HICON);
KOBU_DECLARE_HANDLE(HDC);
KOBU_DECLARE_HANDLE(HGDIOBJ_);
KOBU_DECLARE_HANDLE(HMONITOR);
KOBU_DECLARE_HANDLE(HMIXER);
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using PHKEY = HKEY*;
using HGDIOBJ = void*;
using HBITMAP = void*;
using HBRUSH = void*;
using HPEN = void*;
using HFONT = void*;
using HRGN = void*;
using HPALETTE = void*;
using HGLOBAL = void*;
using HLOCAL = void*;

// All bits set, so it is not null: a test for null alone does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// The members fill 4 + 2 + 2 + 8 = 16 bytes with no padding, which is what lets the operators
// below compare raw memory.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const GUID&;
using REFCLSID = const GUID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
// Orders by bytes in memory, not by field value. On a little-endian machine Data1 = 0x100 is
// stored as 00 01 00 00 and sorts before Data1 = 1, stored as 01 00 00 00. That is consistent
// enough for a sorted container, but is not a numeric order.
inline bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
inline BOOL IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }
inline BOOL IsEqualIID(const GUID& a, const GUID& b) { return a == b; }
inline BOOL IsEqualCLSID(const GUID& a, const GUID& b) { return a == b; }
inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL

// Defines a GUID constant (inline, so a header may define it once for every user).
#define KOBU_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    inline constexpr GUID name{l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;
struct POINT {
    LONG x;
    LONG y;
};
using LPPOINT = POINT*;
struct SIZE {
    LONG cx;
    LONG cy;
};
using LPSIZE = SIZE*;
struct POINTS {
    SHORT x;
    SHORT y;
};

// Aligned to 4 bytes, not 8, so join the halves by shifting or through ULARGE_INTEGER rather than
// casting a pointer to a 64-bit type.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;
static_assert(sizeof(FILETIME) == 8);

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;
static_assert(sizeof(SYSTEMTIME) == 16);

// The halves overlay QuadPart with the low one first, which matches little-endian machines.
// HighPart carries the sign: QuadPart = -1 reads as LowPart 0xFFFFFFFF and HighPart -1.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    };
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER*;
static_assert(sizeof(LARGE_INTEGER) == 8 && sizeof(ULARGE_INTEGER) == 8);

#define MAKEWORD(a, b) (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
// The WORD cast keeps a negative low half from spilling into the high one: MAKELONG(-1, 2) is
// 0x0002FFFF.
#define MAKELONG(a, b) (static_cast<LONG>((static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
// The result is unsigned: a packed -5 comes back as 65531, so cast it to SHORT where the half may
// be negative.
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
// Red sits in the lowest byte: RGB(0x11, 0x22, 0x33) is 0x00332211.
#define RGB(r, g, b) (static_cast<COLORREF>((static_cast<BYTE>(r)) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
// The WORD cast drops blue before the shift: 0x00332211 becomes 0x2211, then 0x22.
#define GetGValue(rgb) (LOBYTE((static_cast<WORD>(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))
// The first character takes the lowest byte, so the code reads in order in little-endian memory:
// 'R','I','F','F' gives 0x46464952. Widening to DWORD before the shift by 24 keeps the top
// character out of a signed int's sign bit.
#define MAKEFOURCC(a, b, c, d) \
    (static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) | \
     (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24))
#ifndef mmioFOURCC
#define mmioFOURCC(a, b, c, d) MAKEFOURCC(a, b, c, d)
#endif

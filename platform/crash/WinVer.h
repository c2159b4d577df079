#pragma once
// The version of a module file. A module of this system carries its version in an ELF note
// (owner "KOBU", type 1: four 16-bit parts, major, minor, build, revision); for other shared
// libraries the version is the numbers after ".so." in the name of the file the path leads to
// ("libavcodec.so.59.37.100" is 59.37.100.0). A file with neither has no version information.

#include "win32/WinTypes.h"

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;     // major << 16 | minor
    DWORD dwFileVersionLS;     // build << 16 | revision
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

// Size of the version information of the file, 0 (with the last error) when it has none.
DWORD GetFileVersionInfoSize(LPCTSTR fileName, LPDWORD handle);
// Fills data (len bytes, at least the size above) with the version information.
BOOL GetFileVersionInfo(LPCTSTR fileName, DWORD handle, DWORD len, LPVOID data);
// The root block "\" is the VS_FIXEDFILEINFO; other blocks are not there.
BOOL VerQueryValue(LPCVOID block, LPCTSTR subBlock, LPVOID* buffer, PUINT len);

// The owner and type of the version note.
inline constexpr char kKobuVersionNoteOwner[] = "KOBU";
inline constexpr DWORD kKobuVersionNoteType = 1;

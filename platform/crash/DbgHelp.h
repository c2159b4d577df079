#pragma once
// The debug-help calls a crash filter makes: module information for an address and a minidump.
// They are also exports of the built-in module "dbghelp.dll", for callers that load it by name.
//
// Modules are the program and the shared objects the dynamic linker has loaded; a module's base is
// its load address and its name the file's path.

#include "crash/ExceptionFilter.h"
#include "win32/WinTypes.h"

enum SYM_TYPE { SymNone = 0, SymCoff, SymCv, SymPdb, SymExport, SymDeferred, SymSym, SymDia, SymVirtual };

struct IMAGEHLP_MODULE64 {
    DWORD SizeOfStruct;        // at least the size of the fields up to LoadedImageName
    DWORD64 BaseOfImage;
    DWORD ImageSize;
    DWORD TimeDateStamp;
    DWORD CheckSum;
    DWORD NumSyms;
    SYM_TYPE SymType;
    CHAR ModuleName[32];       // file name without its folder and extension
    CHAR ImageName[256];       // full path
    CHAR LoadedImageName[256];
    CHAR LoadedPdbName[256];
    DWORD CVSig;
    CHAR CVData[MAX_PATH * 3];
    DWORD PdbSig;
    GUID PdbSig70;
    DWORD PdbAge;
    BOOL PdbUnmatched;
    BOOL DbgUnmatched;
    BOOL LineNumbers;
    BOOL GlobalSymbols;
    BOOL TypeInfo;
    BOOL SourceIndexed;
    BOOL Publics;
};
using PIMAGEHLP_MODULE64 = IMAGEHLP_MODULE64*;
// The size of the older, shorter structure, which ends after LoadedImageName.
inline constexpr DWORD kImageHlpModule64V1Size = static_cast<DWORD>(__builtin_offsetof(IMAGEHLP_MODULE64, LoadedPdbName));

// Fails with ERROR_INVALID_PARAMETER when the handler is already initialised for the process.
BOOL SymInitialize(HANDLE process, LPCSTR userSearchPath, BOOL invadeProcess);
BOOL SymCleanup(HANDLE process);
// ERROR_INVALID_PARAMETER for a structure size below the older structure's; ERROR_MOD_NOT_FOUND
// when no module holds the address.
BOOL SymGetModuleInfo64(HANDLE process, DWORD64 address, PIMAGEHLP_MODULE64 moduleInfo);

enum MINIDUMP_TYPE : DWORD {
    MiniDumpNormal = 0x00000000,
    MiniDumpWithDataSegs = 0x00000001,
    MiniDumpWithFullMemory = 0x00000002,
};

struct MINIDUMP_EXCEPTION_INFORMATION {
    DWORD ThreadId;
    PEXCEPTION_POINTERS ExceptionPointers;
    BOOL ClientPointers;
};
using PMINIDUMP_EXCEPTION_INFORMATION = MINIDUMP_EXCEPTION_INFORMATION*;
struct MINIDUMP_USER_STREAM_INFORMATION;
struct MINIDUMP_CALLBACK_INFORMATION;

// Writes a minidump of this process into the file ("MDMP" header, then the system information,
// the module list, the faulting thread with its registers and stack, and the exception record).
// Only the own process can be dumped; memory is read so that an unreadable page fails the read,
// never the writer.
BOOL MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE dumpType,
                       PMINIDUMP_EXCEPTION_INFORMATION exceptionParam,
                       MINIDUMP_USER_STREAM_INFORMATION* userStreamParam,
                       MINIDUMP_CALLBACK_INFORMATION* callbackParam);

// Stream types and sizes of the file the writer makes (for readers such as the tests).
enum : DWORD {
    kMiniDumpSignature = 0x504D444Du,  // "MDMP"
    kMiniDumpThreadListStream = 3,
    kMiniDumpModuleListStream = 4,
    kMiniDumpExceptionStream = 6,
    kMiniDumpSystemInfoStream = 7,
};

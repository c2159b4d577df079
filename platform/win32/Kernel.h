#pragma once
// The kernel names of the platform: last error, handles, files, synchronisation, threads, file
// mappings, processes, time, modules, environment and text conversion.
//
// Handles are file descriptors. A kernel-object HANDLE is the 32-bit value
//
//     (kind << 24) | fd            kind in 1..63, fd in 0..0xFFFFFF
//
// so NULL (0) is never a valid handle (kind is never 0), INVALID_HANDLE_VALUE (-1) and the pseudo
// handles of GetCurrentProcess (-1) and GetCurrentThread (-2) never decode as one, and every value
// is a positive LONG (its sign extension to 64 bits is 0).
//
// The kind travels in the value, so a child process that only received the number (on its command
// line or in a shared block) knows what the fd is and how to wait on it: a manual-reset event and
// an auto-reset event are different kinds, as are manual- and auto-reset waitable timers. The
// objects are:
//
//     event          eventfd; a wait on an auto-reset event reads (consumes) the count, a wait on a
//                    manual-reset event only polls it
//     semaphore      eventfd in semaphore mode
//     mutex          eventfd in semaphore mode holding 1 while free (owner kept per process)
//     thread         eventfd signalled when the thread has ended
//     process        pidfd
//     waitable timer timerfd
//     file mapping   memfd (page-file backed) or a duplicate of the file's fd
//     file           the file's fd
//
// What the value cannot carry is kept in a per-process table keyed by fd: a semaphore's maximum
// and count, a mutex's owner, a thread's exit code, a child process's exit code. A process that
// received a handle without the table entry recovers what it can from the fd itself: a semaphore's
// count is read from /proc/self/fdinfo and its maximum is then unlimited; a process handle that is
// not of one of its own children reports STILL_ACTIVE while the process runs and 0 after it ended.
//
// An inheritable handle (SECURITY_ATTRIBUTES.bInheritHandle, DuplicateHandle's bInheritHandle) is
// an fd without close-on-exec; every other handle is close-on-exec. CreateProcess with
// bInheritHandles FALSE closes all but the standard fds in the child.
//
// Object names (the lpName arguments) are not supported: every object is unnamed.

#include "win32/WinError.h"
#include "win32/WinTypes.h"

#include <pthread.h>

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Last error

DWORD GetLastError();
void SetLastError(DWORD error);
// The platform's error code for a POSIX errno value.
DWORD KobuWin32ErrorFromErrno(int err);
// The errno behind an error code (a Win32 error, or an HRESULT made of one), for telling it in this
// system's words: the errno the calling thread's system call failed with when it made the code,
// else the one that usually makes it; 0 for codes of the platform's own (a success, a bad parameter).
int KobuErrnoOfError(DWORD code);
// What this system says of an errno value (strerror), from any thread.
std::string KobuErrnoText(int err);
// Opens a file for reading without ever waiting on it: a FIFO, socket or device fails at once with
// ERROR_OPEN_FAILED (as CreateFile does when asked to read one) and a directory with
// ERROR_ACCESS_DENIED. The descriptor (blocking, close on exec), or -1 with the last error set.
int KobuOpenFileForReading(const char* path);
// TRUE when this user may put another file in the existing file's place: it is no folder, has not
// the read-only attribute, may be written and its folder lets this user remove it; else FALSE with
// ERROR_ACCESS_DENIED (or why it could not be looked at). Nothing is opened.
BOOL KobuMayReplaceFile(const char* path);

// ---------------------------------------------------------------------------------------------
// Common structures and access rights

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

#define DELETE 0x00010000u
#define READ_CONTROL 0x00020000u
#define WRITE_DAC 0x00040000u
#define WRITE_OWNER 0x00080000u
#define SYNCHRONIZE 0x00100000u
#define STANDARD_RIGHTS_REQUIRED 0x000F0000u
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000u
#define MAXIMUM_ALLOWED 0x02000000u
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS 0x001F0003u
#define SEMAPHORE_MODIFY_STATE 0x0002u
#define SEMAPHORE_ALL_ACCESS 0x001F0003u
#define MUTEX_MODIFY_STATE 0x0001u
#define MUTEX_ALL_ACCESS 0x001F0001u
#define TIMER_MODIFY_STATE 0x0002u
#define TIMER_ALL_ACCESS 0x001F0003u
#define PROCESS_TERMINATE 0x0001u
#define PROCESS_CREATE_THREAD 0x0002u
#define PROCESS_VM_READ 0x0010u
#define PROCESS_VM_WRITE 0x0020u
#define PROCESS_DUP_HANDLE 0x0040u
#define PROCESS_CREATE_PROCESS 0x0080u
#define PROCESS_SET_INFORMATION 0x0200u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define PROCESS_ALL_ACCESS 0x001FFFFFu
#define THREAD_TERMINATE 0x0001u
#define THREAD_SUSPEND_RESUME 0x0002u
#define THREAD_QUERY_INFORMATION 0x0040u
#define THREAD_SET_INFORMATION 0x0020u
#define THREAD_ALL_ACCESS 0x001FFFFFu

// ---------------------------------------------------------------------------------------------
// Handles

#define HANDLE_FLAG_INHERIT 0x00000001u
#define HANDLE_FLAG_PROTECT_FROM_CLOSE 0x00000002u
#define DUPLICATE_CLOSE_SOURCE 0x00000001u
#define DUPLICATE_SAME_ACCESS 0x00000002u

BOOL CloseHandle(HANDLE h);
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                     DWORD desiredAccess, BOOL inheritHandle, DWORD options);
BOOL GetHandleInformation(HANDLE h, LPDWORD flags);
BOOL SetHandleInformation(HANDLE h, DWORD mask, DWORD flags);

// The fd behind a kernel handle, or -1 (for the layers that poll or map it themselves).
int KobuHandleFd(HANDLE h);

// ---------------------------------------------------------------------------------------------
// Waits and synchronisation

#define MAXIMUM_WAIT_OBJECTS 64
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_IO_COMPLETION 0x000000C0u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259u
#define STATUS_WAIT_0 0x00000000L
#define STATUS_TIMEOUT 0x00000102L

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCTSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount, LPCTSTR name);
// Fails with ERROR_TOO_MANY_POSTS, changing nothing, when the count would pass the maximum.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

HANDLE CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCTSTR name);
BOOL ReleaseMutex(HANDLE mutex);

#define CREATE_WAITABLE_TIMER_MANUAL_RESET 0x00000001u
using PTIMERAPCROUTINE = void (*)(LPVOID arg, DWORD timerLowValue, DWORD timerHighValue);
HANDLE CreateWaitableTimer(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, LPCTSTR name);
// dueTime: negative is relative (100-ns units), positive an absolute FILETIME (UTC); period in ms.
// Completion routines are not supported (must be null).
BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG period,
                      PTIMERAPCROUTINE completionRoutine, LPVOID arg, BOOL resume);
BOOL CancelWaitableTimer(HANDLE timer);

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds);
DWORD WaitForSingleObjectEx(HANDLE h, DWORD milliseconds, BOOL alertable);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                               BOOL alertable);

void Sleep(DWORD milliseconds);
DWORD SleepEx(DWORD milliseconds, BOOL alertable);
BOOL SwitchToThread();

// Critical sections are recursive. OwningThread holds the owner's thread id, as on the platform.
struct CRITICAL_SECTION {
    pthread_mutex_t Mutex;
    LONG LockCount;
    LONG RecursionCount;
    HANDLE OwningThread;
    ULONG_PTR SpinCount;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
using PCRITICAL_SECTION = CRITICAL_SECTION*;
#define CRITICAL_SECTION_NO_DEBUG_INFO 0x01000000u
#define RTL_CRITICAL_SECTION_FLAG_FORCE_DEBUG_INFO 0x80000000u

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
BOOL InitializeCriticalSectionEx(LPCRITICAL_SECTION cs, DWORD spinCount, DWORD flags);
DWORD SetCriticalSectionSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);

// Interlocked operations: full barriers, as on the platform.
inline LONG InterlockedIncrement(LONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchangeAdd(LONG volatile* p, LONG v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedAdd(LONG volatile* p, LONG v) { return __atomic_add_fetch(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedOr(LONG volatile* p, LONG v) { return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedAnd(LONG volatile* p, LONG v) { return __atomic_fetch_and(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedXor(LONG volatile* p, LONG v) { return __atomic_fetch_xor(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand)
{
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline LONGLONG InterlockedIncrement64(LONGLONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedDecrement64(LONGLONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedExchange64(LONGLONG volatile* p, LONGLONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedExchangeAdd64(LONGLONG volatile* p, LONGLONG v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedAdd64(LONGLONG volatile* p, LONGLONG v) { return __atomic_add_fetch(p, v, __ATOMIC_SEQ_CST); }
inline LONGLONG InterlockedCompareExchange64(LONGLONG volatile* p, LONGLONG exchange, LONGLONG comparand)
{
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand)
{
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline void MemoryBarrier() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

// ---------------------------------------------------------------------------------------------
// Threads

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);
using PTHREAD_START_ROUTINE = LPTHREAD_START_ROUTINE;
#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
// Only a thread created suspended can be suspended: returns the previous suspend count.
DWORD ResumeThread(HANDLE thread);
[[noreturn]] void ExitThread(DWORD exitCode);
// Unsafe, as on the platform, and weaker: the thread is cancelled at its next blocking call
// (a wait, Sleep, file I/O); its stack is unwound, so locks held through RAII are released. The
// handle is signalled once it has ended, and its exit code is the given one.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD GetThreadId(HANDLE thread);
DWORD GetCurrentThreadId();
HANDLE GetCurrentThread();                     // the pseudo handle (HANDLE)-2
BOOL SetThreadPriority(HANDLE thread, int priority); // recorded, not applied
int GetThreadPriority(HANDLE thread);

// ---------------------------------------------------------------------------------------------
// Files

#define FILE_READ_DATA 0x0001u
#define FILE_LIST_DIRECTORY 0x0001u
#define FILE_WRITE_DATA 0x0002u
#define FILE_ADD_FILE 0x0002u
#define FILE_APPEND_DATA 0x0004u
#define FILE_READ_EA 0x0008u
#define FILE_WRITE_EA 0x0010u
#define FILE_EXECUTE 0x0020u
#define FILE_READ_ATTRIBUTES 0x0080u
#define FILE_WRITE_ATTRIBUTES 0x0100u
#define FILE_ALL_ACCESS 0x001F01FFu
#define FILE_GENERIC_READ 0x00120089u
#define FILE_GENERIC_WRITE 0x00120116u
#define FILE_GENERIC_EXECUTE 0x001200A0u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_DEVICE 0x00000040u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define FILE_ATTRIBUTE_SPARSE_FILE 0x00000200u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define FILE_ATTRIBUTE_COMPRESSED 0x00000800u
#define FILE_ATTRIBUTE_OFFLINE 0x00001000u
#define FILE_ATTRIBUTE_NOT_CONTENT_INDEXED 0x00002000u
#define FILE_ATTRIBUTE_ENCRYPTED 0x00004000u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_POSIX_SEMANTICS 0x01000000u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define FILE_TYPE_UNKNOWN 0x0000u
#define FILE_TYPE_DISK 0x0001u
#define FILE_TYPE_CHAR 0x0002u
#define FILE_TYPE_PIPE 0x0003u
#define STD_INPUT_HANDLE (static_cast<DWORD>(-10))
#define STD_OUTPUT_HANDLE (static_cast<DWORD>(-11))
#define STD_ERROR_HANDLE (static_cast<DWORD>(-12))

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

struct WIN32_FIND_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];   // UTF-8; every Linux file name (255 bytes at most) fits
    CHAR cAlternateFileName[14];
};
using WIN32_FIND_DATAA = WIN32_FIND_DATA;
using LPWIN32_FIND_DATA = WIN32_FIND_DATA*;
using PWIN32_FIND_DATA = WIN32_FIND_DATA*;

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel };
struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};
using LPWIN32_FILE_ATTRIBUTE_DATA = WIN32_FILE_ATTRIBUTE_DATA*;

// Share modes are enforced between the handles of this process (not across processes): an open
// that the share modes of the handles already open refuse fails with ERROR_SHARING_VIOLATION, and
// so do DeleteFile and MoveFile of a file open without FILE_SHARE_DELETE.
// The creation flags FILE_FLAG_SEQUENTIAL_SCAN and FILE_FLAG_RANDOM_ACCESS become access hints,
// FILE_FLAG_WRITE_THROUGH synchronous writes, FILE_FLAG_DELETE_ON_CLOSE removal at the last close;
// FILE_FLAG_OVERLAPPED and FILE_FLAG_NO_BUFFERING are accepted and I/O stays synchronous.
// Folders open only with FILE_FLAG_BACKUP_SEMANTICS (ERROR_ACCESS_DENIED otherwise).
HANDLE CreateFile(LPCTSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES sa,
                  DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// A read at or across the end of the file succeeds with fewer bytes (0 at the end). With an
// OVERLAPPED, the read or write happens at its offset, synchronously.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped);
// Without distanceToMoveHigh the distance is the sign-extended low part and the new position must
// fit in 32 bits. Failure returns INVALID_SET_FILE_POINTER with the error set; a success whose low
// part is 0xFFFFFFFF sets the last error to NO_ERROR.
DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove, PLARGE_INTEGER newFilePointer, DWORD moveMethod);
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
// Creation time is the birth time where the file system keeps one, else the last-write time; it
// cannot be set. A null pointer, or the value 0xFFFFFFFF:0xFFFFFFFF, leaves that time unchanged.
BOOL GetFileTime(HANDLE file, LPFILETIME creationTime, LPFILETIME lastAccessTime, LPFILETIME lastWriteTime);
BOOL SetFileTime(HANDLE file, const FILETIME* creationTime, const FILETIME* lastAccessTime, const FILETIME* lastWriteTime);
DWORD GetFileType(HANDLE file);
HANDLE GetStdHandle(DWORD stdHandle);

// Attributes: FILE_ATTRIBUTE_DIRECTORY for folders, FILE_ATTRIBUTE_ARCHIVE for other files,
// FILE_ATTRIBUTE_READONLY when the owner may not write, FILE_ATTRIBUTE_HIDDEN for names that begin
// with ".". SetFileAttributes applies FILE_ATTRIBUTE_READONLY only.
DWORD GetFileAttributes(LPCTSTR fileName);
BOOL GetFileAttributesEx(LPCTSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID info);
BOOL SetFileAttributes(LPCTSTR fileName, DWORD attributes);
BOOL DeleteFile(LPCTSTR fileName);
BOOL MoveFile(LPCTSTR existingFileName, LPCTSTR newFileName);
BOOL MoveFileEx(LPCTSTR existingFileName, LPCTSTR newFileName, DWORD flags);
BOOL CopyFile(LPCTSTR existingFileName, LPCTSTR newFileName, BOOL failIfExists);
BOOL CreateDirectory(LPCTSTR pathName, LPSECURITY_ATTRIBUTES sa);
BOOL RemoveDirectory(LPCTSTR pathName);
// The temporary folder ($TMPDIR, else /tmp) with a trailing "/".
DWORD GetTempPath(DWORD bufferLength, LPTSTR buffer);
// pathName + "/" + up to three characters of prefix + the number in hex + ".tmp"; with unique 0
// a free number is chosen and the file is created. buffer holds at least MAX_PATH characters.
UINT GetTempFileName(LPCTSTR pathName, LPCTSTR prefixString, UINT unique, LPTSTR tempFileName);
DWORD GetFullPathName(LPCTSTR fileName, DWORD bufferLength, LPTSTR buffer, LPTSTR* filePart);
DWORD GetCurrentDirectory(DWORD bufferLength, LPTSTR buffer);
BOOL SetCurrentDirectory(LPCTSTR pathName);

// Patterns: "*" and "?" in the last path part, matched without regard to ASCII case; "*.*" also
// matches names without a dot; "." and ".." are reported as on the platform.
HANDLE FindFirstFile(LPCTSTR fileName, LPWIN32_FIND_DATA findFileData);
BOOL FindNextFile(HANDLE findFile, LPWIN32_FIND_DATA findFileData);
BOOL FindClose(HANDLE findFile);

// ---------------------------------------------------------------------------------------------
// File mappings

#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define PAGE_WRITECOPY 0x08u
#define PAGE_EXECUTE 0x10u
#define PAGE_EXECUTE_READ 0x20u
#define PAGE_EXECUTE_READWRITE 0x40u
#define SEC_COMMIT 0x08000000u
#define SEC_RESERVE 0x04000000u
#define FILE_MAP_COPY 0x0001u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_EXECUTE 0x0020u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu

// With INVALID_HANDLE_VALUE the mapping is page-file backed (a zero-filled memfd of the maximum
// size). Over a file, a maximum beyond the file's size extends the file; size 0 takes the file's.
HANDLE CreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD maximumSizeHigh,
                         DWORD maximumSizeLow, LPCTSTR name);
// Offsets are multiples of the page size; 0 bytes maps from the offset to the end.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow,
                     SIZE_T numberOfBytesToMap);
BOOL UnmapViewOfFile(LPCVOID baseAddress);
BOOL FlushViewOfFile(LPCVOID baseAddress, SIZE_T numberOfBytesToFlush);

// ---------------------------------------------------------------------------------------------
// Processes

#define DEBUG_PROCESS 0x00000001u
#define DEBUG_ONLY_THIS_PROCESS 0x00000002u
#define DETACHED_PROCESS 0x00000008u
#define CREATE_NEW_CONSOLE 0x00000010u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define IDLE_PRIORITY_CLASS 0x00000040u
#define HIGH_PRIORITY_CLASS 0x00000080u
#define CREATE_NEW_PROCESS_GROUP 0x00000200u
#define CREATE_UNICODE_ENVIRONMENT 0x00000400u
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000u
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000u
#define CREATE_NO_WINDOW 0x08000000u
#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESTDHANDLES 0x00000100u

struct STARTUPINFO {
    DWORD cb;
    LPTSTR lpReserved;
    LPTSTR lpDesktop;
    LPTSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFO = STARTUPINFO*;
struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// posix_spawn. The command line is split into arguments by the platform's rules (quotes,
// backslashes before quotes). The program is applicationName when given (without a folder: in the
// current folder, then in the running program's folder), else the first argument (without a
// folder: the running program's folder, the current folder, then PATH). A name ending in ".exe"
// that does not exist is tried without it, as programs here have no extension. hThread is a second handle
// to the process (there is no separate primary-thread object); dwThreadId is the process id.
// Only CREATE_UNICODE_ENVIRONMENT of the creation flags has an effect.
BOOL CreateProcess(LPCTSTR applicationName, LPTSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                   LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                   LPVOID environment, LPCTSTR currentDirectory, LPSTARTUPINFO startupInfo,
                   LPPROCESS_INFORMATION processInformation);
// STILL_ACTIVE while the process runs. A process ended by a signal reports the platform's
// exception code for it (0xC0000005 for SIGSEGV, ...), or the code given to TerminateProcess.
// A child is reaped when its exit code is read, or when its last handle closes after it ended; a
// child whose handles all closed while it ran stays a zombie until this program ends.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
HANDLE GetCurrentProcess();                    // the pseudo handle (HANDLE)-1
DWORD GetCurrentProcessId();
DWORD GetProcessId(HANDLE process);
[[noreturn]] void ExitProcess(UINT exitCode);  // flushes standard I/O and ends the process
BOOL IsWow64Process(HANDLE process, PBOOL wow64Process);

// Splits a command line by the platform's rules.
std::vector<std::string> KobuSplitCommandLine(std::string_view commandLine);
// Quotes one argument so that KobuSplitCommandLine gives it back.
std::string KobuQuoteArgument(std::string_view argument);

// ---------------------------------------------------------------------------------------------
// Time

struct TIME_ZONE_INFORMATION {
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};
using LPTIME_ZONE_INFORMATION = TIME_ZONE_INFORMATION*;
static_assert(sizeof(TIME_ZONE_INFORMATION) == 172);
struct DYNAMIC_TIME_ZONE_INFORMATION {
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
    WCHAR TimeZoneKeyName[128];
    BOOLEAN DynamicDaylightTimeDisabled;
};
using PDYNAMIC_TIME_ZONE_INFORMATION = DYNAMIC_TIME_ZONE_INFORMATION*;
#define TIME_ZONE_ID_INVALID 0xFFFFFFFFu
#define TIME_ZONE_ID_UNKNOWN 0u
#define TIME_ZONE_ID_STANDARD 1u
#define TIME_ZONE_ID_DAYLIGHT 2u

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
// Both use the bias in force now, not the one of the converted date, as on the platform.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
// With a null zone the current zone (TZ) and its full history are used; with a zone, its bias and
// its yearly daylight-saving rule.
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* timeZone, const SYSTEMTIME* universalTime,
                                     LPSYSTEMTIME localTime);
BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* timeZone, const SYSTEMTIME* localTime,
                                     LPSYSTEMTIME universalTime);
BOOL SystemTimeToTzSpecificLocalTimeEx(const DYNAMIC_TIME_ZONE_INFORMATION* timeZone,
                                       const SYSTEMTIME* universalTime, LPSYSTEMTIME localTime);
BOOL TzSpecificLocalTimeToSystemTimeEx(const DYNAMIC_TIME_ZONE_INFORMATION* timeZone,
                                       const SYSTEMTIME* localTime, LPSYSTEMTIME universalTime);
// The current zone (TZ): Bias in minutes (UTC = local + Bias), the daylight rule of this year.
DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION timeZoneInformation);
DWORD GetDynamicTimeZoneInformation(PDYNAMIC_TIME_ZONE_INFORMATION timeZoneInformation);
void GetSystemTime(LPSYSTEMTIME systemTime);
void GetLocalTime(LPSYSTEMTIME systemTime);
void GetSystemTimeAsFileTime(LPFILETIME fileTime);
void GetSystemTimePreciseAsFileTime(LPFILETIME fileTime);
LONG CompareFileTime(const FILETIME* fileTime1, const FILETIME* fileTime2);
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// The multimedia timer (winmm): milliseconds of the same monotonic clock as GetTickCount.
DWORD timeGetTime();
BOOL QueryPerformanceCounter(LARGE_INTEGER* performanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency); // 10 MHz

// ---------------------------------------------------------------------------------------------
// Modules

using FARPROC = void (*)();
#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

// GetModuleFileName(NULL) is the running program's path. Modules are shared libraries opened with
// dlopen; a name ending in ".dll" that cannot be opened is tried with ".so" in its place. The
// platform's own modules ("kernel32.dll", "ntdll.dll", and those other layers register) are built
// in: LoadLibrary and GetModuleHandle find them by file name without regard to case, and
// GetProcAddress finds the functions registered for them.
DWORD GetModuleFileName(HMODULE module, LPTSTR fileName, DWORD size);
HMODULE GetModuleHandle(LPCTSTR moduleName);
BOOL GetModuleHandleEx(DWORD flags, LPCTSTR moduleName, HMODULE* module);
HMODULE LoadLibrary(LPCTSTR fileName);
HMODULE LoadLibraryEx(LPCTSTR fileName, HANDLE reserved, DWORD flags);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
// Adds a function to a built-in module (made on first use).
void KobuRegisterModuleExport(const char* moduleName, const char* procName, void* function);

// ---------------------------------------------------------------------------------------------
// Environment, error mode, system information

// "USERPROFILE", when the environment has no such variable, is the home folder (HOME).
DWORD GetEnvironmentVariable(LPCTSTR name, LPTSTR buffer, DWORD size);
BOOL SetEnvironmentVariable(LPCTSTR name, LPCTSTR value);
// "%NAME%" is replaced by the variable's value; unknown names stay as they are.
DWORD ExpandEnvironmentStrings(LPCTSTR source, LPTSTR destination, DWORD size);
// The process's arguments, quoted by the platform's rules.
LPTSTR GetCommandLine();

#define SEM_FAILCRITICALERRORS 0x0001u
#define SEM_NOGPFAULTERRORBOX 0x0002u
#define SEM_NOALIGNMENTFAULTEXCEPT 0x0004u
#define SEM_NOOPENFILEERRORBOX 0x8000u
UINT SetErrorMode(UINT mode);
UINT GetErrorMode();

using NTSTATUS = LONG;
#define STATUS_SUCCESS (static_cast<NTSTATUS>(0))
#define VER_PLATFORM_WIN32_NT 2u
#define VER_NT_WORKSTATION 0x01u
#define VER_NT_DOMAIN_CONTROLLER 0x02u
#define VER_NT_SERVER 0x03u
struct OSVERSIONINFO {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
struct OSVERSIONINFOEX {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
using LPOSVERSIONINFO = OSVERSIONINFO*;
using LPOSVERSIONINFOEX = OSVERSIONINFOEX*;
struct RTL_OSVERSIONINFOW {
    ULONG dwOSVersionInfoSize;
    ULONG dwMajorVersion;
    ULONG dwMinorVersion;
    ULONG dwBuildNumber;
    ULONG dwPlatformId;
    WCHAR szCSDVersion[128];
};
struct RTL_OSVERSIONINFOEXW {
    ULONG dwOSVersionInfoSize;
    ULONG dwMajorVersion;
    ULONG dwMinorVersion;
    ULONG dwBuildNumber;
    ULONG dwPlatformId;
    WCHAR szCSDVersion[128];
    USHORT wServicePackMajor;
    USHORT wServicePackMinor;
    USHORT wSuiteMask;
    UCHAR wProductType;
    UCHAR wReserved;
};
using PRTL_OSVERSIONINFOW = RTL_OSVERSIONINFOW*;
using PRTL_OSVERSIONINFOEXW = RTL_OSVERSIONINFOEXW*;
static_assert(sizeof(RTL_OSVERSIONINFOEXW) == 284);
static_assert(sizeof(OSVERSIONINFOEX) == 156);

// The platform version reported: 6.3, build 9600, workstation, unless a test set another.
// RtlGetVersion is also exported by the built-in "ntdll.dll".
NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW versionInformation);
BOOL GetVersionEx(LPOSVERSIONINFO versionInformation); // OSVERSIONINFO or OSVERSIONINFOEX by size
void KobuSetPlatformVersion(DWORD major, DWORD minor, DWORD build, BYTE productType);

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
struct SYSTEM_INFO {
    union {
        DWORD dwOemId;
        struct {
            WORD wProcessorArchitecture;
            WORD wReserved;
        };
    };
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;
void GetSystemInfo(LPSYSTEM_INFO systemInfo);
void GetNativeSystemInfo(LPSYSTEM_INFO systemInfo);

struct MEMORYSTATUSEX {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    DWORDLONG ullTotalPhys;
    DWORDLONG ullAvailPhys;
    DWORDLONG ullTotalPageFile;
    DWORDLONG ullAvailPageFile;
    DWORDLONG ullTotalVirtual;
    DWORDLONG ullAvailVirtual;
    DWORDLONG ullAvailExtendedVirtual;
};
using LPMEMORYSTATUSEX = MEMORYSTATUSEX*;
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX buffer);

// The processor identification instruction, as the compiler intrinsic of the platform: info gets
// EAX, EBX, ECX, EDX of the leaf. Zeros where the processor has none. Tests may replace it.
void __cpuid(int info[4], int leaf);
void __cpuidex(int info[4], int leaf, int subleaf);
using KobuCpuidFunction = void (*)(int info[4], int leaf, int subleaf);
void KobuSetCpuidOverride(KobuCpuidFunction function); // null restores the processor
std::string KobuCpuVendor(); // "GenuineIntel", "AuthenticAMD", ... (leaf 0)
std::string KobuCpuBrand();  // the brand text of leaves 0x80000002..4, trimmed; empty when none

// ---------------------------------------------------------------------------------------------
// Text: the "ANSI" code page is UTF-8. Sizes are counted in converted units, never by characters.

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_MACCP 2u
#define CP_THREAD_ACP 3u
#define CP_UTF8 65001u
#define MB_PRECOMPOSED 0x00000001u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_NO_BEST_FIT_CHARS 0x00000400u
#define WC_ERR_INVALID_CHARS 0x00000080u

// cbMultiByte / cchWideChar of -1 converts up to and including the terminating NUL. With a zero
// destination size the size needed is returned. Invalid sequences become U+FFFD unless the
// ...ERR_INVALID_CHARS flag asks for ERROR_NO_UNICODE_TRANSLATION.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteStr, int cbMultiByte, LPWSTR wideCharStr,
                        int cchWideChar);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideCharStr, int cchWideChar, LPSTR multiByteStr,
                        int cbMultiByte, LPCSTR defaultChar, LPBOOL usedDefaultChar);
UINT GetACP();
UINT GetOEMCP();

std::u16string KobuUtf8ToUtf16(std::string_view text);
std::string KobuUtf16ToUtf8(std::u16string_view text);
std::string KobuUtf16ToUtf8(const WCHAR* text); // up to the NUL; null gives ""

int lstrlen(LPCTSTR s);
int lstrlenW(LPCWSTR s);
LPTSTR lstrcpy(LPTSTR dst, LPCTSTR src);
LPTSTR lstrcpyn(LPTSTR dst, LPCTSTR src, int maxLength); // maxLength counts the NUL
LPTSTR lstrcat(LPTSTR dst, LPCTSTR src);
int lstrcmp(LPCTSTR a, LPCTSTR b);
int lstrcmpi(LPCTSTR a, LPCTSTR b); // without regard to case (Unicode simple case folding)

// ---------------------------------------------------------------------------------------------
// Formatting with the platform's printf: the standard conversions plus the size prefixes I64, I32
// and I, "%s" with char* (UTF-8), "%S", "%ls" and "%ws" with WCHAR* (UTF-16).

std::string KobuFormatV(const char* format, va_list args);
std::string KobuFormat(const char* format, ...);

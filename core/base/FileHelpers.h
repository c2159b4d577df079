#pragma once
// Thin file wrappers that record their outcome in process-wide flags, path parts, unique names,
// file times and the ANSI text writer; the property pages of a filter and the combo-box selector.

#include "win32/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <string>

// Outcome of the last read and write of any thread; a caller reads them right after its own call.
extern std::atomic<bool> LastReadShort;     // fewer bytes arrived than asked
extern std::atomic<bool> LastReadFailed;
extern std::atomic<bool> LastWriteFailed;

bool FileExists(const char* name);
// Null on failure.
HANDLE OpenReadFile(const char* name);
HANDLE CreateWriteFile(const char* name);

DWORD ReadFileBytes(HANDLE file, void* buffer, DWORD count);
// The new position, -1 when the move failed.
int64_t SeekFile(HANDLE file, DWORD moveMethod, LONG distanceLow, LONG distanceHigh);
DWORD WriteFileBytes(HANDLE file, const void* buffer, DWORD count);

// Writes the text in the "ANSI" code page (UTF-8 here) and returns the bytes written, which may be
// more than the characters; a failed conversion or write sets LastWriteFailed and gives 0 with the
// system's last error. Judge success by LastWriteFailed, not by the count.
DWORD WriteAnsiText(HANDLE file, const WCHAR* text, int length);
DWORD WriteAnsiText(HANDLE file, const char* text, int length);

// Deletes the file when this user may both write and remove it (no other handle of the process
// keeping it); otherwise false with the system error, and the file keeps every byte.
bool DeleteFileIfWritable(const char* name);
// The local date and time become the file's last-write time.
bool SetFileWriteTimeLocal(const char* name, int year, int month, int day, int hour, int minute, int second);

// Path parts; "\" and "/" both separate.
std::string GetFolderPart(const char* path);
const char* GetFileNamePart(const char* path);
const char* GetFileExtension(const char* path);      // after the ".", or null
bool StripFileExtension(char* path);
// Numbers the name "name (n).ext" until no file or folder of that name exists; path is a buffer of
// MAX_PATH bytes.
void MakeUniqueFileName(char* path);
// The same for a path of any length.
std::string MakeUniqueFilePath(const std::string& path);

struct IBaseFilter;
class CComboBox;

// True when the filter has property pages, or a compressor configuration box that says it exists
// (asked with the owner window); false for a null filter.
bool HasPropertyPages(HWND owner, IBaseFilter* filter);
// Shows the filter's property pages in the platform's property frame (captioned with the filter's
// name), or else its compressor configuration box; returns when the user has closed it. E_POINTER
// for a null filter, E_NOINTERFACE for a filter with neither; an exception raised inside gives
// its HRESULT, or E_FAIL.
HRESULT ShowFilterPropertyPages(HWND owner, IBaseFilter* filter);
// Selects the first item whose item data is the value and returns its index; -1 (the selection
// unchanged) when none is.
int SelectComboItemByData(CComboBox* combo, DWORD_PTR value);

/*
 * Wraps the platform's file calls, takes paths apart, finds unused file names and opens a filter's
 * settings dialogs. The read and write wrappers report through three process-wide flags, which
 * each call sets anew for its own kind. The path-part functions share one scan for the last
 * separator, and both unique-name functions split off the extension and then number the base until
 * the name is free.
 */
#include "core/base/FileHelpers.h"

#include "com/OCIdl.h"
#include "dshow/base/CompressDialogs.h"
#include "dshow/base/Interfaces.h"
#include "ui/AfxWin.h"
#include "ui/OleCtl.h"
#include "win32/Kernel.h"

#include <cstdio>
#include <cstring>
#include <vector>

std::atomic<bool> LastReadShort{false};
std::atomic<bool> LastReadFailed{false};
std::atomic<bool> LastWriteFailed{false};

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

const char* LastSeparator(const char* path)
{
    const char* found = nullptr;
    for (const char* p = path; *p; ++p)
        if (IsSeparator(*p))
            found = p;
    return found;
}

// The "." that starts the extension, or null.
const char* ExtensionDot(const char* path)
{
    if (!path)
        return nullptr;
    const char* dot = std::strrchr(path, '.');
    const char* sep = LastSeparator(path);
    // A dot in a folder name does not count: in "a.b/c" the dot is at 1 and the separator at 3, so
    // there is no extension. Nor does a dot that opens the whole string, as in ".profile".
    if (!dot || dot == path || (sep && dot < sep))
        return nullptr;
    return dot;
}

// Length of the longest prefix of at most limit bytes that does not split a UTF-8 character.
size_t Utf8Prefix(const std::string& s, size_t limit)
{
    if (limit >= s.size())
        return s.size();
    // s[limit] is the first byte cut off; while it is a continuation byte the cut moves back. With
    // the bytes 61 C3 A9 a limit of 2 falls on A9 and becomes 1.
    while (limit > 0 && (static_cast<unsigned char>(s[limit]) & 0xC0) == 0x80)
        --limit;
    return limit;
}

// Writes all the bytes or reports failure: a partial write gives 0 and sets LastWriteFailed,
// whereas WriteFileBytes returns the partial count as a success. Zero bytes succeed without
// touching the file.
DWORD WriteConverted(HANDLE file, const char* bytes, size_t size)
{
    if (size == 0) {
        LastWriteFailed = false;
        return 0;
    }
    DWORD written = 0;
    if (size > 0xFFFFFFFFu || !WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) ||
        written != size) {
        LastWriteFailed = true;
        return 0;
    }
    LastWriteFailed = false;
    return written;
}

} // namespace

// A folder counts as existing too, since only the attributes are asked for; a null or empty name
// gives false.
bool FileExists(const char* name)
{
    return name && *name && GetFileAttributes(name) != INVALID_FILE_ATTRIBUTES;
}

HANDLE OpenReadFile(const char* name)
{
    HANDLE h = CreateFile(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// CREATE_ALWAYS empties a file that already exists, and the share mode of 0 keeps others from
// opening it while the handle is open.
HANDLE CreateWriteFile(const char* name)
{
    HANDLE h = CreateFile(name, GENERIC_WRITE | GENERIC_READ, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// A read at the end of the file is a success with 0 bytes and LastReadShort set; a failed read
// sets only LastReadFailed, so a result of 0 alone does not tell the two apart.
DWORD ReadFileBytes(HANDLE file, void* buffer, DWORD count)
{
    LastReadShort = false;
    DWORD got = 0;
    if (!ReadFile(file, buffer, count, &got, nullptr)) {
        LastReadFailed = true;
        return 0;
    }
    LastReadFailed = false;
    if (got < count)
        LastReadShort = true;
    return got;
}

int64_t SeekFile(HANDLE file, DWORD moveMethod, LONG distanceLow, LONG distanceHigh)
{
    LONG high = distanceHigh;
    // 0xFFFFFFFF is both the failure value and a possible low half of a position, so the last
    // error is cleared first and decides between them.
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(file, distanceLow, &high, moveMethod);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return -1;
    // The high half goes through unsigned types before the shift: high 1 and low 0xFFFFFFFF give
    // 0x1FFFFFFFF.
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

DWORD WriteFileBytes(HANDLE file, const void* buffer, DWORD count)
{
    DWORD written = 0;
    if (!WriteFile(file, buffer, count, &written, nullptr)) {
        LastWriteFailed = true;
        return 0;
    }
    LastWriteFailed = false;
    return written;
}

// Converts in two passes, the first without a buffer to learn the size. A length of 0 or below
// writes nothing and counts as success, so -1 does not stand for a terminated string here.
DWORD WriteAnsiText(HANDLE file, const WCHAR* text, int length)
{
    if (!text || length <= 0) {
        LastWriteFailed = false;
        return 0;
    }
    // Sized by the converted length: a character may need several bytes.
    const int size = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        LastWriteFailed = true;
        return 0;
    }
    std::vector<char> bytes;
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        // Callers expect a last error with a failure, and the exception sets none.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        LastWriteFailed = true;
        return 0;
    }
    if (WideCharToMultiByte(CP_ACP, 0, text, length, bytes.data(), size, nullptr, nullptr) != size) {
        LastWriteFailed = true;
        return 0;
    }
    return WriteConverted(file, bytes.data(), bytes.size());
}

DWORD WriteAnsiText(HANDLE file, const char* text, int length)
{
    // The "ANSI" code page is UTF-8: the text is written as it is.
    if (!text || length <= 0) {
        LastWriteFailed = false;
        return 0;
    }
    return WriteConverted(file, text, static_cast<size_t>(length));
}

bool DeleteFileIfWritable(const char* name)
{
    // Asked before anything is opened: a file the user may write but not remove keeps its bytes.
    if (!KobuMayReplaceFile(name))
        return false;
    HANDLE h = CreateFile(name, GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // The open without sharing was only a test that the file is free; its handle has to go before
    // DeleteFile, or it would itself stand in the way.
    CloseHandle(h);
    return DeleteFile(name) != FALSE;
}

// File times are kept in UTC, so the fields go from a local date to a local FILETIME and then to
// UTC. A date that SystemTimeToFileTime rejects, such as month 13, gives false and leaves the
// file's time alone; the creation and access times are passed as null and stay.
bool SetFileWriteTimeLocal(const char* name, int year, int month, int day, int hour, int minute, int second)
{
    HANDLE h = CreateFile(name, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(year);
    local.wMonth = static_cast<WORD>(month);
    local.wDay = static_cast<WORD>(day);
    local.wHour = static_cast<WORD>(hour);
    local.wMinute = static_cast<WORD>(minute);
    local.wSecond = static_cast<WORD>(second);
    FILETIME localTime{}, utc{};
    const bool ok = SystemTimeToFileTime(&local, &localTime) && LocalFileTimeToFileTime(&localTime, &utc) &&
                    SetFileTime(h, nullptr, nullptr, &utc);
    CloseHandle(h);
    return ok;
}

// The separator itself is left out: "d/e/f.avi" gives "d/e", and a name without a folder gives an
// empty string.
std::string GetFolderPart(const char* path)
{
    if (!path)
        return {};
    const char* sep = LastSeparator(path);
    return sep ? std::string(path, sep) : std::string();
}

// Points into the caller's string, so the result lives only as long as path does.
const char* GetFileNamePart(const char* path)
{
    if (!path)
        return nullptr;
    const char* sep = LastSeparator(path);
    return sep ? sep + 1 : path;
}

const char* GetFileExtension(const char* path)
{
    const char* dot = ExtensionDot(path);
    return dot ? dot + 1 : nullptr;
}

// Shortens the buffer in place by ending it at the dot: "a.tar.gz" becomes "a.tar".
bool StripFileExtension(char* path)
{
    char* dot = const_cast<char*>(ExtensionDot(path));
    if (!dot)
        return false;
    *dot = '\0';
    return true;
}

namespace {

// Splits the path before the extension of its file name (the extension keeps its ".").
void SplitExtension(const std::string& path, std::string& base, std::string& extension)
{
    base = path;
    extension.clear();
    // Stops before index 0, so a name such as ".profile" is all base, as in ExtensionDot.
    for (size_t i = base.size(); i-- > 1;) {
        if (IsSeparator(base[i]))
            break;
        if (base[i] == '.') {
            extension = base.substr(i);
            base.resize(i);
            break;
        }
    }
}

// Each try starts again from base, so the numbers replace one another: "clip.avi", "clip (1).avi",
// "clip (2).avi". An empty name is returned as it is.
std::string NumberUntilFree(const std::string& base, const std::string& extension)
{
    std::string candidate = base + extension;
    for (int n = 1; !candidate.empty() && GetFileAttributes(candidate.c_str()) != INVALID_FILE_ATTRIBUTES; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, " (%d)", n);
        candidate = base + number + extension;
    }
    return candidate;
}

} // namespace

std::string MakeUniqueFilePath(const std::string& path)
{
    std::string base, extension;
    SplitExtension(path, base, extension);
    return NumberUntilFree(base, extension);
}

void MakeUniqueFileName(char* path)
{
    if (!path)
        return;
    std::string base, extension;
    SplitExtension(path, base, extension);
    // Room for " (n)" within the buffer.
    constexpr size_t kRoom = 247;
    // The base gives way, not the extension: with ".avi" it is cut to 247 - 8 = 239 bytes, even
    // when the name is not taken. An extension of 124 bytes or more leaves no base at all.
    if (base.size() + 2 * extension.size() > kRoom)
        base.resize(Utf8Prefix(base, 2 * extension.size() < kRoom ? kRoom - 2 * extension.size() : 0));
    const std::string candidate = NumberUntilFree(base, extension);
    const size_t kept = Utf8Prefix(candidate, MAX_PATH - 1);
    std::memcpy(path, candidate.data(), kept);
    path[kept] = '\0';
}

// ---------------------------------------------------------------------------------------------
// Property pages and combo boxes

bool HasPropertyPages(HWND owner, IBaseFilter* filter)
{
    if (!filter)
        return false;
    ISpecifyPropertyPages* pages = nullptr;
    if (SUCCEEDED(filter->QueryInterface(IID_PPV_ARGS(&pages)))) {
        pages->Release();
        return true;
    }
    IAMVfwCompressDialogs* dialogs = nullptr;
    if (FAILED(filter->QueryInterface(IID_PPV_ARGS(&dialogs))))
        return false;
    // Compared with S_OK because S_FALSE is a success code too.
    const bool has = dialogs->ShowDialog(VfwCompressDialog_QueryConfig, owner) == S_OK;
    dialogs->Release();
    return has;
}

namespace {

// Has three things to give back on the way out: the graph reference from QueryFilterInfo, the page
// list from GetPages and the object reference. Exceptions from the frame are therefore caught
// here, ahead of the clean-up.
HRESULT ShowFrame(HWND owner, IBaseFilter* filter, ISpecifyPropertyPages* pages)
{
    FILTER_INFO info{};
    HRESULT hr = filter->QueryFilterInfo(&info);
    if (FAILED(hr))
        return hr;
    CAUUID ids{0, nullptr};
    hr = pages->GetPages(&ids);
    if (FAILED(hr)) {
        if (info.pGraph)
            info.pGraph->Release();
        return hr;
    }
    IUnknown* object = nullptr;
    filter->QueryInterface(IID_PPV_ARGS(&object));
    // Pages of other makers may throw; the frame's failure is theirs, the program goes on.
    try {
        hr = OleCreatePropertyFrame(owner, 0, 0, info.achName, 1, &object, ids.cElems, ids.pElems, 0, 0, nullptr);
    } catch (HRESULT thrown) {
        hr = thrown;
    } catch (...) {
        hr = E_FAIL;
    }
    CoTaskMemFree(ids.pElems);
    if (info.pGraph)
        info.pGraph->Release();
    if (object)
        object->Release();
    return hr;
}

} // namespace

// Property pages come first and their result is final: a filter that has them but fails to show
// them does not fall back to the compressor box.
HRESULT ShowFilterPropertyPages(HWND owner, IBaseFilter* filter)
{
    if (!filter)
        return E_POINTER;
    ISpecifyPropertyPages* pages = nullptr;
    HRESULT hr = filter->QueryInterface(IID_PPV_ARGS(&pages));
    if (SUCCEEDED(hr)) {
        hr = ShowFrame(owner, filter, pages);
        pages->Release();
        return hr;
    }
    IAMVfwCompressDialogs* dialogs = nullptr;
    hr = filter->QueryInterface(IID_PPV_ARGS(&dialogs));
    if (FAILED(hr))
        return hr;
    try {
        hr = dialogs->ShowDialog(VfwCompressDialog_QueryConfig, owner) == S_OK
                 ? dialogs->ShowDialog(VfwCompressDialog_Config, owner)
                 : E_NOINTERFACE;
    } catch (HRESULT thrown) {
        hr = thrown;
    } catch (...) {
        hr = E_FAIL;
    }
    dialogs->Release();
    return hr;
}

int SelectComboItemByData(CComboBox* combo, DWORD_PTR value)
{
    if (!combo)
        return -1;
    const int count = combo->GetCount();
    for (int i = 0; i < count; ++i) {
        if (combo->GetItemData(i) == value) {
            combo->SetCurSel(i);
            return i;
        }
    }
    return -1;
}

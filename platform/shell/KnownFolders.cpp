// Known folders from the desktop's XDG folders, item id lists and the shell's allocator.

#include "shell/ShlObj.h"
#include "win32/Kernel.h"

#include <QDir>
#include <QStandardPaths>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// An item id list holds one path: its first id is the path's bytes with their null, the second
// has a size of 0 and ends the list.
PIDLIST_ABSOLUTE MakeList(const std::string& path)
{
    // The id counts its own two-byte size field and the path's null: "/home" gives 2 + 5 + 1 = 8,
    // and the whole list takes 10 bytes with the end mark.
    const size_t idSize = sizeof(USHORT) + path.size() + 1;
    // The size field has 16 bits, so a path of more than 65532 bytes can't be stored and gives no
    // list.
    if (idSize > 0xFFFF)
        return nullptr;
    auto* bytes = static_cast<BYTE*>(CoTaskMemAlloc(idSize + sizeof(USHORT)));
    if (!bytes)
        return nullptr;
    const auto cb = static_cast<USHORT>(idSize);
    std::memcpy(bytes, &cb, sizeof cb);
    std::memcpy(bytes + sizeof(USHORT), path.c_str(), path.size() + 1);
    // For a path of even length this offset is odd ("/tmp" ends at 7), so the two bytes are set
    // bytewise and not through a USHORT pointer.
    std::memset(bytes + idSize, 0, sizeof(USHORT));
    return reinterpret_cast<PIDLIST_ABSOLUTE>(bytes);
}

// Adds up the ids until one has size 0 and counts that end mark too, so the list for "/home" gives
// 8 + 2 = 10. The list must be non-null and ended, since nothing else stops the walk.
size_t ListSize(PCIDLIST_ABSOLUTE pidl)
{
    const auto* p = reinterpret_cast<const BYTE*>(pidl);
    size_t total = 0;
    for (;;) {
        USHORT cb;
        std::memcpy(&cb, p + total, sizeof cb);
        total += sizeof cb;
        if (cb == 0)
            return total;
        total += cb - sizeof cb;
    }
}

// Comes back empty where Qt knows no such folder; SHGetFolderPath turns that into E_INVALIDARG.
std::string Location(QStandardPaths::StandardLocation where)
{
    return QDir::cleanPath(QStandardPaths::writableLocation(where)).toStdString();
}

// Takes a bare csidl: flag bits must be masked off first, or the switch falls through to the empty
// default. Shared and per-user documents map to the same folder.
std::string FolderOf(int csidl)
{
    switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return Location(QStandardPaths::DesktopLocation);
    case CSIDL_PERSONAL:
    case CSIDL_COMMON_DOCUMENTS: return Location(QStandardPaths::DocumentsLocation);
    case CSIDL_MYMUSIC: return Location(QStandardPaths::MusicLocation);
    case CSIDL_MYVIDEO: return Location(QStandardPaths::MoviesLocation);
    case CSIDL_MYPICTURES: return Location(QStandardPaths::PicturesLocation);
    case CSIDL_PROFILE: return Location(QStandardPaths::HomeLocation);
    case CSIDL_APPDATA: return Location(QStandardPaths::GenericConfigLocation);
    case CSIDL_LOCAL_APPDATA:
    case CSIDL_COMMON_APPDATA: return Location(QStandardPaths::GenericDataLocation);
    default: return {};
    }
}

// Translates to csidl numbers so that both lookup functions draw on the one table in FolderOf; -1
// stands for an id with no entry.
int CsidlOf(REFKNOWNFOLDERID id)
{
    if (id == FOLDERID_Desktop) return CSIDL_DESKTOPDIRECTORY;
    if (id == FOLDERID_Documents) return CSIDL_PERSONAL;
    if (id == FOLDERID_Pictures) return CSIDL_MYPICTURES;
    if (id == FOLDERID_Videos) return CSIDL_MYVIDEO;
    if (id == FOLDERID_Music) return CSIDL_MYMUSIC;
    if (id == FOLDERID_Profile) return CSIDL_PROFILE;
    if (id == FOLDERID_RoamingAppData) return CSIDL_APPDATA;
    if (id == FOLDERID_LocalAppData) return CSIDL_LOCAL_APPDATA;
    if (id == FOLDERID_ProgramData) return CSIDL_COMMON_APPDATA;
    return -1;
}

class TaskAllocator final : public IMalloc {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IMalloc) {
            *ppv = static_cast<IMalloc*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The one instance is static, so the counts are fixed and a last Release never destroys it;
    // QueryInterface can therefore hand it out without AddRef.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    void* Alloc(SIZE_T cb) override { return CoTaskMemAlloc(cb); }
    void* Realloc(void* pv, SIZE_T cb) override { return CoTaskMemRealloc(pv, cb); }
    void Free(void* pv) override { CoTaskMemFree(pv); }
    SIZE_T GetSize(void*) override { return static_cast<SIZE_T>(-1); }
    int DidAlloc(void*) override { return -1; }
    void HeapMinimize() override {}
};

} // namespace

// Builds a list without asking whether the path exists. "." and ".." are resolved in the text
// alone, so "/a/b/../c" becomes "/a/c" and links are not followed. The caller frees the list with
// ILFree.
PIDLIST_ABSOLUTE KobuItemIdListFromPath(const char* path)
{
    if (!path || !*path)
        return nullptr;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return MakeList(ec ? std::string(path) : absolute.lexically_normal().string());
}

HRESULT SHILCreateFromPath(LPCTSTR pszPath, PIDLIST_ABSOLUTE* ppidl, DWORD* rgfInOut)
{
    if (!ppidl)
        return E_INVALIDARG;
    *ppidl = nullptr;
    if (!pszPath || !*pszPath)
        return E_INVALIDARG;
    std::error_code ec;
    // With an error code exists() doesn't throw, and a path it can't examine counts as not found.
    if (!std::filesystem::exists(pszPath, ec))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (rgfInOut)
        *rgfInOut = 0;
    *ppidl = KobuItemIdListFromPath(pszPath);
    return *ppidl ? S_OK : E_OUTOFMEMORY;
}

HRESULT SHParseDisplayName(LPCTSTR pszName, void*, PIDLIST_ABSOLUTE* ppidl, ULONG, ULONG* psfgaoOut)
{
    if (psfgaoOut)
        *psfgaoOut = 0;
    return SHILCreateFromPath(pszName, ppidl, nullptr);
}

std::string KobuPathFromItemIdList(PCIDLIST_ABSOLUTE pidl)
{
    if (!pidl || pidl->mkid.cb <= sizeof(USHORT))
        return {};
    const char* path = reinterpret_cast<const char*>(pidl->mkid.abID);
    // The length is bounded by the id's size, so the read stays inside the id even if the null is
    // absent.
    return std::string(path, strnlen(path, pidl->mkid.cb - sizeof(USHORT)));
}

BOOL SHGetPathFromIDList(PCIDLIST_ABSOLUTE pidl, LPTSTR pszPath)
{
    if (!pszPath)
        return FALSE;
    *pszPath = 0;
    const std::string path = KobuPathFromItemIdList(pidl);
    // The caller's buffer is taken to hold MAX_PATH bytes, null included; a longer path leaves it
    // as an empty string.
    if (path.empty() || path.size() >= MAX_PATH)
        return FALSE;
    std::memcpy(pszPath, path.c_str(), path.size() + 1);
    return TRUE;
}

void ILFree(PIDLIST_ABSOLUTE pidl) { CoTaskMemFree(pidl); }

PIDLIST_ABSOLUTE ILClone(PCIDLIST_ABSOLUTE pidl)
{
    if (!pidl)
        return nullptr;
    const size_t n = ListSize(pidl);
    void* copy = CoTaskMemAlloc(n);
    if (copy)
        std::memcpy(copy, pidl, n);
    return static_cast<PIDLIST_ABSOLUTE>(copy);
}

HRESULT SHGetMalloc(IMalloc** ppMalloc)
{
    static TaskAllocator allocator;
    if (!ppMalloc)
        return E_INVALIDARG;
    *ppMalloc = &allocator;
    return S_OK;
}

HRESULT SHGetFolderPath(HWND, int csidl, HANDLE, DWORD, LPTSTR pszPath)
{
    if (!pszPath)
        return E_INVALIDARG;
    *pszPath = 0;
    const std::string folder = FolderOf(csidl & ~CSIDL_FLAG_MASK);
    if (folder.empty())
        return E_INVALIDARG;
    if (folder.size() >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        // Without the create flag a missing folder still gets its path written, but the result is
        // S_FALSE instead of S_OK.
        if (!(csidl & CSIDL_FLAG_CREATE)) {
            std::strcpy(pszPath, folder.c_str());
            return S_FALSE;
        }
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
    std::strcpy(pszPath, folder.c_str());
    return S_OK;
}

// Only S_OK counts, so a missing folder without fCreate gives FALSE although pszPath has been
// filled.
BOOL SHGetSpecialFolderPath(HWND hwnd, LPTSTR pszPath, int csidl, BOOL fCreate)
{
    return SHGetFolderPath(hwnd, csidl | (fCreate ? CSIDL_FLAG_CREATE : 0), nullptr, SHGFP_TYPE_CURRENT, pszPath) ==
                   S_OK
               ? TRUE
               : FALSE;
}

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE, LPSTR* ppszPath)
{
    if (!ppszPath)
        return E_INVALIDARG;
    *ppszPath = nullptr;
    const int csidl = CsidlOf(rfid);
    if (csidl < 0)
        return E_INVALIDARG;
    const std::string folder = FolderOf(csidl);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        // The create flag is tested first, so it wins when KF_FLAG_DONT_VERIFY is set too. With
        // neither flag a missing folder is an error.
        if (dwFlags & KF_FLAG_CREATE) {
            std::filesystem::create_directories(folder, ec);
            if (ec)
                return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        } else if (!(dwFlags & KF_FLAG_DONT_VERIFY)) {
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
    }
    // The block is sized to the path, so no MAX_PATH limit applies here; the caller frees it with
    // CoTaskMemFree.
    auto* out = static_cast<char*>(CoTaskMemAlloc(folder.size() + 1));
    if (!out)
        return E_OUTOFMEMORY;
    std::memcpy(out, folder.c_str(), folder.size() + 1);
    *ppszPath = out;
    return S_OK;
}

// Returns a Win32 error code, not an HRESULT, and on failure also sets it as the last error. A
// folder that is already there counts as a failure, with a different code from a file of that
// name.
int SHCreateDirectoryEx(HWND, LPCTSTR pszPath, const void*)
{
    auto fail = [](DWORD e) {
        SetLastError(e);
        return static_cast<int>(e);
    };
    if (!pszPath || !*pszPath)
        return fail(ERROR_BAD_PATHNAME);
    std::error_code ec;
    if (std::filesystem::exists(pszPath, ec))
        return fail(std::filesystem::is_directory(pszPath, ec) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS);
    std::filesystem::create_directories(pszPath, ec);
    if (ec)
        return fail(ec == std::errc::permission_denied ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
    return ERROR_SUCCESS;
}

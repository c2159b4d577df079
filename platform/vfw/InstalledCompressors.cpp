// The table of installed compressor drivers and the handles of their open instances.

#include "vfw/Vfw.h"

#include "vfw/CompressorDrivers.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// One row of the driver table. A type and handler pair occurs once among the rows that
// KobuInstallCompressorDriver adds.
struct Driver {
    DWORD fccType;
    DWORD fccHandler;
    std::string file;
    DRIVERPROC proc;
};

// What an HIC points to. It has its own copies of proc and file, so a handle already open keeps
// working after its driver is removed from the table.
struct Instance {
    DRIVERPROC proc;
    DWORD_PTR id;
    std::string file;
};

// Guards the driver table and the set of open instances. It is not recursive and is released
// before a driver's proc is called, so a driver may itself call these functions.
std::mutex g_lock;

std::vector<Driver>& Drivers()
{
    // Filled with the built-in drivers on first use. The vector is deliberately not deleted, so it
    // can still be used while static objects are being destroyed at exit.
    static auto* drivers = [] {
        auto* v = new std::vector<Driver>;
        for (const KobuBuiltinCompressor& c : KobuBuiltinCompressors())
            v->push_back({ICTYPE_VIDEO, c.fccHandler, c.driverFile, c.proc});
        return v;
    }();
    return *drivers;
}

std::set<Instance*>& Open()
{
    static auto* open = new std::set<Instance*>;
    return *open;
}

// Under the lock.
const Driver* Find(DWORD fccType, DWORD fccHandler)
{
    DWORD index = 0;
    for (const Driver& d : Drivers()) {
        if (d.fccType != fccType)
            continue;
        // A handler below 256 is a position among the drivers of the type, a larger one is the
        // code itself. With only the built-in video drivers, 0 finds FFV1, 2 finds DV and 3 finds
        // nothing.
        if (fccHandler < 256 ? index++ == fccHandler : d.fccHandler == fccHandler)
            return &d;
    }
    return nullptr;
}

// Compares the handle with the known addresses and does not dereference it, so a closed or
// invented handle gives null.
Instance* Live(HIC hic)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto* instance = reinterpret_cast<Instance*>(hic);
    return Open().count(instance) ? instance : nullptr;
}

// Cuts the text to room - 1 characters and ends it with a zero; room must be at least 1. Bytes are
// widened one by one, and the unsigned char cast keeps those from 0x80 up from being
// sign-extended.
void CopyText(WCHAR* to, size_t room, const std::string& text)
{
    size_t n = 0;
    for (; n + 1 < room && n < text.size(); ++n)
        to[n] = WCHAR(static_cast<unsigned char>(text[n]));
    to[n] = 0;
}

} // namespace

BOOL ICInfo(DWORD fccType, DWORD fccHandler, ICINFO* lpicinfo)
{
    if (!lpicinfo)
        return FALSE;
    std::lock_guard<std::mutex> guard(g_lock);
    const Driver* d = Find(fccType, fccHandler);
    if (!d)
        return FALSE;
    // The driver is not opened for this, so its name and description stay empty; ICGetInfo obtains
    // them from an open instance.
    std::memset(lpicinfo, 0, sizeof(ICINFO));
    lpicinfo->dwSize = sizeof(ICINFO);
    lpicinfo->fccType = d->fccType;
    lpicinfo->fccHandler = d->fccHandler;
    CopyText(lpicinfo->szDriver, std::size(lpicinfo->szDriver), d->file);
    return TRUE;
}

HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT wMode)
{
    // Allocated before the driver is known to accept, because its address is passed as the HDRVR
    // in DRV_OPEN.
    auto* instance = new Instance{};
    {
        std::lock_guard<std::mutex> guard(g_lock);
        const Driver* d = Find(fccType, fccHandler);
        if (!d) {
            delete instance;
            return nullptr;
        }
        instance->proc = d->proc;
        instance->file = d->file;
        // The caller may have passed a position, such as 1; the driver is told the real code
        // instead.
        fccHandler = d->fccHandler;
    }
    ICOPEN open{sizeof(ICOPEN), fccType, fccHandler, 0x0104, wMode, ICERR_OK, nullptr, nullptr, 0};
    try {
        instance->id = DWORD_PTR(instance->proc(0, reinterpret_cast<HDRVR>(instance), DRV_OPEN, 0,
                                                reinterpret_cast<LPARAM>(&open)));
    } catch (...) {
        // A driver that fails this way is one that does not open.
        instance->id = 0;
    }
    // An id of 0 covers both a refusal and an exception, and either way the caller gets a null
    // handle.
    if (!instance->id) {
        delete instance;
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    // The handle becomes valid only here, so a message sent to it from within DRV_OPEN gets
    // ICERR_BADHANDLE.
    Open().insert(instance);
    return reinterpret_cast<HIC>(instance);
}

LRESULT ICSendMessage(HIC hic, UINT msg, DWORD_PTR dw1, DWORD_PTR dw2)
{
    Instance* instance = Live(hic);
    if (!instance)
        return ICERR_BADHANDLE;
    try {
        return instance->proc(instance->id, reinterpret_cast<HDRVR>(instance), msg, LPARAM(dw1), LPARAM(dw2));
    } catch (...) {
        return ICERR_INTERNAL;
    }
}

LRESULT ICGetInfo(HIC hic, ICINFO* picinfo, DWORD cb)
{
    Instance* instance = Live(hic);
    if (!instance || !picinfo)
        return 0;
    // The driver fills a full local ICINFO, since it may refuse a smaller one. The caller then
    // receives no more than cb bytes of it.
    ICINFO info{};
    info.dwSize = sizeof info;
    ICSendMessage(hic, ICM_GETINFO, reinterpret_cast<DWORD_PTR>(&info), sizeof info);
    // Set after the message because the built-in drivers clear the whole structure while
    // answering.
    CopyText(info.szDriver, std::size(info.szDriver), instance->file);
    const DWORD n = cb < sizeof info ? cb : DWORD(sizeof info);
    std::memcpy(picinfo, &info, n);
    return LRESULT(n);
}

LRESULT ICClose(HIC hic)
{
    Instance* instance = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        instance = reinterpret_cast<Instance*>(hic);
        // Erasing under the lock lets only one of two closes of the same handle go on; the other
        // gets ICERR_BADHANDLE. From here new messages to the handle are refused too.
        if (!Open().erase(instance))
            return ICERR_BADHANDLE;
    }
    try {
        instance->proc(instance->id, reinterpret_cast<HDRVR>(instance), DRV_CLOSE, 0, 0);
    } catch (...) {
    }
    // Reached even when the driver throws on DRV_CLOSE, so the instance is freed in both cases.
    delete instance;
    return ICERR_OK;
}

DWORD ICCompress(HIC hic, DWORD dwFlags, LPBITMAPINFOHEADER lpbiOutput, LPVOID lpData, LPBITMAPINFOHEADER lpbiInput,
                 LPVOID lpBits, LPDWORD lpckid, LPDWORD lpdwFlags, LONG lFrameNum, DWORD dwFrameSize,
                 DWORD dwQuality, LPBITMAPINFOHEADER lpbiPrev, LPVOID lpPrev)
{
    // The fields are filled by position and must keep the order of ICCOMPRESS. The structure is a
    // local, so a driver may use its address only until it returns.
    ICCOMPRESS icc{dwFlags,   lpbiOutput, lpData,     lpbiInput, lpBits,   lpckid,
                   lpdwFlags, lFrameNum,  dwFrameSize, dwQuality, lpbiPrev, lpPrev};
    return DWORD(ICSendMessage(hic, ICM_COMPRESS, reinterpret_cast<DWORD_PTR>(&icc), sizeof icc));
}

BOOL KobuInstallCompressorDriver(DWORD fccType, DWORD fccHandler, const char* driverFile, DRIVERPROC proc)
{
    // Find would take a code below 256 for a position, so such a driver could not be found by its
    // code.
    if (!proc || fccHandler < 256)
        return FALSE;
    std::lock_guard<std::mutex> guard(g_lock);
    for (const Driver& d : Drivers())
        if (d.fccType == fccType && d.fccHandler == fccHandler)
            return FALSE;
    Drivers().push_back({fccType, fccHandler, driverFile ? driverFile : "", proc});
    return TRUE;
}

BOOL KobuRemoveCompressorDriver(DWORD fccType, DWORD fccHandler)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto& drivers = Drivers();
    for (auto it = drivers.begin(); it != drivers.end(); ++it)
        if (it->fccType == fccType && it->fccHandler == fccHandler) {
            // Erasing invalidates the iterator, so the loop has to be left at once. Later drivers
            // of the same type move down one position.
            drivers.erase(it);
            return TRUE;
        }
    return FALSE;
}

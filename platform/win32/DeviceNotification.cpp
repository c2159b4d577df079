/*
 * Keeps one process-wide list of windows registered by device interface class and turns each
 * broadcast into posted messages. Registering adds an entry and then tells the hook; broadcasting
 * picks the windows and finds or builds the shared record under the mutex, then posts after
 * releasing it. The mutex guards both the list and the records, while the hook pointer is atomic
 * and needs no lock.
 */
#include "win32/DeviceNotification.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Registration {
    HWND window;
    GUID classGuid;
    bool allClasses;
};

struct Notices {
    std::mutex mutex;
    std::vector<Registration*> registrations;
    // Records handed out with posted messages; one per event, class and name, never freed.
    std::deque<std::vector<BYTE>> records;
};

Notices& State()
{
    static Notices* notices = new Notices;  // outlives every window that may still read a record
    return *notices;
}

std::atomic<void (*)(REFGUID)> g_hook{nullptr};

// The caller must hold the mutex. The returned pointer stays valid because growing a deque at its
// end does not move its elements and no record is resized later. Repeated events reuse their
// record, so memory grows only with distinct combinations.
const DEV_BROADCAST_DEVICEINTERFACE* Record(Notices& n, DWORD event, REFGUID classGuid, const char* name)
{
    const size_t nameLength = std::strlen(name);
    // The name "ab" gives 28 + 2 + 1 = 31 bytes, less than the 32 of the padded structure; the
    // extra DWORD below makes the buffer 35.
    const size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE, dbcc_name) + nameLength + 1;
    for (const auto& r : n.records) {
        auto* known = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE*>(r.data());
        if (r.size() == size + sizeof(DWORD) && known->dbcc_reserved == event &&
            known->dbcc_classguid == classGuid && std::strcmp(known->dbcc_name, name) == 0)
            return known;
    }
    // A DWORD more, so that a record is never shorter than the structure.
    std::vector<BYTE>& bytes = n.records.emplace_back(size + sizeof(DWORD), 0);
    auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE*>(bytes.data());
    record->dbcc_size = static_cast<DWORD>(size);
    record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    record->dbcc_reserved = event;  // only to tell the records apart
    record->dbcc_classguid = classGuid;
    std::memcpy(record->dbcc_name, name, nameLength + 1);
    return record;
}

} // namespace

HDEVNOTIFY RegisterDeviceNotification(HANDLE recipient, LPVOID notificationFilter, DWORD flags)
{
    auto* filter = static_cast<const DEV_BROADCAST_DEVICEINTERFACE*>(notificationFilter);
    HWND window = static_cast<HWND>(recipient);
    // The low two flag bits must be zero; DEVICE_NOTIFY_ALL_INTERFACE_CLASSES (0x4) lies outside
    // that mask and passes.
    if (!window || !IsWindow(window) || (flags & 0x3) != DEVICE_NOTIFY_WINDOW_HANDLE || !filter ||
        filter->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* registration = new Registration{window, filter->dbcc_classguid,
                                          (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0};
    {
        Notices& n = State();
        std::lock_guard<std::mutex> lock(n.mutex);
        n.registrations.push_back(registration);
    }
    // The lock is released by now, so the hook can call KobuDeviceNotificationWanted, which takes
    // the same non-recursive mutex and already sees this window.
    if (auto hook = g_hook.load())
        hook(registration->classGuid);
    return registration;
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle)
{
    Notices& n = State();
    std::lock_guard<std::mutex> lock(n.mutex);
    for (auto it = n.registrations.begin(); it != n.registrations.end(); ++it) {
        // The handle is compared, not dereferenced, so null or an unknown value ends in
        // ERROR_INVALID_HANDLE.
        if (*it == handle) {
            delete *it;
            n.registrations.erase(it);
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

int KobuBroadcastDeviceInterfaceChange(DWORD event, REFGUID classGuid, const char* name)
{
    Notices& n = State();
    std::vector<HWND> windows;
    const DEV_BROADCAST_DEVICEINTERFACE* record = nullptr;
    {
        std::lock_guard<std::mutex> lock(n.mutex);
        // A window with two matching registrations is listed twice, gets two messages and counts
        // twice.
        for (const Registration* r : n.registrations)
            if (r->allClasses || r->classGuid == classGuid)
                windows.push_back(r->window);
        // Leaving before Record avoids storing a permanent record that nobody would read.
        if (windows.empty())
            return 0;
        record = Record(n, event, classGuid, name ? name : "");
    }
    int posted = 0;
    for (HWND window : windows)
        if (PostMessage(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(record)))
            ++posted;
    return posted;
}

void KobuSetDeviceNotificationHook(void (*hook)(REFGUID classGuid))
{
    g_hook = hook;
}

bool KobuDeviceNotificationWanted(REFGUID classGuid)
{
    Notices& n = State();
    std::lock_guard<std::mutex> lock(n.mutex);
    for (const Registration* r : n.registrations)
        if (r->allClasses || r->classGuid == classGuid)
            return true;
    return false;
}

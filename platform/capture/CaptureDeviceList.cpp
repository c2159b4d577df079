/*
 * Keeps the registered video-input filters in step with the DV devices that are there. Refresh()
 * gathers the present devices, compares them with the map of registered ones, unregisters and
 * registers the difference, and tells the windows after it has released the lock. Find() looks in
 * the same map, so it knows a device only after a Refresh() has registered it. Watch() repeats
 * Refresh() on a thread of its own until nobody wants to hear of changes. One mutex guards all the
 * shared state.
 */
#include "platform/capture/CaptureDeviceList.h"

#include "platform/capture/DvCaptureFilter.h"
#include "platform/capture/FireWireDvDevice.h"
#include "platform/capture/VirtualDvCamera.h"
#include "com/DevEnum.h"
#include "win32/DeviceNotification.h"
#include "win32/Registry.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace {

struct Devices {
    std::mutex mutex;
    // Holds just the devices whose registration succeeded, and keeps them alive.
    std::map<std::string, std::shared_ptr<DvDeviceBackend>> registered;  // by device path
    // Kept after a failed opening too, so that a bad file is not tried and reported again at each
    // refresh.
    std::string virtualKey;  // file and script the virtual camera was opened with
    std::shared_ptr<VirtualDvCamera> virtualCamera;
    bool watching = false;
};

// Never freed: the watcher may still look at it while the process ends.
Devices& State()
{
    static Devices* devices = new Devices;
    return *devices;
}

const REGPINTYPES kDvType = {&MEDIATYPE_Interleaved, &MEDIASUBTYPE_dvsd};
const REGFILTERPINS2 kPins[] = {
    {REG_PINFLAG_B_OUTPUT, 1, 1, &kDvType, 0, nullptr, &PIN_CATEGORY_CAPTURE},
    {REG_PINFLAG_B_OUTPUT, 1, 1, &kDvType, 0, nullptr, &PIN_CATEGORY_PREVIEW},
};

// Registering and unregistering must arrive at the same name, so it is built from the path alone.
std::string InstanceName(const std::string& path)
{
    return "KOBU DV " + path;
}

std::string InterfaceName(const std::string& path)
{
    return "\\\\?\\kobu#dv#" + path;
}

// Opens the key without creating it, so the filter must be registered first. On failure the value
// is just left out.
void SetText(const std::string& keyPath, const char* name, const std::string& value)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    // The size counts the ending zero, which belongs to a REG_SZ value.
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
    RegCloseKey(key);
}

bool Register(const std::string& path, const DvDeviceBackend& device)
{
    REGFILTER2 rf2{};
    rf2.dwVersion = 2;
    // Keeps the device out of automatic graph building; a program has to choose it from the
    // category.
    rf2.dwMerit = MERIT_DO_NOT_USE;
    rf2.cPins2 = 2;
    rf2.rgPins2 = kPins;
    const std::string instance = InstanceName(path);
    if (FAILED(KobuRegisterFilter(CLSID_KobuDvCaptureDevice, device.FriendlyName().c_str(),
                                  &CLSID_VideoInputDeviceCategory, instance.c_str(), &rf2)))
        return false;
    const std::string key =
        KobuFilterInstancePath(&CLSID_VideoInputDeviceCategory, instance.c_str(), CLSID_KobuDvCaptureDevice);
    SetText(key, "Description", device.Description());
    // CDvCaptureFilter::Load() reads this value back to find the device.
    SetText(key, "DevicePath", path);
    return true;
}

// The virtual camera KOBU_VIRTUAL_DV names now, or null; under the state's lock.
std::shared_ptr<VirtualDvCamera> VirtualCameraLocked(Devices& d)
{
    const char* file = std::getenv("KOBU_VIRTUAL_DV");
    const char* script = std::getenv("KOBU_VIRTUAL_DV_SCRIPT");
    // Forgetting the key as well lets the same file, named again later, be opened anew.
    if (!file || !*file) {
        d.virtualKey.clear();
        d.virtualCamera.reset();
        return nullptr;
    }
    const std::string key = std::string(file) + '\n' + (script ? script : "");
    if (key != d.virtualKey) {
        // Another file or script: another device, plugged in anew.
        d.virtualKey = key;
        std::string error;
        d.virtualCamera = VirtualDvCamera::Open(file, script ? script : "", &error);
        // The handler locks the state's mutex through Refresh(), so it must not be called by a
        // thread that holds that lock.
        if (d.virtualCamera)
            d.virtualCamera->SetUnplugHandler([] { CaptureDeviceList::Refresh(); });
        else
            std::fprintf(stderr, "%s: no virtual DV device\n", error.c_str());
    }
    return d.virtualCamera;
}

} // namespace

void CaptureDeviceList::Refresh()
{
    Devices& d = State();
    std::vector<std::pair<DWORD, std::string>> changes;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        std::map<std::string, std::shared_ptr<DvDeviceBackend>> present;
        // A removed camera stays in the state with its key, so it is unregistered below and not
        // opened again until the variables change.
        if (auto camera = VirtualCameraLocked(d); camera && !camera->Removed())
            present["virtual"] = camera;
        for (auto& device : FireWireDvDevice::Enumerate()) {
            char path[32];
            // An id of 0x1234 gives "firewire:0000000000001234", 26 bytes with the ending zero.
            std::snprintf(path, sizeof path, "firewire:%016llX", static_cast<unsigned long long>(device->Id()));
            present[path] = device;
        }
        for (auto it = d.registered.begin(); it != d.registered.end();) {
            auto now = present.find(it->first);
            // Compares the objects, not just the paths: a new object under an old path is reported
            // as a removal and then an arrival. Enumerate() must therefore return the same object
            // for a device that stayed.
            if (now != present.end() && now->second == it->second) {
                ++it;
                continue;
            }
            KobuUnregisterFilter(&CLSID_VideoInputDeviceCategory, InstanceName(it->first).c_str(),
                                 CLSID_KobuDvCaptureDevice);
            changes.emplace_back(DBT_DEVICEREMOVECOMPLETE, it->first);
            it = d.registered.erase(it);
        }
        for (auto& [path, device] : present) {
            // A device that fails to register stays out of the map, so no arrival is told and the
            // next refresh tries again.
            if (d.registered.count(path) || !Register(path, *device))
                continue;
            d.registered[path] = device;
            changes.emplace_back(DBT_DEVICEARRIVAL, path);
        }
    }
    // Sent without the lock, since a receiver that calls Find() or Refresh() needs it.
    for (const auto& [event, path] : changes)
        KobuBroadcastDeviceInterfaceChange(event, AM_KSCATEGORY_CAPTURE, InterfaceName(path).c_str());
}

std::shared_ptr<DvDeviceBackend> CaptureDeviceList::Find(const std::string& devicePath)
{
    Devices& d = State();
    std::lock_guard<std::mutex> lock(d.mutex);
    auto it = d.registered.find(devicePath);
    // The device may have gone since the last refresh while its entry is still here.
    if (it == d.registered.end() || it->second->Removed())
        return nullptr;
    return it->second;
}

void CaptureDeviceList::Watch()
{
    Devices& d = State();
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (d.watching)
            return;
        d.watching = true;
    }
    std::thread([] {
        Devices& state = State();
        for (;;) {
            {
                // The question and the clearing of the flag share one lock. A Watch() call comes
                // either before the question or after the flag is cleared, and then it starts a
                // new thread.
                std::lock_guard<std::mutex> lock(state.mutex);
                if (!KobuDeviceNotificationWanted(AM_KSCATEGORY_CAPTURE)) {
                    state.watching = false;
                    return;
                }
            }
            CaptureDeviceList::Refresh();
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }).detach();
}

/*
 * Drives capture-device tests through process-wide state: VirtualDv sets two environment variables
 * and has CaptureDeviceList refreshed on both plugging and unplugging. VideoInputDevices goes to
 * the COM device enumerator directly, not through that list. Since the environment belongs to the
 * whole process, keep one VirtualDv alive at a time, as destroying either of two clears the
 * variables for both.
 */
#pragma once
// What the capture-device tests share: the virtual camera plugged in for a test's life, the
// devices the system device enumerator lists, and waits for a condition.

#include "platform/capture/CaptureDeviceList.h"
#include "platform/capture/PropertyBagText.h"
#include "com/Com.h"
#include "com/ComPtr.h"
#include "com/DevEnum.h"
#include "com/OleAuto.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace capturetest {

// KOBU_VIRTUAL_DV and its script while the object lives.
struct VirtualDv {
    VirtualDv(const std::filesystem::path& file, const std::string& script = "")
    {
        setenv("KOBU_VIRTUAL_DV", file.c_str(), 1);
        setenv("KOBU_VIRTUAL_DV_SCRIPT", script.c_str(), 1);
        // Comes after both setenv calls, so the refresh runs with the file and its script already
        // in place.
        CaptureDeviceList::Refresh();
    }
    ~VirtualDv()
    {
        unsetenv("KOBU_VIRTUAL_DV");
        unsetenv("KOBU_VIRTUAL_DV_SCRIPT");
        CaptureDeviceList::Refresh();
    }
};

struct Listed {
    std::string friendlyName;
    std::string description;
    CComPtr<IMoniker> moniker;
};

inline std::vector<Listed> VideoInputDevices()
{
    std::vector<Listed> listed;
    CComPtr<ICreateDevEnum> devices;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devices));
    CComPtr<IEnumMoniker> monikers;
    // With no device in the category the enumerator call returns S_FALSE and a null pointer, hence
    // the comparison with S_OK.
    if (!devices || devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) != S_OK)
        return listed;
    CComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        CComPtr<IPropertyBag> bag;
        moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag));
        Listed entry;
        // A device without a property bag is still listed, with empty names.
        if (bag) {
            entry.friendlyName = PropertyBagText(bag, "FriendlyName");
            entry.description = PropertyBagText(bag, "Description");
        }
        entry.moniker = moniker;
        listed.push_back(entry);
        moniker.Release();
    }
    return listed;
}

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// limit.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace capturetest

#pragma once
// The DV devices of the video-input category: the virtual camera while KOBU_VIRTUAL_DV names its
// file, and the FireWire DV devices on the bus. Each is registered under its "DevicePath" with its
// "FriendlyName" and "Description" while it is there; arrivals and removals go to the windows
// registered for the capture interface class as WM_DEVICECHANGE.

#include "platform/capture/DvDeviceBackend.h"

#include <memory>
#include <string>

// The device interface class of capture devices.
KOBU_DEFINE_GUID(AM_KSCATEGORY_CAPTURE, 0x65E8773D, 0x8F56, 0x11D0, 0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);

class CaptureDeviceList {
public:
    // Brings the registrations up to date with the devices there now (the device enumerator calls
    // it before it lists the category).
    static void Refresh();
    // The device registered under that path, while it is there.
    static std::shared_ptr<DvDeviceBackend> Find(const std::string& devicePath);
    // Refreshes once a second while a window wants to hear of changes.
    static void Watch();
};

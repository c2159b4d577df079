#pragma once
// Device arrival and removal notices (WM_DEVICECHANGE) for the windows that ask for them by device
// interface class. The layer that knows a kind of device broadcasts its changes; each notice is
// posted, and its DEV_BROADCAST_DEVICEINTERFACE record stays valid for the life of the process, so
// the window may read it whenever the message arrives.

#include "win32/Messages.h"

#define DBT_DEVICEARRIVAL 0x8000
#define DBT_DEVICEREMOVECOMPLETE 0x8004
#define DBT_DEVTYP_DEVICEINTERFACE 0x00000005
#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000
#define DEVICE_NOTIFY_ALL_INTERFACE_CLASSES 0x00000004

struct DEV_BROADCAST_HDR {
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
};
using PDEV_BROADCAST_HDR = DEV_BROADCAST_HDR*;

struct DEV_BROADCAST_DEVICEINTERFACE {
    DWORD dbcc_size;
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    GUID dbcc_classguid;
    char dbcc_name[1];  // the device's name, as long as dbcc_size says
};
using PDEV_BROADCAST_DEVICEINTERFACE = DEV_BROADCAST_DEVICEINTERFACE*;

using HDEVNOTIFY = void*;

// recipient: a window; filter: a DEV_BROADCAST_DEVICEINTERFACE whose class is the one asked for
// (any class with DEVICE_NOTIFY_ALL_INTERFACE_CLASSES). Null with ERROR_INVALID_PARAMETER otherwise.
HDEVNOTIFY RegisterDeviceNotification(HANDLE recipient, LPVOID notificationFilter, DWORD flags);
BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);

// Posts WM_DEVICECHANGE (event: DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE) to every window
// registered for the class. Returns how many windows it was posted to.
int KobuBroadcastDeviceInterfaceChange(DWORD event, REFGUID classGuid, const char* name);
// Called (outside any lock) whenever a window registers for a class, so that the layer that
// watches such devices may start watching.
void KobuSetDeviceNotificationHook(void (*hook)(REFGUID classGuid));
// Whether any window is registered for the class now.
bool KobuDeviceNotificationWanted(REFGUID classGuid);

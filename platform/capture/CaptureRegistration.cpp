/*
 * Makes the DV capture filter known at start-up: its class template, a refresh before the
 * video-input category is listed, and the watcher for windows that ask for capture device changes.
 */
#include "platform/capture/CaptureDeviceList.h"
#include "platform/capture/DvCaptureFilter.h"
#include "com/DevEnum.h"
#include "dshow/base/Factory.h"
#include "win32/DeviceNotification.h"

namespace {

const CFactoryTemplate kTemplates[] = {
    {"DV capture device", &CLSID_KobuDvCaptureDevice, CDvCaptureFilter::CreateInstance, nullptr, nullptr},
};

void WatchCaptureDevices(REFGUID classGuid)
{
    if (classGuid == AM_KSCATEGORY_CAPTURE)
        CaptureDeviceList::Watch();
}

bool RegisterCaptureDevices()
{
    KobuRegisterTemplates(kTemplates);
    KobuSetCategoryRefresher(CLSID_VideoInputDeviceCategory, CaptureDeviceList::Refresh);
    KobuSetDeviceNotificationHook(WatchCaptureDevices);
    return true;
}

} // namespace

// Every program that links the capture devices has them listed from start-up (see CMakeLists.txt).
extern "C" {
int kobu_capture_devices_registration_anchor = 0;
}
namespace {
// Initializing this constant is what makes the calls, during static initialization.
const bool g_registered = RegisterCaptureDevices();
}

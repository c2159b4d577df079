#pragma once
// The external-device interfaces of capture devices: the device itself (IAMExtDevice: its type
// and external identifier), its tape transport (IAMExtTransport: mode, status, media, signal) and
// its time-code reader (IAMTimecodeReader), with the platform's numbers for modes, status items and
// capabilities (ED_BASE = 4096); and the property set through which a pin tells its category
// (capture or preview).

#include "dshow/base/Interfaces.h"

#define ED_BASE 0x1000L

// Capabilities.
#define ED_DEVCAP_DEVICE_TYPE (ED_BASE + 7)
#define ED_DEVTYPE_VCR (ED_BASE + 8)
#define ED_DEVTYPE_CAMERA (ED_BASE + 900)
#define ED_DEVCAP_EXTERNAL_DEVICE_ID (ED_BASE + 902)

// Ports a device is reached through (get_DevicePort).
#define DEV_PORT_SIM 1
#define DEV_PORT_1394 17

// Transport modes (put_Mode, get_Mode, the mode-change notices).
#define ED_MODE_PLAY (ED_BASE + 200)
#define ED_MODE_STOP (ED_BASE + 201)
#define ED_MODE_FREEZE (ED_BASE + 202)
#define ED_MODE_THAW (ED_BASE + 203)
#define ED_MODE_FF (ED_BASE + 204)
#define ED_MODE_REW (ED_BASE + 205)
#define ED_MODE_RECORD (ED_BASE + 206)
#define ED_MODE_RECORD_STROBE (ED_BASE + 207)
#define ED_MODE_STEP_FWD (ED_BASE + 208)
#define ED_MODE_RECORD_FREEZE (ED_BASE + 808)
#define ED_MODE_STEP_REV (ED_BASE + 809)
#define ED_MODE_PLAY_FASTEST_FWD (ED_BASE + 933)
#define ED_MODE_PLAY_SLOWEST_FWD (ED_BASE + 934)
#define ED_MODE_PLAY_FASTEST_REV (ED_BASE + 935)
#define ED_MODE_PLAY_SLOWEST_REV (ED_BASE + 936)
#define ED_MODE_WIND (ED_BASE + 937)
#define ED_MODE_REW_FASTEST (ED_BASE + 938)
#define ED_MODE_REV_PLAY (ED_BASE + 939)

// Status items (GetStatus).
#define ED_MODE (ED_BASE + 211)
#define ED_MEDIA_PRESENT (ED_BASE + 221)
#define ED_NOTIFY_HEVENT_GET (ED_BASE + 930)
#define ED_NOTIFY_HEVENT_RELEASE (ED_BASE + 931)
#define ED_MODE_CHANGE_NOTIFY (ED_BASE + 932)

// Basic transport parameters: the input signal.
#define ED_TRANSBASIC_INPUT_SIGNAL (ED_BASE + 816)
#define ED_TRANSBASIC_SIGNAL_525_60_SD (ED_BASE + 852)
#define ED_TRANSBASIC_SIGNAL_625_50_SD (ED_BASE + 862)

// Time-code formats of a reading.
#define ED_FORMAT_SMPTE_30 (ED_BASE + 401)
#define ED_FORMAT_SMPTE_30DROP (ED_BASE + 402)
#define ED_FORMAT_SMPTE_25 (ED_BASE + 403)

struct TIMECODE {
    WORD wFrameRate;
    WORD wFrameFract;
    DWORD dwFrames;   // BCD: hours, minutes, seconds, frames from the highest byte down
};
struct TIMECODE_SAMPLE {
    LONGLONG qwTick;
    TIMECODE timecode;
    DWORD dwUser;
    DWORD dwFlags;
};
using PTIMECODE_SAMPLE = TIMECODE_SAMPLE*;
#define ED_DEVCAP_TIMECODE_READ (ED_BASE + 51)

struct IAMExtDevice : IUnknown {
    virtual HRESULT GetCapability(long Capability, long* pValue, double* pdblValue) = 0;
    // The first eight bytes of the buffer are the device's identifier (low word first); the caller
    // frees it with CoTaskMemFree.
    virtual HRESULT get_ExternalDeviceID(LPSTR* ppszData) = 0;
    virtual HRESULT get_ExternalDeviceVersion(LPSTR* ppszData) = 0;
    virtual HRESULT get_DevicePort(long* pDevicePort) = 0;
};
KOBU_INTERFACE_ID(IAMExtDevice, 0xB5730A90, 0x1A2C, 0x11CF, 0x8C, 0x23, 0x00, 0xAA, 0x00, 0x6B, 0x68, 0x14);

struct IAMExtTransport : IUnknown {
    virtual HRESULT GetCapability(long Capability, long* pValue, double* pdblValue) = 0;
    // With ED_MODE_CHANGE_NOTIFY: E_PENDING while a notification is armed, the event of
    // ED_NOTIFY_HEVENT_GET is set when the mode changed.
    virtual HRESULT GetStatus(long StatusItem, long* pValue) = 0;
    virtual HRESULT GetTransportBasicParameters(long Param, long* pValue, LPSTR* ppszData) = 0;
    virtual HRESULT put_Mode(long Mode) = 0;
    virtual HRESULT get_Mode(long* pMode) = 0;
};
KOBU_INTERFACE_ID(IAMExtTransport, 0xA03CD5F0, 0x3045, 0x11CF, 0x8C, 0x44, 0x00, 0xAA, 0x00, 0x6B, 0x68, 0x14);

struct IAMTimecodeReader : IUnknown {
    virtual HRESULT GetTimecode(PTIMECODE_SAMPLE pTimecodeSample) = 0;
};
KOBU_INTERFACE_ID(IAMTimecodeReader, 0x9B496CE1, 0x811B, 0x11CF, 0x8C, 0x77, 0x00, 0xAA, 0x00, 0x6B, 0x68, 0x14);

// Pin categories, told through IKsPropertySet (AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY).
KOBU_DEFINE_GUID(PIN_CATEGORY_CAPTURE, 0xFB6C4281, 0x0353, 0x11D1, 0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA);
KOBU_DEFINE_GUID(PIN_CATEGORY_PREVIEW, 0xFB6C4282, 0x0353, 0x11D1, 0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA);
KOBU_DEFINE_GUID(AMPROPSETID_Pin, 0x9B00F101, 0x1567, 0x11D1, 0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
#define AMPROPERTY_PIN_CATEGORY 0
#define KSPROPERTY_SUPPORT_GET 1

struct IKsPropertySet : IUnknown {
    virtual HRESULT Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
                        DWORD cbPropData) = 0;
    virtual HRESULT Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
                        DWORD cbPropData, DWORD* pcbReturned) = 0;
    virtual HRESULT QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) = 0;
};
KOBU_INTERFACE_ID(IKsPropertySet, 0x31EFAC30, 0x515C, 0x11D0, 0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93);

#define E_PROP_ID_UNSUPPORTED kobuHr(0x80070490u)
#define E_PROP_SET_UNSUPPORTED kobuHr(0x80070492u)

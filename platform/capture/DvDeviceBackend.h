#pragma once
// What the DV capture filter needs of a device, whatever carries it (FireWire, the virtual
// camera): who it is, its frames, its tape transport and its time code.

#include "dshow/base/ExtDevice.h"

#include <cstdint>
#include <string>
#include <vector>

class DvDeviceEvents {
public:
    virtual ~DvDeviceEvents() = default;
    // A frame as the device sent it, on the device's thread. slot counts frame times since the
    // device was attached, so frames the device lost leave a gap in it.
    virtual void OnFrame(const BYTE* data, LONG size, LONGLONG slot) = 0;
    virtual void OnModeChanged(long mode) = 0;
    // The device is gone (unplugged); nothing more comes.
    virtual void OnRemoved() = 0;
};

class DvDeviceBackend {
public:
    virtual ~DvDeviceBackend() = default;

    // The 64-bit identifier the capture window and FindCaptureDeviceById know it by.
    virtual uint64_t Id() const = 0;
    virtual std::string FriendlyName() const = 0;
    // What the device list shows: which device, and how it is reached.
    virtual std::string Description() const = 0;
    virtual long DevicePort() const = 0;
    // ED_DEVTYPE_VCR or ED_DEVTYPE_CAMERA.
    virtual long DeviceType() const = 0;
    virtual bool Pal() const = 0;
    // A frame of the device's stream, whose packs describe it; empty when none is known yet.
    virtual std::vector<BYTE> SampleFrame() const = 0;
    virtual bool Removed() const = 0;

    // One listener at a time; frames and notices flow from Attach until Detach returns.
    virtual HRESULT Attach(DvDeviceEvents* events) = 0;
    virtual void Detach() = 0;

    // Transport: the platform's mode numbers (0 for a camera without one).
    virtual long Mode() const = 0;
    virtual HRESULT SetMode(long mode) = 0;
    virtual bool MediaPresent() const = 0;
    // False: the caller polls the mode.
    virtual bool NotifiesModeChanges() const = 0;
    // The time code of the frame under the heads now: BCD hours, minutes, seconds, frames from the
    // highest byte down. False when the tape or stream carries none.
    virtual bool Timecode(DWORD* bcd, bool* dropFrame) const = 0;
};

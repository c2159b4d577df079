#pragma once
// A DV device without hardware: it plays a DV file (raw or AVI) at the frame rate, paced by the
// clock, as a deck (play, stop, pause, wind, frame steps, shuttle) or as a camcorder (no transport,
// or record and record pause), with the file's time code; its script (VirtualDvScript) loses frames,
// stalls the feed or unplugs the device, for tests.

#include "platform/capture/DvDeviceBackend.h"
#include "platform/capture/DvFileFrames.h"
#include "platform/capture/VirtualDvScript.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class VirtualDvCamera final : public DvDeviceBackend {
public:
    // Null, with the reason in error, when the file holds no DV or the script cannot be read.
    static std::shared_ptr<VirtualDvCamera> Open(const std::string& path, const std::string& script,
                                                 std::string* error);
    ~VirtualDvCamera() override;

    uint64_t Id() const override;
    std::string FriendlyName() const override;
    std::string Description() const override;
    long DevicePort() const override { return DEV_PORT_SIM; }
    long DeviceType() const override { return m_script.camera ? ED_DEVTYPE_CAMERA : ED_DEVTYPE_VCR; }
    bool Pal() const override { return m_file.Pal(); }
    std::vector<BYTE> SampleFrame() const override;
    bool Removed() const override;

    HRESULT Attach(DvDeviceEvents* events) override;
    void Detach() override;

    long Mode() const override;
    HRESULT SetMode(long mode) override;
    bool MediaPresent() const override { return !m_script.camera; }
    bool NotifiesModeChanges() const override { return !m_script.polled; }
    bool Timecode(DWORD* bcd, bool* dropFrame) const override;

    // Called on the device's thread when the script unplugs it.
    void SetUnplugHandler(std::function<void()> handler);

private:
    VirtualDvCamera() = default;
    void Run();
    // What one frame time does: the frame to send (-1 none), under the lock.
    LONGLONG TickLocked(bool* modeChanged, bool* unplugged);
    void FireLocked(LONGLONG counted, bool* modeChanged, bool* unplugged);
    void NoteTimecodeLocked(LONGLONG frame);

    std::string m_path;
    DvFileFrames m_file;
    VirtualDvScript m_script;
    std::vector<bool> m_fired;  // per script item

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    DvDeviceEvents* m_events = nullptr;
    std::thread m_thread;
    bool m_stop = false;
    long m_mode = 0;
    LONGLONG m_position = 0;  // the frame under the heads
    LONGLONG m_sent = 0;      // a camera's frames, sent or lost
    bool m_stalled = false;
    bool m_removed = false;
    DWORD m_timecode = 0;
    bool m_hasTimecode = false;
    bool m_dropFrame = false;
    std::function<void()> m_onUnplug;
};

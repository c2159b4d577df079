#pragma once
// A DV camcorder or deck on a FireWire bus: DV received over IEC 61883 (libiec61883), transport,
// status and time code over AV/C (libavc1394); its identifier is the node's GUID. The transport
// tells no mode changes: its users poll. Built only where those libraries are (KOBU_HAVE_FIREWIRE);
// elsewhere no FireWire device is ever listed.

#include "platform/capture/DvDeviceBackend.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class FireWireDvDevice final : public DvDeviceBackend {
public:
    // The DV devices on the buses now; a device that stays keeps its object.
    static std::vector<std::shared_ptr<FireWireDvDevice>> Enumerate();

    FireWireDvDevice(uint64_t guid, int port, int node, bool vcr);
    ~FireWireDvDevice() override;

    uint64_t Id() const override { return m_guid; }
    std::string FriendlyName() const override;
    std::string Description() const override;
    long DevicePort() const override { return DEV_PORT_1394; }
    long DeviceType() const override { return m_vcr ? ED_DEVTYPE_VCR : ED_DEVTYPE_CAMERA; }
    bool Pal() const override { return m_pal; }
    std::vector<BYTE> SampleFrame() const override;
    bool Removed() const override { return m_removed; }

    HRESULT Attach(DvDeviceEvents* events) override;
    void Detach() override;

    long Mode() const override;
    HRESULT SetMode(long mode) override;
    bool MediaPresent() const override { return m_vcr; }
    bool NotifiesModeChanges() const override { return false; }
    bool Timecode(DWORD* bcd, bool* dropFrame) const override;

    // Frames from the receiver (the library's callback).
    void Received(const BYTE* data, int size, bool complete);

private:
    void Receive();

    uint64_t m_guid;
    int m_port;
    int m_node;
    bool m_vcr;
    std::atomic<bool> m_pal{false};
    std::atomic<bool> m_removed{false};

    mutable std::mutex m_mutex;
    std::vector<BYTE> m_sample;
    DvDeviceEvents* m_events = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    LONGLONG m_startTicks = 0;
};

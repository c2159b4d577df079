/*
 * Receives DV from FireWire devices and controls their tape transport over AV/C. Enumerate scans
 * the buses and keeps one object per GUID; Attach starts a thread running Receive, which pumps the
 * bus so that complete frames come through DvFrameCallback into Received and on to the listener.
 * Detach stops and joins that thread. m_mutex guards the listener and the sample frame, which the
 * receive thread shares with callers. Transport and time-code calls open a bus handle of their
 * own, apart from the one used for receiving. Built without FireWire support, the class finds no
 * devices and its operations decline.
 */
#include "platform/capture/FireWireDvDevice.h"

#include "dshow/filters/DvDif.h"

#include <chrono>
#include <cstdio>
#include <map>

#ifdef KOBU_HAVE_FIREWIRE
#include <libavc1394/avc1394.h>
#include <libavc1394/avc1394_vcr.h>
#include <libavc1394/rom1394.h>
#include <libiec61883/iec61883.h>
#include <libraw1394/raw1394.h>
#include <poll.h>
#endif

namespace {

// Time in 100 ns units, so 1 ms is 10000. The steady clock keeps frame slots from jumping when the
// system time is set.
LONGLONG NowTicks()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count() /
           100;
}

#ifdef KOBU_HAVE_FIREWIRE
// The bus part of a node address, to be combined with the node number: node 2 becomes 0xFFC2.
constexpr nodeid_t kLocalBus = 0xFFC0;

// A handle on one port, closed with its scope.
struct Bus {
    raw1394handle_t handle = nullptr;
    explicit Bus(int port)
    {
        // The handle stays null when the port can't be opened, so users of Bus test it first.
        handle = raw1394_new_handle_on_port(port);
    }
    ~Bus()
    {
        if (handle)
            raw1394_destroy_handle(handle);
    }
    // A copy would destroy the same handle twice.
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
};

// Called from within raw1394_loop_iterate on the receive thread; device is the pointer that
// Receive gave to iec61883_dv_fb_init.
int DvFrameCallback(unsigned char* data, int len, int complete, void* device)
{
    static_cast<FireWireDvDevice*>(device)->Received(data, len, complete != 0);
    return 0;
}

// The transport state of an AV/C status answer as the platform's mode.
long ModeOf(quadlet_t status)
{
    // The second-lowest byte holds the transport state, the lowest its variant. An unlisted
    // variant of play counts as plain play, and an unknown state as stop.
    const quadlet_t state = status & 0xFF00;
    const quadlet_t operand = status & 0xFF;
    if (state == AVC1394_VCR_RESPONSE_TRANSPORT_STATE_PLAY) {
        switch (operand) {
        case AVC1394_VCR_OPERAND_PLAY_FORWARD_PAUSE:
        case AVC1394_VCR_OPERAND_PLAY_REVERSE_PAUSE:
            return ED_MODE_FREEZE;
        case AVC1394_VCR_OPERAND_PLAY_FASTEST_FORWARD:
            return ED_MODE_PLAY_FASTEST_FWD;
        case AVC1394_VCR_OPERAND_PLAY_FASTEST_REVERSE:
            return ED_MODE_PLAY_FASTEST_REV;
        default:
            return ED_MODE_PLAY;
        }
    }
    if (state == AVC1394_VCR_RESPONSE_TRANSPORT_STATE_WIND) {
        switch (operand) {
        case AVC1394_VCR_OPERAND_WIND_FAST_FORWARD:
            return ED_MODE_FF;
        case AVC1394_VCR_OPERAND_WIND_REWIND:
        case AVC1394_VCR_OPERAND_WIND_HIGH_SPEED_REWIND:
            return ED_MODE_REW;
        default:
            return ED_MODE_STOP;
        }
    }
    if (state == AVC1394_VCR_RESPONSE_TRANSPORT_STATE_RECORD)
        return operand == AVC1394_VCR_OPERAND_RECORD_PAUSE ? ED_MODE_RECORD_FREEZE : ED_MODE_RECORD;
    return ED_MODE_STOP;
}
#endif

} // namespace

FireWireDvDevice::FireWireDvDevice(uint64_t guid, int port, int node, bool vcr)
    : m_guid(guid), m_port(port), m_node(node), m_vcr(vcr)
{
}

FireWireDvDevice::~FireWireDvDevice()
{
    // The receive thread uses this object, and destroying a std::thread that is still joinable
    // would end the process.
    Detach();
}

std::string FireWireDvDevice::FriendlyName() const
{
    return m_vcr ? "DV Camcorder or Deck" : "DV Camera";
}

std::string FireWireDvDevice::Description() const
{
    char text[64];
    std::snprintf(text, sizeof text, "FireWire DV %s %016llX", m_vcr ? "deck" : "camera",
                  static_cast<unsigned long long>(m_guid));
    return text;
}

std::vector<BYTE> FireWireDvDevice::SampleFrame() const
{
    // Returns a copy made under the lock, because the receive thread may be filling m_sample.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sample;
}

void FireWireDvDevice::Received(const BYTE* data, int size, bool complete)
{
    // A frame the bus cut short is a lost frame, not a frame.
    if (!complete || size < dvdif::kFrameSize525 || !dvdif::LooksLikeFrame(data, size))
        return;
    m_pal = dvdif::IsPal(data);
    DvDeviceEvents* events;
    LONGLONG slot;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the first good frame is kept as the sample.
        if (m_sample.empty())
            m_sample.assign(data, data + size);
        events = m_events;
        const LONGLONG frameTime = m_pal ? dvdif::kFrameTime625 : dvdif::kFrameTime525;
        // Adding half a frame time rounds to the nearest slot, so jitter in arrival doesn't shift
        // the count. At 400000 ticks a frame, arrivals at 1190000 and 1210000 both land in slot 3.
        // A lost frame simply leaves its number unused.
        slot = (NowTicks() - m_startTicks + frameTime / 2) / frameTime;
    }
    // Called after the lock is released, so the listener may call SampleFrame, which takes the
    // same non-recursive mutex.
    if (events)
        events->OnFrame(data, size, slot);
}

#ifdef KOBU_HAVE_FIREWIRE

// Devices seen before are returned as the same objects, so a caller that holds or has attached one
// keeps it across scans. The static mutex lets one scan run at a time, since each replaces the
// known list.
std::vector<std::shared_ptr<FireWireDvDevice>> FireWireDvDevice::Enumerate()
{
    static std::mutex mutex;
    static std::map<uint64_t, std::shared_ptr<FireWireDvDevice>> known;
    std::lock_guard<std::mutex> lock(mutex);
    std::map<uint64_t, std::shared_ptr<FireWireDvDevice>> found;
    raw1394handle_t probe = raw1394_new_handle();
    if (probe) {
        raw1394_portinfo ports[16];
        const int portCount = raw1394_get_port_info(probe, ports, 16);
        raw1394_destroy_handle(probe);
        // The port count may exceed the 16 entries the array has room for; a negative count skips
        // the loop.
        for (int port = 0; port < std::min(portCount, 16); ++port) {
            Bus bus(port);
            if (!bus.handle)
                continue;
            const int nodes = raw1394_get_nodecount(bus.handle);
            for (int node = 0; node < nodes; ++node) {
                rom1394_directory dir;
                if (rom1394_get_directory(bus.handle, node, &dir) < 0)
                    continue;
                const bool avc = rom1394_get_node_type(&dir) == ROM1394_NODE_TYPE_AVC;
                // Freed before the type is acted on, so both outcomes release the directory.
                rom1394_free_directory(&dir);
                if (!avc)
                    continue;
                const bool vcr = avc1394_check_subunit_type(bus.handle, node, AVC1394_SUBUNIT_TYPE_VCR) != 0;
                const bool camera = avc1394_check_subunit_type(bus.handle, node, AVC1394_SUBUNIT_TYPE_VIDEO_CAMERA) != 0;
                if (!vcr && !camera)
                    continue;
                const uint64_t guid = rom1394_get_guid(bus.handle, node);
                auto it = known.find(guid);
                // A removed object is not revived: a device plugged in again gets a new one, with
                // its current port and node.
                if (it != known.end() && !it->second->Removed())
                    found[guid] = it->second;
                else
                    found[guid] = std::make_shared<FireWireDvDevice>(guid, port, node, vcr);
            }
        }
    }
    // Others may still hold a device that has dropped out of the scan; with the flag set, Attach
    // refuses it.
    for (auto& [guid, device] : known)
        if (!found.count(guid))
            device->m_removed = true;
    known = found;
    std::vector<std::shared_ptr<FireWireDvDevice>> devices;
    for (auto& entry : found)
        devices.push_back(entry.second);
    return devices;
}

// Takes one listener until Detach. The listener, stop flag and start time are set before the
// thread starts, as it reads all three. A non-null m_events also means the old thread has not been
// joined yet, so refusing here keeps m_thread from being overwritten while joinable.
HRESULT FireWireDvDevice::Attach(DvDeviceEvents* events)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_removed)
        return VFW_E_NOT_FOUND;
    if (m_events)
        return E_ACCESSDENIED;
    m_events = events;
    m_stop = false;
    m_startTicks = NowTicks();
    m_thread = std::thread(&FireWireDvDevice::Receive, this);
    return S_OK;
}

// Joins before taking the lock: the receive thread locks m_mutex itself, and waiting for it with
// the lock held would deadlock. Once this returns, no further callback comes. The listener must
// not call it from a callback, since the thread would then join itself.
void FireWireDvDevice::Detach()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events = nullptr;
}

void FireWireDvDevice::Receive()
{
    Bus bus(m_port);
    if (!bus.handle)
        return;
    int oplug = -1, iplug = -1, bandwidth = 0;
    const nodeid_t device = kLocalBus | nodeid_t(m_node);
    // The call also fills in the plugs and bandwidth, which the disconnect at the end has to hand
    // back.
    const int channel =
        iec61883_cmp_connect(bus.handle, device, &oplug, raw1394_get_local_id(bus.handle), &iplug, &bandwidth);
    // A device that will not connect still sends on the broadcast channel.
    iec61883_dv_fb_t receiver = iec61883_dv_fb_init(bus.handle, DvFrameCallback, this);
    if (!receiver || iec61883_dv_fb_start(receiver, channel < 0 ? 63 : channel) != 0) {
        if (receiver)
            iec61883_dv_fb_close(receiver);
        return;
    }
    pollfd fd{raw1394_get_fd(bus.handle), POLLIN, 0};
    while (!m_stop) {
        // The 100 ms limit lets the loop notice m_stop even when the device sends nothing. A
        // timeout or an interrupted wait just goes round again.
        const int ready = ::poll(&fd, 1, 100);
        if (ready > 0 && raw1394_loop_iterate(bus.handle) != 0)
            break;
        if (ready < 0 && errno != EINTR)
            break;
    }
    // The receiver works on the bus handle, so it is closed before Bus goes out of scope.
    iec61883_dv_fb_close(receiver);
    if (channel >= 0)
        iec61883_cmp_disconnect(bus.handle, device, oplug, raw1394_get_local_id(bus.handle), iplug, channel, bandwidth);
    // With m_stop set, Detach ended the loop and the listener expects no notice; otherwise the bus
    // failed.
    if (!m_stop) {
        // The bus let go of the device: unplugged.
        m_removed = true;
        DvDeviceEvents* events;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            events = m_events;
        }
        if (events)
            events->OnRemoved();
    }
}

long FireWireDvDevice::Mode() const
{
    if (!m_vcr)
        return 0;
    Bus bus(m_port);
    if (!bus.handle)
        return ED_MODE_STOP;
    return ModeOf(avc1394_vcr_status(bus.handle, kLocalBus | nodeid_t(m_node)));
}

// The answers to the commands are not looked at, so S_OK means that the mode is supported and the
// bus was opened; Mode tells what the deck is doing.
HRESULT FireWireDvDevice::SetMode(long mode)
{
    if (!m_vcr)
        return E_NOTIMPL;
    Bus bus(m_port);
    if (!bus.handle)
        return VFW_E_NOT_FOUND;
    const nodeid_t node = kLocalBus | nodeid_t(m_node);
    switch (mode) {
    case ED_MODE_PLAY: avc1394_vcr_play(bus.handle, node); break;
    case ED_MODE_STOP: avc1394_vcr_stop(bus.handle, node); break;
    case ED_MODE_FREEZE: avc1394_vcr_pause(bus.handle, node); break;
    case ED_MODE_FF: avc1394_vcr_forward(bus.handle, node); break;
    case ED_MODE_REW: avc1394_vcr_rewind(bus.handle, node); break;
    case ED_MODE_STEP_FWD: avc1394_vcr_next(bus.handle, node); break;
    case ED_MODE_STEP_REV: avc1394_vcr_previous(bus.handle, node); break;
    case ED_MODE_PLAY_FASTEST_FWD: avc1394_vcr_trick_play(bus.handle, node, 14); break;
    case ED_MODE_PLAY_FASTEST_REV: avc1394_vcr_trick_play(bus.handle, node, -14); break;
    default: return E_NOTIMPL;
    }
    return S_OK;
}

bool FireWireDvDevice::Timecode(DWORD* bcd, bool* dropFrame) const
{
    Bus bus(m_port);
    char text[16] = {};
    unsigned h, m, s, f;
    // Reading the decimal digits as hex yields BCD directly: "01:23:45:12" becomes 0x01234512.
    if (!bus.handle || avc1394_vcr_get_timecode2(bus.handle, kLocalBus | nodeid_t(m_node), text) != 0 ||
        std::sscanf(text, "%2x:%2x:%2x:%2x", &h, &m, &s, &f) != 4)
        return false;
    *bcd = (h << 24) | (m << 16) | (s << 8) | f;
    *dropFrame = false;
    return true;
}

#else

// Without FireWire support the list is empty, and the methods below only complete the interface.
std::vector<std::shared_ptr<FireWireDvDevice>> FireWireDvDevice::Enumerate()
{
    return {};
}

HRESULT FireWireDvDevice::Attach(DvDeviceEvents*)
{
    return VFW_E_NOT_FOUND;
}

// The destructor calls this in both builds; here Attach never starts a thread, so there is nothing
// to join.
void FireWireDvDevice::Detach() {}

long FireWireDvDevice::Mode() const
{
    return 0;
}

HRESULT FireWireDvDevice::SetMode(long)
{
    return E_NOTIMPL;
}

bool FireWireDvDevice::Timecode(DWORD*, bool*) const
{
    return false;
}

#endif

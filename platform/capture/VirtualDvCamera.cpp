/*
 * Plays a DV file as a live device: one thread sends a frame per frame time to the listener set by
 * Attach. For each slot Run lets TickLocked choose the frame and apply the script under the lock,
 * then reads the frame and calls the listener with the lock released. SetMode moves the same
 * position and mode from the caller's thread. The script is not changed after Open, so it is read
 * without the lock. Position, fired script items and the camera's count outlive Detach, so a later
 * Attach goes on from there.
 */
#include "platform/capture/VirtualDvCamera.h"

#include "platform/capture/DvFrameTimecode.h"
#include "dshow/filters/DvDif.h"

namespace {

// The device test keeps its own copies of these two ids, so a change here has to be made there
// too.
constexpr uint64_t kDeckId = 0x4B4F425556440001ull;
constexpr uint64_t kCameraId = 0x4B4F425556440002ull;
// Frames passed per frame time while winding with picture, and while shuttling.
constexpr LONGLONG kWindStep = 10;
constexpr LONGLONG kShuttleStep = 2;

// The modes a deck accepts; SetMode answers others, recording among them, with E_NOTIMPL. A mode
// added here also needs a case in TickLocked, or the deck sends nothing in it.
bool DeckMode(long mode)
{
    switch (mode) {
    case ED_MODE_PLAY:
    case ED_MODE_STOP:
    case ED_MODE_FREEZE:
    case ED_MODE_FF:
    case ED_MODE_REW:
    case ED_MODE_STEP_FWD:
    case ED_MODE_STEP_REV:
    case ED_MODE_PLAY_FASTEST_FWD:
    case ED_MODE_PLAY_FASTEST_REV:
        return true;
    default:
        return false;
    }
}

} // namespace

std::shared_ptr<VirtualDvCamera> VirtualDvCamera::Open(const std::string& path, const std::string& script,
                                                       std::string* error)
{
    std::shared_ptr<VirtualDvCamera> camera(new VirtualDvCamera);
    camera->m_path = path;
    std::string why;
    if (!VirtualDvScript::Parse(script, &camera->m_script, &why)) {
        *error = "KOBU_VIRTUAL_DV_SCRIPT: \"" + why + "\" is not understood";
        return nullptr;
    }
    if (!camera->m_file.Open(path, &why)) {
        *error = "KOBU_VIRTUAL_DV: " + path + " " + why;
        return nullptr;
    }
    // One flag per script item, so this has to follow the parse.
    camera->m_fired.assign(camera->m_script.items.size(), false);
    camera->m_mode = camera->m_script.camera ? 0 : ED_MODE_STOP;
    // The lock is not needed yet, as no other thread knows the object. Timecode can then answer
    // for frame 0 before the first tick.
    camera->NoteTimecodeLocked(0);
    return camera;
}

VirtualDvCamera::~VirtualDvCamera()
{
    Detach();
}

uint64_t VirtualDvCamera::Id() const
{
    return m_script.camera ? kCameraId : kDeckId;
}

std::string VirtualDvCamera::FriendlyName() const
{
    return m_script.camera ? "Virtual DV Camera" : "Virtual DV Deck";
}

std::string VirtualDvCamera::Description() const
{
    const std::string name = std::filesystem::path(m_path).filename().string();
    return (m_script.camera ? "Virtual DV camera (" : "Virtual DV deck (") + name + ", no FireWire)";
}

std::vector<BYTE> VirtualDvCamera::SampleFrame() const
{
    std::vector<BYTE> frame;
    m_file.Read(0, &frame);
    return frame;
}

bool VirtualDvCamera::Removed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_removed;
}

void VirtualDvCamera::SetUnplugHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onUnplug = std::move(handler);
}

// While one listener is set a second is refused: assigning a new thread over a running m_thread
// would end the program.
HRESULT VirtualDvCamera::Attach(DvDeviceEvents* events)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_removed)
        return VFW_E_NOT_FOUND;
    if (m_events)
        return E_ACCESSDENIED;
    m_events = events;
    m_stop = false;
    m_thread = std::thread(&VirtualDvCamera::Run, this);
    return S_OK;
}

// Waits for the device's thread to end, unless a callback on that very thread calls it: a thread
// cannot join itself, so it is detached instead.
void VirtualDvCamera::Detach()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock, so Run cannot miss it between testing m_stop and going to sleep.
        m_stop = true;
        // Moved out so that the join happens without the lock, which Run needs to leave its wait.
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
    else if (thread.joinable())
        thread.detach();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events = nullptr;
}

long VirtualDvCamera::Mode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mode;
}

// Position and time code change at once, without waiting for the next tick. The listener is called
// after the lock is released, since Mode and Timecode take the same non-recursive mutex. Setting
// the same mode again sends no notice, but a repeated step still moves one frame.
HRESULT VirtualDvCamera::SetMode(long mode)
{
    DvDeviceEvents* events = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_removed)
            return VFW_E_NOT_FOUND;
        // A camcorder's own buttons start and pause recording; nothing else moves it.
        if (m_script.camera || !DeckMode(mode))
            return E_NOTIMPL;
        // With 30 frames this is 29: steps stay within 0 and 29, and play from 29 starts again at
        // 0.
        const LONGLONG last = m_file.Count() - 1;
        if (mode == ED_MODE_STEP_FWD)
            m_position = std::min(m_position + 1, last);
        else if (mode == ED_MODE_STEP_REV)
            m_position = std::max<LONGLONG>(m_position - 1, 0);
        else if (mode == ED_MODE_PLAY && m_position >= last)
            m_position = 0;
        NoteTimecodeLocked(m_position);
        const bool changed = mode != m_mode;
        m_mode = mode;
        if (changed)
            events = m_events;
    }
    if (events)
        events->OnModeChanged(mode);
    return S_OK;
}

bool VirtualDvCamera::Timecode(DWORD* bcd, bool* dropFrame) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hasTimecode)
        return false;
    *bcd = m_timecode;
    *dropFrame = m_dropFrame;
    return true;
}

void VirtualDvCamera::NoteTimecodeLocked(LONGLONG frame)
{
    std::vector<BYTE> data;
    m_hasTimecode = m_file.Read(frame, &data) && DvFrameTimecode(data.data(), LONG(data.size()), &m_timecode,
                                                                 &m_dropFrame);
}

// Applies each due item once. Due means at or past its frame, because winding skips numbers:
// unplug@8, wound over from 0, sees 0 and then 10, and fires at 10. Drops are left to Drops(), so
// a deck loses those frames each time it plays them.
void VirtualDvCamera::FireLocked(LONGLONG counted, bool* modeChanged, bool* unplugged)
{
    for (size_t i = 0; i < m_script.items.size(); ++i) {
        const VirtualDvScript::Item& item = m_script.items[i];
        if (m_fired[i] || item.action == VirtualDvScript::Action::Drop || counted < item.frame)
            continue;
        m_fired[i] = true;
        switch (item.action) {
        case VirtualDvScript::Action::Stall:
            // Stays set: later ticks still move the tape but send nothing.
            m_stalled = true;
            break;
        case VirtualDvScript::Action::Unplug:
            m_removed = true;
            *unplugged = true;
            break;
        case VirtualDvScript::Action::Record:
        case VirtualDvScript::Action::RecordPause: {
            const long mode =
                item.action == VirtualDvScript::Action::Record ? ED_MODE_RECORD : ED_MODE_RECORD_FREEZE;
            if (m_script.camera && m_mode != mode) {
                m_mode = mode;
                *modeChanged = true;
            }
            break;
        }
        case VirtualDvScript::Action::Drop:
            break;
        }
    }
}

LONGLONG VirtualDvCamera::TickLocked(bool* modeChanged, bool* unplugged)
{
    const LONGLONG count = m_file.Count();
    if (m_script.camera) {
        // Lost frames count too, and the count runs on past the end of the file: with 5 frames,
        // count 12 sends frame 2, while the script goes by 12.
        const LONGLONG counted = m_sent++;
        FireLocked(counted, modeChanged, unplugged);
        if (*unplugged || m_stalled || m_script.Drops(counted))
            return -1;
        return counted % count;
    }
    LONGLONG frame = -1;
    switch (m_mode) {
    case ED_MODE_PLAY:
        // While playing, m_position is the next frame to send, one past the frame last sent.
        frame = m_position;
        ++m_position;
        break;
    case ED_MODE_FREEZE:
    case ED_MODE_STEP_FWD:
    case ED_MODE_STEP_REV:
        frame = m_position;
        break;
    case ED_MODE_FF:
    case ED_MODE_REW:
    case ED_MODE_PLAY_FASTEST_FWD:
    case ED_MODE_PLAY_FASTEST_REV: {
        // Rewinding from 28 sends 28, 18 and 8; the next would be -2, which stops the deck below.
        const LONGLONG step = m_mode == ED_MODE_FF || m_mode == ED_MODE_REW ? kWindStep : kShuttleStep;
        const bool forward = m_mode == ED_MODE_FF || m_mode == ED_MODE_PLAY_FASTEST_FWD;
        frame = m_position;
        m_position += forward ? step : -step;
        break;
    }
    default:
        return -1;
    }
    // The tape's ends stop the deck.
    if (frame < 0 || frame >= count) {
        // After 30 played frames the position is 31 here and goes back to 29; a rewind ends at 0.
        m_position = std::clamp<LONGLONG>(m_position, 0, count - 1);
        m_mode = ED_MODE_STOP;
        *modeChanged = true;
        return -1;
    }
    // The script comes before the frame, so unplug@8 sends frames 0 to 7 and holds back 8.
    FireLocked(frame, modeChanged, unplugged);
    if (*unplugged || m_stalled || m_script.Drops(frame))
        return -1;
    return frame;
}

void VirtualDvCamera::Run()
{
    using Clock = std::chrono::steady_clock;
    const auto frameTime = std::chrono::nanoseconds((m_file.Pal() ? dvdif::kFrameTime625 : dvdif::kFrameTime525) * 100);
    const auto start = Clock::now();
    std::vector<BYTE> frame;
    for (LONGLONG slot = 0;; ++slot) {
        bool modeChanged = false, unplugged = false;
        LONGLONG index;
        long mode;
        DvDeviceEvents* events;
        std::function<void()> onUnplug;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Deadlines are reckoned from the start, so delays do not add up and a late thread
            // catches up on the slots already due.
            if (m_wake.wait_until(lock, start + frameTime * slot, [this] { return m_stop; }))
                return;
            index = TickLocked(&modeChanged, &unplugged);
            if (index >= 0 && !m_script.camera)
                NoteTimecodeLocked(index);
            mode = m_mode;
            events = m_events;
            onUnplug = m_onUnplug;
        }
        if (index >= 0 && m_file.Read(index, &frame)) {
            if (m_script.camera) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_hasTimecode = DvFrameTimecode(frame.data(), LONG(frame.size()), &m_timecode, &m_dropFrame);
            }
            if (events)
                events->OnFrame(frame.data(), LONG(frame.size()), slot);
        }
        if (modeChanged && events)
            events->OnModeChanged(mode);
        // The listener hears of the removal before the unplug handler does; then the thread ends,
        // and Attach refuses a removed device.
        if (unplugged) {
            if (events)
                events->OnRemoved();
            if (onUnplug)
                onUnplug();
            return;
        }
    }
}

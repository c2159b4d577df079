// The mixer calls over ALSA's simple mixer.

#include "audio/MixerDevice.h"
#include "audio/MmSystem.h"
#include "win32/Messages.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace {

// The one line and the two controls have fixed ids, the same for every device. Control ids start
// at 1 so that 0 can mean "no such control" in mixerGetLineControls.
constexpr DWORD kSpeakersLineId = 0xFFFF0000u;
constexpr DWORD kVolumeControlId = 1;
constexpr DWORD kMuteControlId = 2;

// ---- ALSA

class AlsaMixerDevice final : public KobuMixerDevice {
public:
    AlsaMixerDevice(int card, std::string name) : m_card(card), m_name(std::move(name)) {}
    // The watcher thread uses m_mixer, so it has to be joined before the mixer is closed.
    ~AlsaMixerDevice() override
    {
        Watch({});
        if (m_mixer)
            snd_mixer_close(m_mixer);
    }

    // Has to succeed before the device is shared, as it sets the mixer, element and range without
    // the lock. A card with no usable playback element still opens: m_elem stays null, LineName is
    // empty, and callers report a mixer with no lines.
    bool Open()
    {
        const std::string device = "hw:" + std::to_string(m_card);
        if (snd_mixer_open(&m_mixer, 0) < 0)
            return false;
        if (snd_mixer_attach(m_mixer, device.c_str()) < 0 || snd_mixer_selem_register(m_mixer, nullptr, nullptr) < 0 ||
            snd_mixer_load(m_mixer) < 0) {
            snd_mixer_close(m_mixer);
            m_mixer = nullptr;
            return false;
        }
        // The names are the outer loop, so their order is the priority: a Master listed last on
        // the card still beats a PCM listed first. An element with only a mute switch qualifies as
        // well.
        for (const char* wanted : {"Master", "Speaker", "PCM", "Headphone"}) {
            for (snd_mixer_elem_t* e = snd_mixer_first_elem(m_mixer); e; e = snd_mixer_elem_next(e))
                if (snd_mixer_selem_is_active(e) && std::strcmp(snd_mixer_selem_get_name(e), wanted) == 0 &&
                    (snd_mixer_selem_has_playback_volume(e) || snd_mixer_selem_has_playback_switch(e))) {
                    m_elem = e;
                    break;
                }
            if (m_elem)
                break;
        }
        // With none of the usual names present, takes the first active element that has a playback
        // volume; a switch alone is not enough here.
        if (!m_elem)
            for (snd_mixer_elem_t* e = snd_mixer_first_elem(m_mixer); e && !m_elem; e = snd_mixer_elem_next(e))
                if (snd_mixer_selem_is_active(e) && snd_mixer_selem_has_playback_volume(e))
                    m_elem = e;
        // Without a volume both limits stay 0, and the volume methods read an empty range as "no
        // volume".
        if (m_elem && snd_mixer_selem_has_playback_volume(m_elem))
            snd_mixer_selem_get_playback_volume_range(m_elem, &m_min, &m_max);
        return true;
    }

    std::string Name() override { return m_name; }
    std::string LineName() override
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_elem ? snd_mixer_selem_get_name(m_elem) : "";
    }
    DWORD Channels() override
    {
        std::lock_guard<std::mutex> g(m_lock);
        // A missing element also answers 1, so callers can use the count without checking for
        // zero.
        if (!m_elem || snd_mixer_selem_is_playback_mono(m_elem))
            return 1;
        DWORD n = 0;
        for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c)
            if (snd_mixer_selem_has_playback_channel(m_elem, static_cast<snd_mixer_selem_channel_id_t>(c)))
                ++n;
        return std::max<DWORD>(n, 1);
    }
    bool HasVolume() override
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_elem && snd_mixer_selem_has_playback_volume(m_elem) && m_max > m_min;
    }
    bool HasMute() override
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_elem && snd_mixer_selem_has_playback_switch(m_elem);
    }
    bool GetVolume(DWORD& value) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_elem || m_max <= m_min)
            return false;
        // The channels can differ, and the loudest one stands for the whole line. Channels that
        // cannot be read are skipped; the call fails only if none can.
        long loudest = m_min;
        bool any = false;
        for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
            const auto ch = static_cast<snd_mixer_selem_channel_id_t>(c);
            long v;
            if (snd_mixer_selem_has_playback_channel(m_elem, ch) && snd_mixer_selem_get_playback_volume(m_elem, ch, &v) >= 0) {
                loudest = any ? std::max(loudest, v) : v;
                any = true;
            }
        }
        if (!any)
            return false;
        // Maps the card's own range to 0..65535, rounding down. On a card with range 0..64, a raw
        // 32 gives 32 * 65535 / 64 = 32767. The clamp keeps a level outside the reported range
        // from wrapping in the unsigned result.
        value = static_cast<DWORD>((std::clamp(loudest, m_min, m_max) - m_min) * 65535LL / (m_max - m_min));
        return true;
    }
    bool SetVolume(DWORD value) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_elem || m_max <= m_min)
            return false;
        // The reverse mapping, rounded to nearest by adding half the divisor. On a range of 0..64,
        // both 32768 and the 32767 that GetVolume reports for it lead back to raw 32, so writing
        // back a value just read does not shift the level. The product is 64-bit to avoid
        // overflow.
        const long v = m_min + static_cast<long>((std::min<DWORD>(value, 65535) * static_cast<long long>(m_max - m_min) + 32767) / 65535);
        return snd_mixer_selem_set_playback_volume_all(m_elem, v) >= 0;
    }
    bool GetMute(bool& muted) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_elem || !snd_mixer_selem_has_playback_switch(m_elem))
            return false;
        int on = 0;
        if (snd_mixer_selem_get_playback_switch(m_elem, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0 &&
            snd_mixer_selem_get_playback_switch(m_elem, SND_MIXER_SCHN_MONO, &on) < 0)
            return false;
        // ALSA's switch is on when sound passes, so mute is its inverse; SetMute inverts it the
        // same way.
        muted = on == 0;
        return true;
    }
    bool SetMute(bool muted) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_elem && snd_mixer_selem_has_playback_switch(m_elem) &&
               snd_mixer_selem_set_playback_switch_all(m_elem, muted ? 0 : 1) >= 0;
    }
    // Stops a running watcher first, then starts a new one unless the callback is empty. Writing
    // to the event descriptor wakes the thread from its endless poll so that join can return. It
    // must not be called from the callback itself, which would make the thread join itself.
    void Watch(std::function<void()> changed) override
    {
        if (m_watcher.joinable()) {
            const uint64_t one = 1;
            (void)::write(m_stopFd, &one, sizeof one);
            m_watcher.join();
            ::close(m_stopFd);
            m_stopFd = -1;
        }
        if (!changed || !m_mixer)
            return;
        m_stopFd = ::eventfd(0, EFD_CLOEXEC);
        // The callback moves into the thread's closure, so it lives as long as the loop. The
        // closure holds a plain this, which the destructor's Watch({}) keeps valid.
        m_watcher = std::thread([this, changed = std::move(changed)] { WatchLoop(changed); });
    }

private:
    void WatchLoop(const std::function<void()>& changed)
    {
        for (;;) {
            // Rebuilt on every pass, since the mixer supplies its own descriptors. Slot 0 is kept
            // for the stop event and the mixer's descriptors follow from slot 1.
            std::vector<pollfd> fds;
            {
                std::lock_guard<std::mutex> g(m_lock);
                const int n = snd_mixer_poll_descriptors_count(m_mixer);
                fds.resize(static_cast<size_t>(std::max(n, 0)) + 1);
                if (n > 0)
                    snd_mixer_poll_descriptors(m_mixer, fds.data() + 1, static_cast<unsigned>(n));
            }
            fds[0] = pollfd{m_stopFd, POLLIN, 0};
            // Waits without m_lock; holding it here would block every getter and setter until the
            // card next reported something.
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // The stop event is checked before the mixer's, so a pending change is not delivered
            // once a stop has been requested.
            if (fds[0].revents)
                return;
            {
                std::lock_guard<std::mutex> g(m_lock);
                // Consumes the pending events and refreshes the values ALSA holds for the element.
                // Without it poll would return at once again and the getters would see the old
                // level.
                snd_mixer_handle_events(m_mixer);
            }
            // Called after m_lock is released, because the callback reads the volume and mute back
            // through getters that take this same non-recursive mutex.
            changed();
        }
    }

    int m_card;
    std::string m_name;
    // Serializes use of the mixer and its element between API callers and the watcher thread. It
    // is the innermost lock: g_lock, then OpenMixer::lock, then this one.
    std::mutex m_lock;
    snd_mixer_t* m_mixer = nullptr;
    // Belongs to m_mixer and is never freed on its own. Null means the card has no playback line.
    snd_mixer_elem_t* m_elem = nullptr;
    long m_min = 0;
    long m_max = 0;
    int m_stopFd = -1;
    std::thread m_watcher;
};

// Returns ALSA's card numbers in order. They may have gaps, so a mixer id is an index into this
// list: with cards 0 and 2 present, id 1 is card 2. The search starts from -1, and ALSA sets the
// number back to -1 after the last card.
std::vector<int> AlsaCards()
{
    std::vector<int> cards;
    int card = -1;
    while (snd_card_next(&card) >= 0 && card >= 0)
        cards.push_back(card);
    return cards;
}

// ---- devices and handles

std::mutex g_lock;
// When set, replaces the real cards entirely; an empty vector therefore means a machine with no
// mixers, while nullopt means asking ALSA.
std::optional<std::vector<std::shared_ptr<KobuMixerDevice>>> g_testDevices;

// What an HMIXER points to: the handle value is the address of this object. Its lock guards the
// last reported volume and mute, which the watcher thread and mixerSetControlDetails both compare
// and update.
struct OpenMixer {
    std::shared_ptr<KobuMixerDevice> device;
    UINT id = 0;
    HWND window = nullptr;
    std::mutex lock;
    DWORD lastVolume = 0;
    bool lastMute = false;
};
// The handles now open, guarded by g_lock. A handle is looked up here by address before it is
// dereferenced, so a closed or made-up one is refused without touching its memory.
std::set<OpenMixer*> g_open;

// Takes g_lock itself, so callers must not hold it. A test device is shared by everyone asking for
// its id, while a real card is opened anew on each call, giving two handles on one card separate
// device objects.
std::shared_ptr<KobuMixerDevice> MakeDevice(UINT id)
{
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (g_testDevices)
            return id < g_testDevices->size() ? (*g_testDevices)[id] : nullptr;
    }
    const std::vector<int> cards = AlsaCards();
    if (id >= cards.size())
        return nullptr;
    char* name = nullptr;
    std::string cardName = "Sound card " + std::to_string(cards[id]);
    if (snd_card_get_name(cards[id], &name) >= 0 && name) {
        cardName = name;
        // ALSA allocates the name and leaves freeing it to the caller.
        free(name);
    }
    auto device = std::make_shared<AlsaMixerDevice>(cards[id], cardName);
    return device->Open() ? device : nullptr;
}

// The device an object names (an open handle or a device number), kept alive by the answer.
MMRESULT Resolve(HMIXEROBJ obj, DWORD flags, std::shared_ptr<KobuMixerDevice>& device)
{
    const DWORD kind = flags & MIXER_OBJECTF_TYPEMASK;
    if (kind == MIXER_OBJECTF_HMIXER) {
        std::lock_guard<std::mutex> g(g_lock);
        auto* m = reinterpret_cast<OpenMixer*>(obj);
        if (!g_open.count(m))
            return MMSYSERR_INVALHANDLE;
        device = m->device;
        return MMSYSERR_NOERROR;
    }
    if (kind != MIXER_OBJECTF_MIXER)
        return MMSYSERR_NOTSUPPORTED;
    device = MakeDevice(static_cast<UINT>(reinterpret_cast<uintptr_t>(obj)));
    return device ? MMSYSERR_NOERROR : MMSYSERR_BADDEVICEID;
}

// Cuts a long name to fit and always ends it with a null: a 16-byte field keeps at most 15
// characters.
void CopyName(char* out, size_t size, const std::string& name)
{
    std::strncpy(out, name.c_str(), size - 1);
    out[size - 1] = 0;
}

// Treats any id other than volume as mute, so callers pass only ids that came from ControlsOf. The
// caller's block is cleared first, leaving no old data in unset fields.
void FillControl(KobuMixerDevice& device, DWORD id, MIXERCONTROL& c)
{
    std::memset(&c, 0, sizeof c);
    c.cbStruct = sizeof(MIXERCONTROL);
    c.dwControlID = id;
    c.fdwControl = MIXERCONTROL_CONTROLF_UNIFORM;
    if (id == kVolumeControlId) {
        c.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
        CopyName(c.szShortName, sizeof c.szShortName, "Volume");
        CopyName(c.szName, sizeof c.szName, device.LineName() + " Volume");
        c.Bounds.dwMinimum = 0;
        c.Bounds.dwMaximum = 65535;
        c.Metrics.cSteps = 65536;
    } else {
        c.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
        CopyName(c.szShortName, sizeof c.szShortName, "Mute");
        CopyName(c.szName, sizeof c.szName, device.LineName() + " Mute");
        c.Bounds.dwMinimum = 0;
        c.Bounds.dwMaximum = 1;
    }
}

// This order, volume before mute, is the order in which the "all controls" query fills the
// caller's array, and its length is the count mixerGetLineInfo reports.
std::vector<DWORD> ControlsOf(KobuMixerDevice& device)
{
    std::vector<DWORD> ids;
    if (device.HasVolume())
        ids.push_back(kVolumeControlId);
    if (device.HasMute())
        ids.push_back(kMuteControlId);
    return ids;
}

// Posts a message only for what differs from the last report. After a set, both the setter and the
// watcher may arrive here for the same change; the lock and the stored value let just the first of
// them post. It stores the level read back, not the one requested. The caller has to keep the
// handle open meanwhile.
void Changed(OpenMixer* m)
{
    std::lock_guard<std::mutex> g(m->lock);
    DWORD volume;
    bool muted;
    if (m->device->GetVolume(volume) && volume != m->lastVolume) {
        m->lastVolume = volume;
        PostMessage(m->window, MM_MIXM_CONTROL_CHANGE, reinterpret_cast<WPARAM>(m), kVolumeControlId);
    }
    if (m->device->GetMute(muted) && muted != m->lastMute) {
        m->lastMute = muted;
        PostMessage(m->window, MM_MIXM_CONTROL_CHANGE, reinterpret_cast<WPARAM>(m), kMuteControlId);
    }
}

} // namespace

void KobuSetMixerDevicesForTesting(std::optional<std::vector<std::shared_ptr<KobuMixerDevice>>> devices)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_testDevices = std::move(devices);
}

UINT mixerGetNumDevs()
{
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (g_testDevices)
            return static_cast<UINT>(g_testDevices->size());
    }
    return static_cast<UINT>(AlsaCards().size());
}

MMRESULT mixerOpen(LPHMIXER phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR /*dwInstance*/, DWORD fdwOpen)
{
    // Cleared before any check, so every failing path leaves the caller with a null handle.
    if (phmx)
        *phmx = nullptr;
    const DWORD callback = fdwOpen & CALLBACK_TYPEMASK;
    if (callback != CALLBACK_NULL && callback != CALLBACK_WINDOW)
        return MMSYSERR_INVALFLAG;
    if ((fdwOpen & MIXER_OBJECTF_TYPEMASK) != MIXER_OBJECTF_MIXER)
        return MMSYSERR_NOTSUPPORTED;
    const HWND window = reinterpret_cast<HWND>(dwCallback);
    // A null window is accepted: the mixer then opens without notifications, since no watcher is
    // started for it.
    if (callback == CALLBACK_WINDOW && window && !IsWindow(window))
        return MMSYSERR_INVALPARAM;
    if (!phmx)
        return MMSYSERR_INVALPARAM;
    auto device = MakeDevice(uMxId);
    if (!device)
        return MMSYSERR_BADDEVICEID;
    auto* m = new OpenMixer;
    m->device = std::move(device);
    m->id = uMxId;
    m->window = callback == CALLBACK_WINDOW ? window : nullptr;
    // Taken before the watcher starts, so that the first event is compared with the level at
    // opening rather than with 0.
    m->device->GetVolume(m->lastVolume);
    m->device->GetMute(m->lastMute);
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_open.insert(m);
    }
    if (m->window)
        m->device->Watch([m] { Changed(m); });
    *phmx = reinterpret_cast<HMIXER>(m);
    return MMSYSERR_NOERROR;
}

// The order matters. Removing the handle from g_open first keeps other calls from finding it,
// stopping the watcher next ends callbacks that use the object, and only then is it deleted. A
// second close of the same handle fails at the erase.
MMRESULT mixerClose(HMIXER hmx)
{
    auto* m = reinterpret_cast<OpenMixer*>(hmx);
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (!g_open.erase(m))
            return MMSYSERR_INVALHANDLE;
    }
    m->device->Watch({});
    delete m;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetDevCaps(UINT_PTR uMxId, LPMIXERCAPS pmxcaps, UINT cbmxcaps)
{
    if (!pmxcaps || cbmxcaps < sizeof(MIXERCAPS))
        return MMSYSERR_INVALPARAM;
    std::shared_ptr<KobuMixerDevice> device;
    {
        std::lock_guard<std::mutex> g(g_lock);
        // There is no flag to say whether a handle or a device number was passed, so the value is
        // first looked up among the open handles and otherwise taken as a number.
        auto* m = reinterpret_cast<OpenMixer*>(uMxId);
        if (g_open.count(m))
            device = m->device;
    }
    if (!device)
        device = MakeDevice(static_cast<UINT>(uMxId));
    if (!device)
        return MMSYSERR_BADDEVICEID;
    std::memset(pmxcaps, 0, sizeof(MIXERCAPS));
    CopyName(pmxcaps->szPname, sizeof pmxcaps->szPname, device->Name());
    pmxcaps->cDestinations = device->LineName().empty() ? 0 : 1;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetID(HMIXEROBJ hmxobj, UINT* puMxId, DWORD fdwId)
{
    if (!puMxId)
        return MMSYSERR_INVALPARAM;
    if ((fdwId & MIXER_OBJECTF_TYPEMASK) == MIXER_OBJECTF_HMIXER) {
        std::lock_guard<std::mutex> g(g_lock);
        auto* m = reinterpret_cast<OpenMixer*>(hmxobj);
        if (!g_open.count(m))
            return MMSYSERR_INVALHANDLE;
        *puMxId = m->id;
        return MMSYSERR_NOERROR;
    }
    // The lock taken above has ended with its block; mixerGetNumDevs takes g_lock itself and would
    // deadlock if it were still held.
    const UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(hmxobj));
    if (id >= mixerGetNumDevs())
        return MMSYSERR_BADDEVICEID;
    *puMxId = id;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfo(HMIXEROBJ hmxobj, LPMIXERLINE pmxl, DWORD fdwInfo)
{
    if (!pmxl || pmxl->cbStruct < sizeof(MIXERLINE))
        return MMSYSERR_INVALPARAM;
    std::shared_ptr<KobuMixerDevice> device;
    // MMSYSERR_NOERROR is 0, so the branch is taken only on failure.
    if (const MMRESULT r = Resolve(hmxobj, fdwInfo, device))
        return r;
    const std::string line = device->LineName();
    // Each query checks only the field it searches by, and every successful one ends at the same
    // single speakers line. An empty line name means the device has no playback line, so nothing
    // matches. Source lines do not exist here.
    switch (fdwInfo & MIXER_GETLINEINFOF_QUERYMASK) {
    case MIXER_GETLINEINFOF_DESTINATION:
        if (line.empty() || pmxl->dwDestination != 0)
            return MMSYSERR_INVALPARAM;
        break;
    case MIXER_GETLINEINFOF_LINEID:
        if (line.empty() || pmxl->dwLineID != kSpeakersLineId)
            return MIXERR_INVALLINE;
        break;
    case MIXER_GETLINEINFOF_COMPONENTTYPE:
        if (line.empty() || pmxl->dwComponentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)
            return MIXERR_INVALLINE;
        break;
    case MIXER_GETLINEINFOF_SOURCE:
        return MIXERR_INVALLINE;
    case MIXER_GETLINEINFOF_TARGETTYPE:
        if (line.empty() || pmxl->Target.dwType != MIXERLINE_TARGETTYPE_WAVEOUT)
            return MIXERR_INVALLINE;
        break;
    default:
        return MMSYSERR_INVALFLAG;
    }
    // The structure serves as both question and answer. The caller's size and user value are saved
    // across the clearing; everything else is filled in anew.
    const DWORD cb = pmxl->cbStruct;
    const DWORD_PTR user = pmxl->dwUser;
    std::memset(pmxl, 0, sizeof(MIXERLINE));
    pmxl->cbStruct = cb;
    pmxl->dwUser = user;
    pmxl->dwDestination = 0;
    pmxl->dwLineID = kSpeakersLineId;
    pmxl->fdwLine = MIXERLINE_LINEF_ACTIVE;
    pmxl->dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    pmxl->cChannels = device->Channels();
    pmxl->cControls = static_cast<DWORD>(ControlsOf(*device).size());
    CopyName(pmxl->szShortName, sizeof pmxl->szShortName, "Speakers");
    CopyName(pmxl->szName, sizeof pmxl->szName, "Speakers (" + line + ")");
    pmxl->Target.dwType = MIXERLINE_TARGETTYPE_WAVEOUT;
    CopyName(pmxl->Target.szPname, sizeof pmxl->Target.szPname, device->Name());
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineControls(HMIXEROBJ hmxobj, LPMIXERLINECONTROLS pmxlc, DWORD fdwControls)
{
    if (!pmxlc || pmxlc->cbStruct < sizeof(MIXERLINECONTROLS) || !pmxlc->pamxctrl ||
        pmxlc->cbmxctrl < sizeof(MIXERCONTROL))
        return MMSYSERR_INVALPARAM;
    std::shared_ptr<KobuMixerDevice> device;
    if (const MMRESULT r = Resolve(hmxobj, fdwControls, device))
        return r;
    const std::vector<DWORD> ids = ControlsOf(*device);
    auto controlOfType = [](DWORD type) -> DWORD {
        if (type == MIXERCONTROL_CONTROLTYPE_VOLUME)
            return kVolumeControlId;
        if (type == MIXERCONTROL_CONTROLTYPE_MUTE)
            return kMuteControlId;
        return 0;
    };
    switch (fdwControls & MIXER_GETLINECONTROLSF_QUERYMASK) {
    case MIXER_GETLINECONTROLSF_ALL:
        if (device->LineName().empty() || pmxlc->dwLineID != kSpeakersLineId)
            return MIXERR_INVALLINE;
        // The caller has to pass the exact count that mixerGetLineInfo gave in cControls, because
        // this many entries are written to its array.
        if (pmxlc->cControls != ids.size())
            return MMSYSERR_INVALPARAM;
        // Steps by the caller's cbmxctrl, not by the size of MIXERCONTROL, as a caller may use
        // larger entries: with 160-byte entries the second control goes to offset 160.
        for (size_t i = 0; i < ids.size(); ++i)
            FillControl(*device, ids[i],
                        *reinterpret_cast<MIXERCONTROL*>(reinterpret_cast<BYTE*>(pmxlc->pamxctrl) + i * pmxlc->cbmxctrl));
        return MMSYSERR_NOERROR;
    case MIXER_GETLINECONTROLSF_ONEBYID: {
        const DWORD id = pmxlc->dwControlID;
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            return MIXERR_INVALCONTROL;
        // A lookup by control id ignores the line id passed in and hands back the line that owns
        // the control.
        pmxlc->dwLineID = kSpeakersLineId;
        FillControl(*device, id, *pmxlc->pamxctrl);
        return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINECONTROLSF_ONEBYTYPE: {
        if (device->LineName().empty() || pmxlc->dwLineID != kSpeakersLineId)
            return MIXERR_INVALLINE;
        const DWORD id = controlOfType(pmxlc->dwControlType);
        if (!id || std::find(ids.begin(), ids.end(), id) == ids.end())
            return MIXERR_INVALCONTROL;
        FillControl(*device, id, *pmxlc->pamxctrl);
        return MMSYSERR_NOERROR;
    }
    default:
        return MMSYSERR_INVALFLAG;
    }
}

namespace {

// The device of a control-details call once the block, the flags, the control and the channel
// count pass.
MMRESULT DetailsDevice(HMIXEROBJ hmxobj, LPMIXERCONTROLDETAILS pmxcd, DWORD fdwDetails, DWORD queryMask, DWORD query,
                       std::shared_ptr<KobuMixerDevice>& device)
{
    // Each channel entry has to hold one 4-byte value, as both callers copy a DWORD per channel.
    if (!pmxcd || pmxcd->cbStruct < 24 || !pmxcd->paDetails || pmxcd->cChannels == 0 || pmxcd->cbDetails < 4)
        return MMSYSERR_INVALPARAM;
    if ((fdwDetails & queryMask) != query)
        return MMSYSERR_NOTSUPPORTED;
    if (const MMRESULT r = Resolve(hmxobj, fdwDetails, device))
        return r;
    const std::vector<DWORD> ids = ControlsOf(*device);
    if (std::find(ids.begin(), ids.end(), pmxcd->dwControlID) == ids.end())
        return MIXERR_INVALCONTROL;
    if (pmxcd->cChannels != 1 && pmxcd->cChannels != device->Channels())
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

} // namespace

MMRESULT mixerGetControlDetails(HMIXEROBJ hmxobj, LPMIXERCONTROLDETAILS pmxcd, DWORD fdwDetails)
{
    std::shared_ptr<KobuMixerDevice> device;
    if (const MMRESULT r = DetailsDevice(hmxobj, pmxcd, fdwDetails, MIXER_GETCONTROLDETAILSF_QUERYMASK,
                                         MIXER_GETCONTROLDETAILSF_VALUE, device))
        return r;
    DWORD value;
    if (pmxcd->dwControlID == kVolumeControlId) {
        if (!device->GetVolume(value))
            return MMSYSERR_ERROR;
    } else {
        bool muted;
        if (!device->GetMute(muted))
            return MMSYSERR_ERROR;
        value = muted ? 1 : 0;
    }
    // Every channel receives the same value, since devices report a single level. Entries are
    // cbDetails apart and are copied with memcpy, so the caller's buffer needs no particular
    // alignment.
    for (DWORD c = 0; c < pmxcd->cChannels; ++c)
        std::memcpy(static_cast<BYTE*>(pmxcd->paDetails) + c * pmxcd->cbDetails, &value, sizeof value);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerSetControlDetails(HMIXEROBJ hmxobj, LPMIXERCONTROLDETAILS pmxcd, DWORD fdwDetails)
{
    std::shared_ptr<KobuMixerDevice> device;
    if (const MMRESULT r = DetailsDevice(hmxobj, pmxcd, fdwDetails, MIXER_SETCONTROLDETAILSF_QUERYMASK,
                                         MIXER_SETCONTROLDETAILSF_VALUE, device))
        return r;
    // One value for every channel: the loudest one given.
    DWORD value = 0;
    // Left 20000 and right 40000 set both to 40000, so a balance is not kept. For mute, one
    // nonzero entry mutes the whole line.
    for (DWORD c = 0; c < pmxcd->cChannels; ++c) {
        DWORD v;
        std::memcpy(&v, static_cast<const BYTE*>(pmxcd->paDetails) + c * pmxcd->cbDetails, sizeof v);
        value = std::max(value, v);
    }
    bool ok;
    if (pmxcd->dwControlID == kVolumeControlId) {
        // A volume out of range is refused here rather than cut down to the maximum.
        if (value > 65535)
            return MIXERR_INVALVALUE;
        ok = device->SetVolume(value);
    } else {
        ok = device->SetMute(value != 0);
    }
    if (!ok)
        return MMSYSERR_ERROR;
    // The platform tells every open handle of the device, the caller's too (the lock keeps them
    // from being closed meanwhile).
    std::lock_guard<std::mutex> g(g_lock);
    // Matches device objects, not cards. A test device is shared, so each windowed handle on it is
    // told here. For a real card only the handle used in the call can match; others learn of the
    // change through their own watchers.
    for (OpenMixer* m : g_open)
        if (m->device == device && m->window)
            Changed(m);
    return MMSYSERR_NOERROR;
}

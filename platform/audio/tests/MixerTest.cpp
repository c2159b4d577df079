/*
 * Runs the mixer calls against a sound card held in memory, so that volume, mute and change
 * reports can be checked without hardware. A test puts its devices in place, opens mixer 0 and
 * goes from a component type to a line, from the line to control ids and from an id to a value, as
 * far as its case needs. It then reads the fake's own fields to see what reached the card, or
 * changes them as another program would and looks for the window message. The first test puts no
 * device in place and works with the machine as it is.
 */
#include "audio/MixerDevice.h"
#include "audio/MmSystem.h"
#include "win32/Messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace {

// The tests read and set its fields directly, past the mixer calls. Built with false it stands for
// a card with no playback element: the line name is empty, and volume and mute are both denied.
class FakeDevice : public KobuMixerDevice {
public:
    explicit FakeDevice(bool speakers = true) : m_speakers(speakers) {}
    std::string Name() override { return "Fake card"; }
    std::string LineName() override { return m_speakers ? "Master" : ""; }
    DWORD Channels() override { return 2; }
    bool HasVolume() override { return m_speakers; }
    bool HasMute() override { return m_speakers && m_hasMute; }
    // The value is filled in even without speakers; only the result tells whether it counts.
    bool GetVolume(DWORD& v) override
    {
        v = volume;
        return m_speakers;
    }
    bool SetVolume(DWORD v) override
    {
        volume = v;
        return true;
    }
    bool GetMute(bool& m) override
    {
        m = muted;
        return HasMute();
    }
    bool SetMute(bool m) override
    {
        muted = m;
        return true;
    }
    // An empty function simply replaces the old one, which ends the reports. The lock is there
    // because ChangeOutside() may copy the function on another thread at the same time.
    void Watch(std::function<void()> changed) override
    {
        std::lock_guard<std::mutex> g(lock);
        watcher = std::move(changed);
    }
    // A change made by another program.
    void ChangeOutside(DWORD v)
    {
        volume = v;
        // The function is copied under the lock and called after it is released. A watcher that
        // called Watch() from inside the call would otherwise lock the same mutex twice and hang.
        std::function<void()> w;
        {
            std::lock_guard<std::mutex> g(lock);
            w = watcher;
        }
        if (w)
            w();
    }

    DWORD volume = 30000;
    bool muted = false;
    bool m_speakers;
    // Counts only together with m_speakers, see HasMute().
    bool m_hasMute = true;
    std::mutex lock;
    std::function<void()> watcher;
};

// Does nothing of its own, because the test takes its messages from the queue with PeekMessage and
// does not dispatch them.
LRESULT SinkProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

class MixerTest : public testing::Test {
protected:
    // Runs even when an ASSERT has left the test early, so a fake card does not leak into the next
    // test.
    void TearDown() override { KobuSetMixerDevicesForTesting(std::nullopt); }
};

MIXERLINE SpeakersQuery()
{
    MIXERLINE line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    return line;
}

} // namespace

TEST_F(MixerTest, WithoutSoundCardEveryCallFailsAsThePlatformDoes)
{
    // A real card would break the expectation of zero devices below. Without the ALSA file the
    // count is not asked here, and the test goes on.
    if (std::filesystem::exists("/proc/asound/cards") && mixerGetNumDevs() > 0)
        GTEST_SKIP() << "this machine has a sound card";
    EXPECT_EQ(mixerGetNumDevs(), 0u);
    // Starts as a non-null value, so that the check after mixerOpen proves that a failed open
    // clears the handle.
    HMIXER mixer = reinterpret_cast<HMIXER>(1);
    EXPECT_EQ(mixerOpen(&mixer, 0, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
    EXPECT_EQ(mixer, nullptr);
    MIXERCAPS caps{};
    EXPECT_EQ(mixerGetDevCaps(0, &caps, sizeof caps), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
    MIXERLINE line = SpeakersQuery();
    EXPECT_EQ(mixerGetLineInfo(reinterpret_cast<HMIXEROBJ>(0), &line, MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_COMPONENTTYPE),
              static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
    // The same query fails differently by kind of object: device number 0 above is a bad device
    // id, while the null mixer here is a bad handle.
    EXPECT_EQ(mixerGetLineInfo(reinterpret_cast<HMIXEROBJ>(mixer), &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE),
              static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
    MIXERCONTROLDETAILS_UNSIGNED value{};
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = 1;
    details.cChannels = 1;
    details.cbDetails = sizeof value;
    details.paDetails = &value;
    // The details are filled in completely, which leaves the null handle as the reason for the
    // refusal.
    EXPECT_EQ(mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(mixer), &details, MIXER_OBJECTF_HMIXER),
              static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
    EXPECT_EQ(mixerClose(mixer), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
}

TEST_F(MixerTest, FindsSpeakersVolumeAndMuteAndChangesThem)
{
    auto device = std::make_shared<FakeDevice>();
    KobuSetMixerDevicesForTesting(std::vector<std::shared_ptr<KobuMixerDevice>>{device});
    ASSERT_EQ(mixerGetNumDevs(), 1u);
    HMIXER mixer = nullptr;
    ASSERT_EQ(mixerOpen(&mixer, 0, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    const auto obj = reinterpret_cast<HMIXEROBJ>(mixer);

    MIXERLINE line = SpeakersQuery();
    ASSERT_EQ(mixerGetLineInfo(obj, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE), 0u);
    // Volume and mute are the two controls; the two channels come from FakeDevice::Channels().
    EXPECT_EQ(line.cControls, 2u);
    EXPECT_EQ(line.cChannels, 2u);

    MIXERCONTROL control{};
    MIXERLINECONTROLS controls{};
    controls.cbStruct = sizeof controls;
    controls.dwLineID = line.dwLineID;
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    // There is room for one control, and both queries write into the same one. The volume id
    // therefore has to be saved before the mute query overwrites it.
    controls.cControls = 1;
    controls.cbmxctrl = sizeof control;
    controls.pamxctrl = &control;
    ASSERT_EQ(mixerGetLineControls(obj, &controls, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE), 0u);
    EXPECT_EQ(control.dwControlType, MIXERCONTROL_CONTROLTYPE_VOLUME);
    EXPECT_EQ(control.Bounds.dwMinimum, 0u);
    EXPECT_EQ(control.Bounds.dwMaximum, 65535u);
    const DWORD volumeId = control.dwControlID;
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
    ASSERT_EQ(mixerGetLineControls(obj, &controls, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE), 0u);
    const DWORD muteId = control.dwControlID;
    EXPECT_NE(volumeId, muteId);

    MIXERCONTROLDETAILS_UNSIGNED value{};
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = volumeId;
    // One channel for a line of two means a single value for the whole line.
    details.cChannels = 1;
    details.cbDetails = sizeof value;
    details.paDetails = &value;
    ASSERT_EQ(mixerGetControlDetails(obj, &details, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE), 0u);
    EXPECT_EQ(value.dwValue, 30000u);
    value.dwValue = 1234;
    ASSERT_EQ(mixerSetControlDetails(obj, &details, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE), 0u);
    EXPECT_EQ(device->volume, 1234u);
    // 70000 lies above the reported maximum of 65535 and is refused, not cut down to it.
    value.dwValue = 70000;
    EXPECT_EQ(mixerSetControlDetails(obj, &details, MIXER_OBJECTF_HMIXER), static_cast<MMRESULT>(MIXERR_INVALVALUE));

    MIXERCONTROLDETAILS_BOOLEAN mute{1};
    // Only the id and the buffer change. cbDetails can stay, as both value structures hold one
    // 32-bit number.
    details.dwControlID = muteId;
    details.paDetails = &mute;
    ASSERT_EQ(mixerSetControlDetails(obj, &details, MIXER_OBJECTF_HMIXER), 0u);
    EXPECT_TRUE(device->muted);
    details.dwControlID = 99;
    EXPECT_EQ(mixerGetControlDetails(obj, &details, MIXER_OBJECTF_HMIXER), static_cast<MMRESULT>(MIXERR_INVALCONTROL));
    EXPECT_EQ(mixerClose(mixer), 0u);
}

TEST_F(MixerTest, CardWithoutPlaybackElementHasNoSpeakersLine)
{
    // The card itself still counts as a device, so opening works and only the search for the line
    // fails.
    KobuSetMixerDevicesForTesting(std::vector<std::shared_ptr<KobuMixerDevice>>{std::make_shared<FakeDevice>(false)});
    HMIXER mixer = nullptr;
    ASSERT_EQ(mixerOpen(&mixer, 0, 0, 0, CALLBACK_NULL), 0u);
    MIXERLINE line = SpeakersQuery();
    EXPECT_EQ(mixerGetLineInfo(reinterpret_cast<HMIXEROBJ>(mixer), &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE),
              static_cast<MMRESULT>(MIXERR_INVALLINE));
    mixerClose(mixer);
}

TEST_F(MixerTest, ChangesReachTheCallbackWindow)
{
    auto device = std::make_shared<FakeDevice>();
    KobuSetMixerDevicesForTesting(std::vector<std::shared_ptr<KobuMixerDevice>>{device});
    WNDCLASS wc{};
    wc.lpfnWndProc = SinkProc;
    wc.lpszClassName = "KobuMixerTestSink";
    RegisterClass(&wc);
    // A message-only window is enough: it has a queue to post to but does not show on the screen.
    HWND sink = CreateWindowEx(0, "KobuMixerTestSink", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(sink, nullptr);
    HMIXER mixer = nullptr;
    ASSERT_EQ(mixerOpen(&mixer, 0, reinterpret_cast<DWORD_PTR>(sink), 0, CALLBACK_WINDOW), 0u);
    device->ChangeOutside(555);
    MSG msg;
    // PeekMessage does not wait, so the message must be in the queue by the time ChangeOutside()
    // returns.
    ASSERT_TRUE(PeekMessage(&msg, sink, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(MM_MIXM_CONTROL_CHANGE));
    EXPECT_EQ(msg.wParam, reinterpret_cast<WPARAM>(mixer));
    // The fake calls its watcher this time too, so it is the mixer that must compare 555 with the
    // value it last saw.
    device->ChangeOutside(555); // no change, no message
    EXPECT_FALSE(PeekMessage(&msg, sink, 0, 0, PM_REMOVE));
    mixerClose(mixer);
    DestroyWindow(sink);
    EXPECT_EQ(mixerOpen(&mixer, 0, 0, 0, CALLBACK_FUNCTION), static_cast<MMRESULT>(MMSYSERR_INVALFLAG));
}

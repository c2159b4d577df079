// CKOBUDlg: the speakers' volume and mute through the mixer of the first sound card that has a
// speakers line. Changes made elsewhere arrive as MM_MIXM_CONTROL_CHANGE.

#include "app/KOBUDlg.h"

#include "capture/CaptureDialog.h"

namespace {

// The speakers destination line of an open mixer.
bool SpeakersLine(HMIXER mixer, MIXERLINE& line)
{
    line = MIXERLINE{};
    // The mixer functions check cbStruct to know which layout they are given, so it is set after
    // the line is zeroed and before the call.
    line.cbStruct = sizeof line;
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    return mixerGetLineInfo(reinterpret_cast<HMIXEROBJ>(mixer), &line,
                            MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) == MMSYSERR_NOERROR;
}

// Works in two steps: the speakers line gives the line ID, then that line is asked for a single
// control of the given type. Returns false with no mixer open, without a speakers line, or when
// the line has no such control.
bool FindControl(HMIXER mixer, DWORD type, MIXERCONTROL& control)
{
    MIXERLINE line;
    if (!mixer || !SpeakersLine(mixer, line))
        return false;
    control = MIXERCONTROL{};
    control.cbStruct = sizeof control;
    MIXERLINECONTROLS controls{};
    controls.cbStruct = sizeof controls;
    controls.dwLineID = line.dwLineID;
    controls.dwControlType = type;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof control;
    // The result is written straight into the caller's structure, so cbmxctrl has to match its
    // size.
    controls.pamxctrl = &control;
    return mixerGetLineControls(reinterpret_cast<HMIXEROBJ>(mixer), &controls,
                                MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) == MMSYSERR_NOERROR;
}

// One channel, one 4-byte value.
bool ControlValue(HMIXER mixer, DWORD controlId, DWORD& value, bool write)
{
    // With no mixer open the read and write helpers fail here and leave value as it was.
    if (!mixer)
        return false;
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = controlId;
    // With one channel given, a write sets all channels of the control to the same value.
    details.cChannels = 1;
    details.cbDetails = sizeof(DWORD);
    details.paDetails = &value;
    const auto object = reinterpret_cast<HMIXEROBJ>(mixer);
    // The get and set value flags are both zero in the Windows headers, so one set of flags serves
    // both calls.
    const DWORD flags = MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE;
    return (write ? mixerSetControlDetails(object, &details, flags) : mixerGetControlDetails(object, &details, flags)) ==
           MMSYSERR_NOERROR;
}

} // namespace

// Tries the devices in order and keeps the first that opens and has a speakers line. On false no
// mixer is held and both control IDs are zero.
bool CKOBUDlg::OpenMixer()
{
    CloseMixer();
    // Control IDs belong to one mixer, so the old ones are dropped here; FindVolumeControl and
    // FindMuteControl must run again after each open.
    m_dwVolumeControl = 0;
    m_dwMuteControl = 0;
    const UINT count = mixerGetNumDevs();
    for (UINT id = 0; id < count; ++id) {
        HMIXER mixer = nullptr;
        if (mixerOpen(&mixer, id, reinterpret_cast<DWORD_PTR>(m_hWnd), 0, CALLBACK_WINDOW | MIXER_OBJECTF_MIXER) !=
            MMSYSERR_NOERROR)
            continue;
        MIXERCAPS caps{};
        MIXERLINE line;
        if (mixerGetDevCaps(reinterpret_cast<UINT_PTR>(mixer), &caps, sizeof caps) == MMSYSERR_NOERROR &&
            SpeakersLine(mixer, line)) {
            m_hMixer = mixer;
            return true;
        }
        mixerClose(mixer);
    }
    return false;
}

void CKOBUDlg::CloseMixer()
{
    if (m_hMixer) {
        mixerClose(m_hMixer);
        m_hMixer = nullptr;
    }
}

// Remembers the control ID that GetMixerVolume and SetMixerVolume use, so it has to succeed before
// they do. minimum and maximum are written only on success.
bool CKOBUDlg::FindVolumeControl(LONG& minimum, LONG& maximum)
{
    MIXERCONTROL control;
    if (!FindControl(m_hMixer, MIXERCONTROL_CONTROLTYPE_VOLUME, control))
        return false;
    m_dwVolumeControl = control.dwControlID;
    minimum = control.Bounds.lMinimum;
    maximum = control.Bounds.lMaximum;
    return true;
}

bool CKOBUDlg::FindMuteControl()
{
    MIXERCONTROL control;
    if (!FindControl(m_hMixer, MIXERCONTROL_CONTROLTYPE_MUTE, control))
        return false;
    m_dwMuteControl = control.dwControlID;
    return true;
}

bool CKOBUDlg::GetMixerVolume(DWORD& value) { return ControlValue(m_hMixer, m_dwVolumeControl, value, false); }

bool CKOBUDlg::SetMixerVolume(DWORD value) { return ControlValue(m_hMixer, m_dwVolumeControl, value, true); }

bool CKOBUDlg::GetMixerMute(DWORD& value) { return ControlValue(m_hMixer, m_dwMuteControl, value, false); }

bool CKOBUDlg::SetMixerMute(DWORD value) { return ControlValue(m_hMixer, m_dwMuteControl, value, true); }

void CKOBUDlg::OnMute()
{
    if (!m_hMixer)
        return;
    m_bMuted = !m_bMuted;
    SetMixerMute(static_cast<DWORD>(m_bMuted));
    m_btnMute.SetLit(m_bMuted);
    if (m_pCaptureDlg)
        m_pCaptureDlg->SetMute(m_bMuted);
}

// The volume or the mute state changed elsewhere: the controls follow (the capture window's mute
// button too).
LRESULT CKOBUDlg::OnMixerControlChange(WPARAM wParam, LPARAM lParam)
{
    // wParam carries the mixer handle and lParam the control ID, so a late message from a mixer
    // since closed or replaced is dropped.
    if (!m_hMixer || reinterpret_cast<HMIXER>(wParam) != m_hMixer)
        return 0;
    const auto control = static_cast<DWORD>(lParam);
    DWORD value = 0;
    if (control == m_dwVolumeControl && GetMixerVolume(value)) {
        m_sldVolume.SetPos(static_cast<int>(value));
    } else if (control == m_dwMuteControl && GetMixerMute(value)) {
        // The state is taken from the mixer and not toggled, so the notification that follows
        // OnMute's own write does not flip it back.
        m_bMuted = value != 0;
        m_btnMute.SetLit(m_bMuted);
        if (m_pCaptureDlg)
            m_pCaptureDlg->SetMute(m_bMuted);
    }
    return 0;
}

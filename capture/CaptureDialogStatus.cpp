// CCaptureDialog: the status fields kept up from timers, the engine's messages, device changes and
// the teardown of the capture object.

#include "capture/CaptureDialog.h"

#include "app/common/OptionValues.h"
#include "app/common/PumpPaintMessages.h"
#include "capture/DVCaptureSession.h"
#include "core/base/ValueHelpers.h"
#include "core/text/StatusText.h"
#include "platform/capture/CaptureDeviceList.h"

#include "dshow/base/ExtDevice.h"
#include "win32/MessageBox.h"

#include <cinttypes>
#include <cstdio>

namespace {

constexpr UINT_PTR kBufferTimer = 4;
constexpr UINT_PTR kNoFramesTimer = 5;
constexpr UINT_PTR kModeTimer = 6;
constexpr UINT_PTR kDiskTimer = 7;
constexpr UINT_PTR kTimecodeTimer = 8;
constexpr UINT_PTR kSuppressTimer = 9;

// What the log says of a removed device.
constexpr char kRemovedText[] = "Capture device has been removed";

// Compares with the text the control already holds, so a timer that finds the same value again
// leaves the control alone.
void SetIfChanged(CNoFlickerStatic& field, const std::string& text)
{
    if (text != field.m_strText.GetString())
        field.SetText(text.c_str());
}

} // namespace

void CCaptureDialog::StopObjectTimers()
{
    // kDiskTimer is left running on purpose of this list: free space can be read without a
    // session, while these timers report on one.
    for (UINT_PTR id : {kBufferTimer, kNoFramesTimer, kModeTimer, kTimecodeTimer, kSuppressTimer})
        KillTimer(id);
    // The timer that would clear this flag has just been killed. Left set, it would keep OnMode
    // from lighting the transport buttons for the next device.
    m_bSuppressTransport = false;
}

// Leaves Capture disabled as well, for the state without a session. CaptureFinished differs in
// that it enables Capture again while a session exists.
void CCaptureDialog::ResetCaptureButtons()
{
    m_btnSplitNow.EnableWindow(FALSE);
    m_btnPauseCapture.EnableWindow(FALSE);
    m_btnPauseCapture.SetWindowText("Pause");
    m_btnCapture.EnableWindow(FALSE);
    m_btnCapture.SetWindowText("Capture");
}

void CCaptureDialog::EnableSetUpControls(bool enable)
{
    for (CButton* b : {&m_btnOptions, &m_btnBrowse, &m_btnClose, &m_chkUseSplitter, &m_chkSlave})
        b->EnableWindow(enable);
    m_edtPath.EnableWindow(enable);
}

// Takes the dialog back to the state without a device. With finishFile set, the file being written
// is completed before the session goes; error is used only when logError is set.
void CCaptureDialog::TearDown(bool finishFile, HRESULT error, bool logError)
{
    StopObjectTimers();
    ResetCaptureButtons();
    EnableSetUpControls(true);
    EnableTransport(false);
    for (CNoFlickerStatic* field : {&m_stcTimecode, &m_stcDateTime, &m_stcMode, &m_stcSignal})
        field->SetText("");
    // These hold what was last shown. If they kept the old text while the fields are blank, the
    // same timecode or date arriving later would count as unchanged and not be drawn.
    m_strLastTimecode.clear();
    m_strLastDateTime.clear();
    PumpPaintMessages();
    // Moving the session into a local makes m_session null before the slow work starts, so a
    // handler that runs meanwhile sees no session and returns. The local keeps the object alive
    // for the finishing and logging below.
    if (std::unique_ptr<CDVCaptureSession> session = std::move(m_session)) {
        if (finishFile)
            session->FinishCurrentFile();
        if (logError) {
            session->LogError(error);
            session->LogCaptureEnd();
        }
        // The preview window's graph pointer has to be cleared before the session is destroyed, or
        // a repaint could use a graph that is gone.
        m_wndPreview.m_pGraph = nullptr;
        session.reset();
        m_wndPreview.Invalidate(TRUE);
    }
    m_bCapturing = false;
    m_bPaused = false;
    m_bVcr = false;
}

// Ends a capture but keeps the session, so the same device can capture again: Capture is enabled
// exactly when a session is there.
void CCaptureDialog::CaptureFinished()
{
    PumpPaintMessages();
    m_btnPauseCapture.EnableWindow(FALSE);
    m_btnPauseCapture.SetWindowText("Pause");
    m_btnSplitNow.EnableWindow(FALSE);
    m_btnCapture.SetWindowText("Capture");
    m_btnCapture.EnableWindow(m_session != nullptr);
    EnableSetUpControls(true);
    m_bCapturing = false;
    m_bPaused = false;
}

// Shared by the no-frames check and the disk check. It does not reset the buttons or m_bCapturing;
// CaptureFinished does that once the end of the capture is reported.
void CCaptureDialog::StopCaptureForLimit()
{
    if (!m_bCapturing || !m_session)
        return;
    m_session->StopCapture();
    KillTimer(kNoFramesTimer);
    if (m_bVcr)
        SendTransport(ED_MODE_STOP);
}

void CCaptureDialog::OnTimer(UINT_PTR nIDEvent)
{
    switch (nIDEvent) {
    case kBufferTimer: UpdateBuffer(); break;
    case kNoFramesTimer: CheckNoFrames(); break;
    case kModeTimer: UpdateModeAndSignal(); break;
    case kDiskTimer: UpdateDiskFree(); break;
    case kTimecodeTimer: UpdateTimecode(); break;
    case kSuppressTimer:
        // A window timer repeats until killed, so this makes it fire once. OnMode went on
        // recording m_nLastMode during the suppression, and the buttons now catch up with it.
        KillTimer(kSuppressTimer);
        m_bSuppressTransport = false;
        LightTransport(m_nLastMode);
        break;
    default: CDialog::OnTimer(nIDEvent); break;
    }
}

void CCaptureDialog::UpdateBuffer()
{
    if (m_session && m_session->Graph())
        m_barBuffer.SetPos(m_session->Graph()->QueueFill());
}

// Counts timer ticks in a row without a new frame and stops the capture at CapSNF. With CapSNF at
// 5, the fifth tick that finds the same frame count stops it, and one new frame in between starts
// the count again from zero.
void CCaptureDialog::CheckNoFrames()
{
    if (!m_session || !m_pOptions || m_pOptions->CapSTrig != 2 || !m_bCapturing)
        return;
    const int64_t received = m_session->Graph()->FramesReceived();
    if (received != m_nLastFramesReceived) {
        m_nLastFramesReceived = received;
        m_nNoFrameSeconds = 0;
        return;
    }
    if (++m_nNoFrameSeconds >= m_pOptions->CapSNF) {
        m_nNoFrameSeconds = 0;
        StopCaptureForLimit();
    }
}

// Polls the device for its type and its tape, and derives from both whether the transport buttons
// can be used.
void CCaptureDialog::UpdateModeAndSignal()
{
    if (!m_session)
        return;
    CDVCaptureGraph& graph = *m_session->Graph();
    long type = 0;
    const HRESULT typeResult = graph.GetDeviceType(&type);
    std::string mode;
    // A device without this interface gets an empty field rather than "Error", since nothing has
    // failed.
    if (typeResult == E_NOINTERFACE)
        mode.clear();
    else if (FAILED(typeResult))
        mode = "Error";
    else if (type == ED_DEVTYPE_VCR)
        mode = "VCR";
    else if (type == ED_DEVTYPE_CAMERA)
        mode = "Camera";
    else
        mode = "?";
    m_bVcr = SUCCEEDED(typeResult) && type == ED_DEVTYPE_VCR;
    SetIfChanged(m_stcMode, mode);

    int frameMs = 0, signal = 0;
    const HRESULT format = graph.GetTapeFormat(&frameMs, &signal);
    // A transport command is still being carried out, so the signal field and the buttons stay as
    // they are until a later tick.
    if (format == CDVCaptureGraph::kCommandRunning)
        return;
    std::string text;
    bool tape = false;
    if (format == E_NOINTERFACE)
        text.clear();
    else if (FAILED(format))
        text = "Error";
    else if (format == 1)
        text = "No tape";
    else {
        tape = true;
        // 2000 and 2001 are the values GetTapeFormat sets for 525/60 and 625/50 signals. Its
        // result 1, no tape, is a success code too and therefore has to be ruled out before this
        // branch.
        text = signal == 2000 ? "NTSC" : signal == 2001 ? "PAL" : "?";
    }
    SetIfChanged(m_stcSignal, text);
    if (!tape) {
        // Without a readable tape a VCR is not treated as one, which also keeps
        // StopCaptureForLimit and OnCaptureEnded from sending it a stop command.
        m_bVcr = false;
        EnableTransport(false);
        return;
    }
    if (m_bVcr) {
        EnableTransport(true);
        if (!m_bSuppressTransport)
            LightTransport(m_nLastMode);
    }
}

void CCaptureDialog::UpdateDiskFree()
{
    uint64_t mb = 0;
    const bool known = FreeMegabytes(&mb);
    // -1 stands for unknown, so that it differs from a full disk, which is 0, and a change between
    // the two is shown.
    const int64_t value = known ? int64_t(mb) : -1;
    if (value != m_nLastDiskFree) {
        m_nLastDiskFree = value;
        std::string text;
        if (!known) {
            text = "Unknown";
        } else if (mb == 0) {
            text = "Disk full";
        } else {
            char tail[64];
            // The estimate takes 187.5 MB a minute, which is 11250 MB an hour. 5000 MB gives 50000
            // / 1875 = 26 mins, rounded down; 22500 MB gives 2.0 hours.
            if (mb >= 11250)
                std::snprintf(tail, sizeof tail, "%.1f hours)", double(mb) / 11250.0);
            else
                std::snprintf(tail, sizeof tail, "%d mins)", int(mb * 10 / 1875));
            text = FormatUInt64Grouped(mb) + " MB (" + tail;
        }
        m_stcDiskFree.SetWindowText(text.c_str());
    }
    // Stands outside the change test, so the limit is checked on each tick even when the figure
    // has not moved. Unknown free space does not stop a capture.
    if (known && mb < kDiskReserveMb)
        StopCaptureForLimit();
}

void CCaptureDialog::UpdateTimecode()
{
    if (!m_session)
        return;
    std::string text;
    TIMECODE_SAMPLE sample{};
    char buffer[32];
    // The low byte holds the frame number in BCD, at most 0x29 at 30 frames a second. A larger
    // value such as 0xFF means no usable timecode, and the generated one is tried instead.
    if (SUCCEEDED(m_session->Graph()->GetTimecode(&sample)) && (sample.timecode.dwFrames & 0xFF) < 0x30) {
        const DWORD bcd = sample.timecode.dwFrames;
        const bool drop = sample.timecode.wFrameRate == ED_FORMAT_SMPTE_30DROP;
        // Printing BCD bytes as hex gives the decimal digits: 0x01234512 becomes 01:23:45:12. A
        // semicolon before the frames marks drop-frame timecode.
        std::snprintf(buffer, sizeof buffer, "%.2x:%.2x:%.2x%c%.2x", unsigned(bcd >> 24 & 0xFF),
                      unsigned(bcd >> 16 & 0xFF), unsigned(bcd >> 8 & 0xFF), drop ? ';' : ':', unsigned(bcd & 0xFF));
        text = buffer;
    } else {
        // Generated timecode comes as plain numbers, hence the decimal format here. If there is
        // none either, text stays empty and the field is blanked.
        int h = 0, m = 0, s = 0, f = 0;
        bool drop = false;
        if (m_session->Graph()->GetGeneratedTimecode(&h, &m, &s, &f, &drop)) {
            std::snprintf(buffer, sizeof buffer, "%.2d:%.2d:%.2d%c%.2d", h, m, s, drop ? ';' : ':', f);
            text = buffer;
        }
    }
    if (text != m_strLastTimecode) {
        m_strLastTimecode = text;
        m_stcTimecode.SetText(text.c_str());
    }
}

LRESULT CCaptureDialog::OnGraphNotify(WPARAM, LPARAM lParam)
{
    if (!m_session)
        return 0;
    bool removed = false, finished = false;
    const HRESULT hr = m_session->OnGraphNotify(lParam, &removed, &finished);
    if (removed) {
        // The text has to be set before TearDown, which logs the error and then destroys the
        // session.
        m_session->SetErrorText(kRemovedText);
        TearDown(lParam == 1, HRESULT_FROM_WIN32(1617), true);
        // The message box runs its own message loop, so OnDeviceChange can be called while it is
        // open. The flag makes that call return at once, and the device list is left to
        // SelectFirstDevice afterwards.
        m_bRemovalBoxShowing = true;
        MessageBox("Currently used Capture device has been removed.", "Device removed or unplugged", MB_ICONERROR);
        m_bRemovalBoxShowing = false;
        SelectFirstDevice();
        return 0;
    }
    if (FAILED(hr)) {
        // Copied now because TearDown destroys the session that holds the text. lParam 1 is the
        // value the capture graph registers for its own events; for those the current file is
        // finished first.
        const std::string text = m_session->GetErrorText();
        TearDown(lParam == 1, hr, true);
        ShowHResultError(m_hWnd, "Error while capturing", text.c_str(), hr);
        return 0;
    }
    if (finished && lParam == 2)
        CaptureFinished();
    return 0;
}

LRESULT CCaptureDialog::OnNewFile(WPARAM, LPARAM)
{
    // The message is posted, so the session may be gone by the time it arrives.
    if (m_session)
        m_session->StartNextFile();
    return 0;
}

LRESULT CCaptureDialog::OnCaptureEnded(WPARAM wParam, LPARAM)
{
    if (m_bCapturing) {
        // OnSample posts 1 when the duration limit ends the run, and EndRun posts 0. Only the
        // limit needs the tape stopped from here. CaptureFinished clears m_bCapturing, so a second
        // notice does nothing more to the buttons.
        if (wParam == 1 && m_bVcr)
            SendTransport(ED_MODE_STOP);
        CaptureFinished();
    }
    KillTimer(kNoFramesTimer);
    return 0;
}

LRESULT CCaptureDialog::OnDateTime(WPARAM wParam, LPARAM lParam)
{
    std::string text;
    // -1 in both parameters means that the frame carries no valid date; the field is then cleared.
    if (lParam != LPARAM(-1) && wParam != WPARAM(-1)) {
        const long year2 = long(lParam >> 16 & 0xFF), month = long(lParam >> 8 & 0xFF), day = long(lParam & 0xFF);
        const long hours = long(wParam >> 16 & 0xFF), minutes = long(wParam >> 8 & 0xFF), seconds = long(wParam & 0xFF);
        const long pivot = m_pOptions ? m_pOptions->CentThresh : 90;
        // Two-digit years below the pivot belong to the 2000s. With the default of 90, 23 becomes
        // 2023 and 95 becomes 1995.
        const long year = year2 + (year2 < pivot ? 2000 : 1900);
        const int order = m_pOptions ? m_pOptions->DateFormat : 1;
        char buffer[64];
        if (order == 2)
            std::snprintf(buffer, sizeof buffer, "%02ld/%02ld/%04ld", month, day, year);
        else if (order == 3)
            std::snprintf(buffer, sizeof buffer, "%04ld-%02ld-%02ld", year, month, day);
        else
            std::snprintf(buffer, sizeof buffer, "%02ld/%02ld/%04ld", day, month, year);
        text = buffer;
        std::snprintf(buffer, sizeof buffer, "  %02ld:%02ld:%02ld", hours, minutes, seconds);
        text += buffer;
    }
    if (text != m_strLastDateTime) {
        m_strLastDateTime = text;
        m_stcDateTime.SetText(text.c_str());
    }
    return 0;
}

LRESULT CCaptureDialog::OnDuration(WPARAM wParam, LPARAM lParam)
{
    // The 64-bit count arrives as two 32-bit halves, low half in wParam, so that it is whole in a
    // 32-bit build too.
    const int64_t seconds = int64_t(uint64_t(uint32_t(wParam)) | uint64_t(uint32_t(lParam)) << 32);
    char buffer[32];
    // 3725 seconds give 01:02:05. Hours are not wrapped at 24.
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", int(seconds / 3600), int(seconds / 60 % 60),
                  int(seconds % 60));
    m_stcDuration.SetText(buffer);
    return 0;
}

LRESULT CCaptureDialog::OnDropped(WPARAM wParam, LPARAM lParam)
{
    const uint64_t count = uint64_t(uint32_t(wParam)) | uint64_t(uint32_t(lParam)) << 32;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%" PRIu64, count);
    m_stcDropped.SetText(buffer);
    return 0;
}

LRESULT CCaptureDialog::OnMode(WPARAM, LPARAM lParam)
{
    const long mode = long(lParam);
    // The transport thread may post the same mode again and again when it polls. Keeping the
    // previous one lets the code below act on the change into record, not on each repeat.
    m_nPreviousMode = m_nLastMode;
    m_nLastMode = mode;
    if (!m_bSuppressTransport)
        LightTransport(mode);
    if (!m_session)
        return 0;
    if (m_pOptions && m_pOptions->CapSlaveCam) {
        if (mode == ED_MODE_RECORD && mode != m_nPreviousMode) {
            if (!m_bCapturing)
                OnCapture();
            else if (m_bPaused)
                OnPauseCapture();
        } else if (mode == ED_MODE_RECORD_FREEZE && m_bCapturing && !m_bPaused) {
            // While following the camera, record freeze pauses a running capture, and the next
            // change to record resumes it.
            OnPauseCapture();
        }
    } else if (m_bCapturing && mode != 0 && mode != ED_MODE_PLAY && mode != ED_MODE_RECORD &&
               mode != ED_MODE_RECORD_STROBE && mode != ED_MODE_RECORD_FREEZE) {
        // Without following, a deck that leaves play and the record modes, for instance by
        // stopping or winding, ends the capture. Mode 0 does not count as leaving.
        m_session->StopCapture();
        KillTimer(kNoFramesTimer);
    }
    return 0;
}

BOOL CCaptureDialog::OnDeviceChange(UINT nEventType, DWORD_PTR dwData)
{
    if (m_bRemovalBoxShowing)
        return TRUE;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(dwData);
    // The common header is checked first, because just this device type has the longer structure
    // read below.
    if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return TRUE;
    const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE*>(dwData);
    if (device->dbcc_classguid != AM_KSCATEGORY_CAPTURE)
        return TRUE;
    if (nEventType == DBT_DEVICEARRIVAL) {
        const int selected = m_cboDevice.GetCurSel();
        if (selected == CB_ERR || selected >= int(m_deviceIds.size())) {
            TearDown(false, S_OK, false);
            SelectFirstDevice();
            return TRUE;
        }
        // FindDevices rebuilds the list and positions may shift, so the selection is remembered by
        // device id and looked up again.
        const uint64_t id = m_deviceIds[size_t(selected)];
        FindDevices();
        for (size_t i = 0; i < m_deviceIds.size(); ++i)
            if (m_deviceIds[i] == id)
                m_cboDevice.SetCurSel(int(i));
    } else if (nEventType == DBT_DEVICEREMOVECOMPLETE && !m_session) {
        // With a session open the list is not touched here; removal of the device in use is
        // handled in OnGraphNotify.
        FindDevices();
    }
    return TRUE;
}

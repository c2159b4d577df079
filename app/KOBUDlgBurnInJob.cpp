// CKOBUDlg: a burn-in of an HDV, AVCHD, program-stream or MP4/MOV recording handed to the burn-in
// program: the job filled, the program started and walked through its hand-shakes, then followed
// by the progress timer; the end of the job is reported from its status block.

#include "app/KOBUDlg.h"

#include "app/BurnInJobTool.h"
#include "core/base/BurnInOutputTypes.h"
#include "core/base/FileHelpers.h"
#include "core/text/StatusText.h"
#include "core/videofile/BurnInAviPlaceholder.h"
#include "core/window/ProgressWnd.h"
#include "families/FamilyTable.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

// Runs a burn-in in a separate program through CBurnInJob and turns its outcome into a kept or
// deleted file and a message. StartBurnInJob keeps the job in a local pointer while the program
// starts, builds its graph and passes the metadata, duration and size checks; only then does the
// tool slot own it and the run begin. Afterwards FinishBurnInJob handles a reported completion and
// OnTaskFailed a failed task. Both find the output through m_szOutputPath, set at the start, and
// both empty the slot, so whichever comes second finds nothing to do.
constexpr int32_t kDecoderEvent = 0x8001;

BurnInJobDecoder DecoderOf(int32_t type)
{
    const FamilyDescription* family = FindFamily(type);
    return family ? BurnInJobDecoderOf(*family) : BurnInJobDecoder::None;
}

} // namespace

// The watchdog's text names the decoder the job needed; a job that chose it by its track names the
// track's codec.
ProgressToolRule CKOBUDlg::BurnInJobRule(int32_t type)
{
    constexpr auto end = ToolCancelEnd::DeleteOutput;
    // Jobs that pick the decoder by track, and types with no known family, share the default rule.
    switch (DecoderOf(type)) {
    case BurnInJobDecoder::Mpeg2: return {end, ToolWatchdog::JobMpeg2, 1, false, false, true};
    case BurnInJobDecoder::Avc: return {end, ToolWatchdog::JobAvc, 1, false, false, true};
    default: return {end, ToolWatchdog::JobCodec, 1, false, false, true};
    }
}

// Gives an empty string, not null, for families without such a text, so the result can be used as
// text directly.
const char* MetadataNotFoundText(int32_t type)
{
    const FamilyDescription* family = FindFamily(type);
    return family && family->metadataNotFound ? family->metadataNotFound : "";
}

// Expects an open file whose type has a family entry, since the entry is used without a null test.
// On false the slot is empty and any output begun has been removed; the user has been told why or
// has refused a question.
bool CKOBUDlg::StartBurnInJob(const std::string& output, uint32_t items, int64_t baseTime, const char* title,
                              const std::string& text)
{
    const int32_t type = m_nFileType;
    const FamilyDescription& family = *FindFamily(type);
    // Only families with a fixed decoder can be checked beforehand. Where the track decides, a
    // missing decoder comes to light when the graph fails to build.
    if (BurnInJobDecoderOf(family) == BurnInJobDecoder::Mpeg2 && !CheckMpeg2DecoderSelected(nullptr))
        return false;
    if (BurnInJobDecoderOf(family) == BurnInJobDecoder::Avc && !CheckAvcDecoderSelected(nullptr))
        return false;
    if (!CheckLogoFileNameSet(nullptr))
        return false;
    constexpr auto slot = ProgressToolSlot::BurnInJob;
    std::unique_ptr<CBurnInJob> owned(new (std::nothrow) CBurnInJob());
    if (!owned) {
        MessageBox("Failed to create filter graph (memory)", "Error!", MB_ICONHAND);
        return false;
    }
    // Stays valid when the pointer is later moved into the tool, because the job object itself
    // doesn't move.
    CBurnInJob& job = *owned;
    HRESULT hr = job.SetJobData(m_szFilePath.c_str(), m_nFileType, output.c_str(), static_cast<int32_t>(items),
                                m_options);
    if (FAILED(hr)) {
        ShowHResultError(m_hWnd, "Error setting graph data", job.GetErrorText().c_str(), hr);
        return false;
    }
    job.SetOwner(m_hWnd, WM_TASK_COMPLETE, WM_TASK_FAILED);
    // An end of -1 means up to the end of the file. For a movie track, In 40 with no Out gives
    // (40, 0, -1, -1), and no In with Out 250 gives (0, 0, 250, 0).
    if (MarksSet()) {
        // A movie track's marks are frame numbers; a stream's are group positions and frames.
        if (FileTypeCan(type, kCanMovieTrack))
            job.SetRange(std::max<int64_t>(m_nMarkIn, 0), 0, m_nMarkOut, m_nMarkOut >= 0 ? 0 : -1);
        else
            job.SetRange(m_markInGroup.position, m_markInGroup.frame,
                         m_nMarkOutSlider >= 0 ? m_markOutGroup.position : -1,
                         m_nMarkOutSlider >= 0 ? m_markOutGroup.frame : -1);
    }
    if (baseTime > 0)
        job.SetBaseTime(baseTime);
    m_szOutputPath = output;
    // Whatever stops the start from here removes the output the program may have begun.
    auto abandon = [&] {
        // The job is released before the deletion, so that it no longer holds the output. This
        // works only until PutTool takes the job; later failures must go through the slot.
        owned.reset();
        DeleteFileIfWritable(output.c_str());
    };
    {
        CWaitCursor wait;
        hr = job.Start();
        if (FAILED(hr)) {
            ShowHResultError(m_hWnd, "Error creating job", job.GetErrorText().c_str(), hr);
            abandon();
            return false;
        }
        hr = job.WaitGraphBuilt();
        if (FAILED(hr)) {
            BurnInJobResult result;
            // The status block belongs to the job, so the detail is copied out before abandon
            // destroys it. The exit text below is fetched before abandon for the same reason.
            const BurnInStatusBlock* status = job.StatusBlock();
            const int32_t missing = status ? status->buildFailureDetail : 0;
            // The most specific cause wins: a failed program with its own result, then a decoder
            // the track needs and doesn't have, then the general exit text.
            if (job.HasFailed() && job.GetResult(&result)) {
                abandon();
                ShowJobExitError(result);
            } else if (BurnInJobDecoderOf(family) == BurnInJobDecoder::OfTrack && missing > 0) {
                abandon();
                CheckMissingDecoder(missing);
            } else {
                std::string exitText;
                job.FormatExitError(&exitText);
                abandon();
                MessageBox(exitText.c_str(), "Error building filter graph", MB_ICONHAND);
            }
            return false;
        }
    }
    if (family.metadataNotFound) {
        int32_t code = 0;
        std::string sideFile;
        // Only code 1 stops the job; a failed query or another code lets it go on.
        if (SUCCEEDED(job.GetMetadataSource(&code, &sideFile)) && code == 1) {
            abandon();
            MessageBoxWithHelp(1005, nullptr, family.metadataNotFound, "Metadata not found for this file",
                               MB_ICONHAND);
            return false;
        }
    }
    int64_t duration = 0;
    hr = job.QueryDuration(&duration);
    if (!DurationUsable(hr, duration)) {
        abandon();
        return false;
    }
    // The size the job's output type resizes to, as the job carries it.
    const BurnInSizeWords& size = job.JobBlock()->*BurnInOutputTypeOf(m_options.BurnFType).confirmedSize;
    // Asked only when the job really resizes. The size is read from the job's own block, so the
    // question is about what will be written.
    if (size.resize && !CheckSdResize(job.GetFrameDuration(), size.width, size.height)) {
        abandon();
        return false;
    }

    // From here the slot owns the job and owned is empty, while the job reference above remains
    // usable until the slot is reset.
    PutTool(slot, std::make_unique<CBurnInJobTool>(std::move(owned)), BurnInJobRule(type));
    BeginToolProgress(uint64_t(duration), title, text);
    hr = job.Run();
    if (SUCCEEDED(hr))
        return true;
    // Stopped first, so that no timer tick looks at a job that is about to be destroyed.
    StopProgressTimer();
    BurnInJobResult result;
    const bool failed = job.HasFailed() && job.GetResult(&result);
    std::string exitText;
    if (!failed) {
        // The text is taken while the job still exists; the slot is emptied a few lines on, and
        // the message is shown only after that.
        job.FormatExitError(&exitText);
        job.RequestStop();
    }
    m_tools[int32_t(slot)].reset();
    DeleteFileIfWritable(output.c_str());
    DeleteProgressWindow();
    if (failed)
        ShowJobExitError(result);
    else
        MessageBox(("Failed to run graph\r\n\r\n" + exitText).c_str(), "Error running graph", MB_ICONHAND);
    return false;
}

void CKOBUDlg::ShowJobExitError(const BurnInJobResult& result)
{
    ShowTaskExitError(m_hWnd, result.crashCode, result.crashOffset, uint16_t(result.crashWords[0]),
                      uint16_t(result.crashWords[1]), uint16_t(result.crashWords[2]), uint16_t(result.crashWords[3]),
                      result.errorText.c_str(), result.state);
}

// False means there was no job in the slot; true means its end was dealt with here, whether it
// succeeded or not.
bool CKOBUDlg::FinishBurnInJob()
{
    if (auto& held = m_tools[int32_t(ProgressToolSlot::BurnInJob)]) {
        const int32_t type = held->fileType;
        CBurnInJob& job = static_cast<CBurnInJobTool*>(held.get())->Job();
        int32_t code = 0, param = 0;
        job.GetCompletion(&code, &param);
        if (code == EC_COMPLETE && m_pProgressWnd)
            m_pProgressWnd->SetPos(100);
        job.RequestStop();
        // Everything the reports need is copied before the job is freed. Without a status block
        // the defaults read as no lost frames, no corrupt data and no failure.
        const BurnInStatusBlock* status = job.StatusBlock();
        const int64_t lost = status ? status->framesLost : 0;
        const bool corrupt = status && status->corruptDataSeen != 0;
        const int32_t coding = status ? status->videoCodecFamily : 0;
        // A run that failed writes no end event; its HRESULT stays in the status block.
        const HRESULT failure = status ? HRESULT(status->hresult) : S_OK;
        const bool incompatible = job.IsDecoderIncompatible();
        int32_t aspectX = 0, aspectY = 0;
        bool interlaced = false;
        job.GetPlaceholderInfo(&aspectX, &aspectY, &interlaced);
        // Emptied before the message boxes, which dispatch messages while open: a second
        // notification then finds an empty slot. It also releases the job before its output is
        // deleted or completed.
        held.reset();
        StopProgressTimer();

        if (code == kDecoderEvent) {
            DeleteFileIfWritable(m_szOutputPath.c_str());
            DeleteProgressWindow();
            ShowDecoderEventError(m_hWnd, BurnInFailureText(type), kDecoderEvent, param);
            return true;
        }
        // The HRESULT is tested too, since a failed run may leave no end code. The error shown is
        // E_ABORT for a user abort, else the failed HRESULT, else the event's parameter.
        if (code == EC_ERRORABORT || code == EC_USERABORT || FAILED(failure)) {
            DeleteFileIfWritable(m_szOutputPath.c_str());
            DeleteProgressWindow();
            if (code == EC_ERRORABORT && incompatible)
                ShowIncompatibleDecoder(type, coding);
            else
                ShowHResultError(m_hWnd, "Error!", BurnInFailureText(type),
                                 code == EC_USERABORT ? E_ABORT : FAILED(failure) ? failure : HRESULT(param));
            return true;
        }
        // Done once the job is gone, on a successful output only, with the aspect and interlacing
        // read from the job earlier.
        FillBurnInAviPlaceholder(m_szOutputPath.c_str(), m_options.BurnFType, aspectX, aspectY, interlaced);
        DeleteProgressWindow();
        const FamilyDescription* family = FindFamily(type);
        // Corrupt data is mentioned only for families marked for it; for the others the flag is
        // ignored and just lost frames are reported.
        const std::string report =
            family && family->burnInTellsCorruptData
                ? BurnInReport(corrupt ? "\r\n\r\nWarning: One or more areas of spurious or corrupt data were "
                                         "encountered in the input file."
                                       : nullptr,
                               "\r\n\r\nWarning: %lld frames lost due to third party decoder delivering "
                               "out-of-sequence timestamps.",
                               lost)
                : BurnInReport(nullptr,
                               "\r\n\r\nWarning: %lld frames lost due to third-party decoder delivering "
                               "out-of-sequence timestamps.",
                               lost);
        MessageBox(report.c_str(), nullptr, MB_ICONINFORMATION);
        return true;
    }
    return false;
}

// Does nothing if the slot is already empty, so a late message after FinishBurnInJob is harmless.
LRESULT CKOBUDlg::OnTaskFailed(WPARAM, LPARAM)
{
    if (auto& held = m_tools[int32_t(ProgressToolSlot::BurnInJob)]) {
        StopProgressTimer();
        DeleteFileIfWritable(m_szOutputPath.c_str());
        DeleteProgressWindow();
        BurnInJobResult result;
        // Copied into a local before the slot is emptied, because the report is shown after the
        // job is gone.
        static_cast<CBurnInJobTool*>(held.get())->Job().GetResult(&result);
        held.reset();
        ShowJobExitError(result);
        return 0;
    }
    return 0;
}

// Names the decoder chosen in the options, not one reported by the job. A family with a fixed
// decoder ignores coding; otherwise 1, 2 and 3 select AVC, HEVC and MPEG-4, and other values,
// including the 0 of an absent status block, keep the MPEG-2 entry set at the top.
void CKOBUDlg::ShowIncompatibleDecoder(int32_t type, int32_t coding)
{
    const COptionValues& o = m_options;
    const char* kind = "MPEG-2";
    const CString* name = &o.Mpeg2Name;
    const GUID* clsid = &o.Mpeg2Guid;
    // The texts of a job that needs the MPEG-2 decoder name its "Decoder filter", the others a "Video
    // Decoder".
    const BurnInJobDecoder decoder = DecoderOf(type);
    const bool plain = decoder == BurnInJobDecoder::Mpeg2;
    if (decoder == BurnInJobDecoder::Avc) {
        kind = "AVC";
        name = &o.AvcVName;
        clsid = &o.AvcVGuid;
    } else if (!plain) {
        switch (coding) {
        case 1: kind = "AVC/H.264"; name = &o.AvcVName; clsid = &o.AvcVGuid; break;
        case 2: kind = "HEVC/H.265"; name = &o.HevcVName; clsid = &o.HevcVGuid; break;
        case 3: kind = "MPEG-4"; name = &o.Mpeg4VName; clsid = &o.Mpeg4VGuid; break;
        default: kind = "MPEG-2"; break;
        }
    }
    char guid[64] = {};
    // The registry form of a GUID has 38 characters, which with the terminator fits the limit of
    // 50.
    std::snprintf(guid, 50, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(clsid->Data1),
                  unsigned(clsid->Data2), unsigned(clsid->Data3), clsid->Data4[0], clsid->Data4[1], clsid->Data4[2],
                  clsid->Data4[3], clsid->Data4[4], clsid->Data4[5], clsid->Data4[6], clsid->Data4[7]);
    char text[512];
    // A very long decoder name is cut at the buffer's end, and the GUID after it may then be lost.
    std::snprintf(text, sizeof text,
                  "Third-party %s %s filter is not compatible with the burn-in tool:\r\n\r\nName:\t%s\r\nGUID:\t%s",
                  kind, plain ? "Decoder" : "Video Decoder", static_cast<const char*>(*name), guid);
    MessageBox(text, "Incompatible Video Decoder", MB_ICONHAND);
}

// Writes the picture properties into the finished file named by m_szOutputPath. If the file can't
// be opened it is left as it is, with no message.
void CKOBUDlg::FillOverlayPlaceholder(int32_t aspectX, int32_t aspectY, bool interlaced)
{
    CVideoFile output;
    if (!output.OpenForWriting(m_szOutputPath.c_str()))
        return;
    // Negative aspect values become 0 before the cast; -1 would otherwise turn into 4294967295.
    output.InsertVideoPropertiesChunk(uint32_t(std::max(aspectX, 0)), uint32_t(std::max(aspectY, 0)), interlaced);
    output.Close();
}

// Get Track: the recording's GPS track written beside it by the family's exporter, with progress,
// cancel and the error table, then shown on the map.

#include "propsmap/MapDialog.h"

#include "core/base/FileHelpers.h"
#include "core/text/Printf.h"
#include "core/text/StatusText.h"
#include "core/videofile/VideoFile.h"
#include "core/window/ProgressWnd.h"
#include "families/FamilyTable.h"
#include "propsmap/MapGpxFile.h"
#include "propsmap/MapWindowOwner.h"

#include <new>

namespace {

constexpr UINT kProgressMs = 200;

} // namespace

// Runs in stages: create the exporter, settle an existing file, open the recording, check its
// length, create the output, then start. Until the output exists a failure only has to drop the
// exporter; after that EndExport must clean up the window and the file as well.
void CMapDialog::OnGetTrack()
{
    if (!m_hasGps || m_singleLocation || m_trackLoaded || m_export)
        return;
    // A family without an exporter does nothing, and leaves an existing track file alone.
    std::unique_ptr<CMapTrackExport> exporter;
    try {
        exporter = CreateMapTrackExport(m_family);
    } catch (const std::bad_alloc&) {
        MessageBox("Failed to create exporter (memory)", "Error!", MB_OK | MB_ICONERROR);
        return;
    }
    if (!exporter)
        return;
    const std::string gpx = MapGpxPath(m_videoPath);
    if (FileExists(gpx.c_str())) {
        if (MessageBox("A GPX track file already exists        \n\nDo you wish to overwrite it ?", "File Exists",
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return;
        if (!DeleteFileIfWritable(gpx.c_str())) {
            ShowLastErrorBox(m_hWnd, "Unable to delete/overwrite file");
            return;
        }
    }
    m_export = std::move(exporter);
    // Without an owner the export runs on default settings.
    const MetaExportSettings settings = m_owner ? m_owner->TrackExportSettings(m_family) : MetaExportSettings{};
    if (!m_export->Open(m_videoPath.c_str(), settings)) {
        // The failure is copied out first, since FailureOfExport reads it from the exporter and
        // would return an empty one after the reset.
        const ExportFailure failure = FailureOfExport();
        m_export.reset();
        ReportExportError(Printf("Failed to open the input file:\r\n\r\n%s", m_videoPath.c_str()).c_str(), true,
                          failure);
        return;
    }
    m_progressTotal = m_export->ProgressTotal();
    // This check also keeps a zero divisor out of OnExportProgress.
    if (m_progressTotal <= 0) {
        MessageBox("Failed to get duration of file", "Error!", MB_OK | MB_ICONERROR);
        m_export.reset();
        return;
    }
    HANDLE output = CreateWriteFile(gpx.c_str());
    if (!output) {
        ShowLastErrorBox(m_hWnd, "Unable to create export file");
        m_export.reset();
        return;
    }
    // Set only now that the file has been created, because EndExport deletes whatever file this
    // names.
    m_gpxPath = gpx;
    m_progress = std::make_unique<CProgressWnd>(this, "Exporting");
    m_progress->BeginModal();
    m_progress->SetRange(0, 100);
    m_progress->SetText("Exporting GPS Track to GPX file ...\n%s",
                        m_export->NamesFileOnly() ? GetFileNamePart(gpx.c_str()) : gpx.c_str());
    StartTimer(kProgressTimer, kProgressMs, m_progressTimer, nullptr);
    // From here the exporter owns the output handle. A successful start ends later in OnExportDone
    // through the posted message, or in OnExportProgress when the user cancels.
    if (!m_export->Start(output, m_hWnd, WM_MAP_EXPORT_DONE)) {
        StopTimer(m_progressTimer);
        const ExportFailure failure = FailureOfExport();
        EndExport(true);
        if (FileTypeCan(m_family, kCanMovieTrack)) {
            ReportExportError("Failure while exporting", false, failure);
        } else {
            // The clean-up above may have changed the thread's last error, so the saved code is
            // put back before the box reads it.
            SetLastError(failure.system);
            ShowLastErrorBox(m_hWnd, "Failed to run export");
        }
    }
}

// Runs on each tick of the 200 ms timer. Cancelling is noticed only here, so it takes effect at
// the next tick and not at the click.
void CMapDialog::OnExportProgress()
{
    if (!m_export || !m_progress)
        return;
    if (m_progress->m_bCancelled) {
        // Stopped before the message box, whose own message loop would otherwise go on delivering
        // ticks.
        StopTimer(m_progressTimer);
        EndExport(true);
        MessageBox("Operation Cancelled", "Cancelled", MB_OK | MB_ICONERROR);
        return;
    }
    // Multiplying before dividing keeps the integer percentage: 50 of 200 gives 5000 / 200 = 25,
    // where 50 / 200 first would give 0.
    m_progress->SetPos(int(m_export->Progress() * 100 / m_progressTotal));
}

// A completion posted just before a cancel can arrive when the exporter is already gone; it is
// then ignored.
LRESULT CMapDialog::OnExportDone(WPARAM failed, LPARAM)
{
    if (!m_export)
        return 0;
    // The last tick may have left the bar short of the end.
    if (!failed && m_progress)
        m_progress->SetPos(100);
    StopTimer(m_progressTimer);
    if (failed) {
        // The failure is read before the exporter and the partial file go.
        const ExportFailure failure = FailureOfExport();
        EndExport(true);
        ReportExportError("Failure while exporting", false, failure);
        return 0;
    }
    // Ending the export closes the output, which must come before SendTrack: ReadMapGpxFile shares
    // the file for reading only and could not open it while the writer still held it. SendTrack
    // then sets m_trackLoaded, so Get Track has nothing more to do for this recording.
    EndExport(false);
    SendTrack();
    return 0;
}

// The one way out for an export that got as far as its output file, whether it finished, failed or
// was cancelled. Only a finished one keeps its file.
void CMapDialog::EndExport(bool deleteFile)
{
    // Deleting the exporter stops its walk and closes the output before the file goes.
    m_export.reset();
    if (m_progress) {
        m_progress->DestroyWindow();
        m_progress.reset();
    }
    if (deleteFile && !m_gpxPath.empty())
        DeleteFile(m_gpxPath.c_str());
}

// Returns the three codes by value so that they outlive the exporter. Without an exporter the
// result is kind 0, no system error and S_OK.
CMapDialog::ExportFailure CMapDialog::FailureOfExport() const
{
    return m_export ? ExportFailure{m_export->ErrorKind(), m_export->SystemError(), m_export->ErrorValue()}
                    : ExportFailure{};
}

// A failed HRESULT of a movie family wins over the error kind; everything else is chosen by kind.
// atOpen matters only for the parse and silent kinds: a parse error during the run reads "Failure
// while exporting - parse error" and then the reason, while at opening the reason follows the
// context directly.
void CMapDialog::ReportExportError(const char* context, bool atOpen, const ExportFailure& failure)
{
    // The MP4 reader's failures are HRESULTs, told as such.
    if (FileTypeCan(m_family, kCanMovieTrack) && FAILED(failure.value)) {
        ShowHResultError(m_hWnd, "Error!", context, failure.value);
        return;
    }
    switch (failure.kind) {
    case MapExportSystemError:
    case MapExportReadError:
    case MapExportWriteError:
        MessageBox((std::string(context) + "\n\n" + FailureReasonText(failure.system, failure.value)).c_str(), "Error!",
                   MB_OK | MB_ICONERROR);
        return;
    case MapExportOutOfMemory: MessageBox("Out of memory.", "Error!", MB_OK | MB_ICONERROR); return;
    case MapExportParseError:
        MessageBox((std::string(context) + (atOpen ? "\n\n" : " - parse error\n\n") + kReasonParseError).c_str(), "Error!",
                   MB_OK | MB_ICONERROR);
        return;
    // Told only at opening, with the bare context; during the run this kind shows no message.
    case MapExportSilent:
        if (atOpen)
            MessageBox(context, "Error!", MB_OK | MB_ICONERROR);
        return;
    default:
        MessageBox((std::string(context) + "\n\n" + FailureReasonText(failure.system, failure.value)).c_str(), "Error!",
                   MB_OK | MB_ICONERROR);
        return;
    }
}

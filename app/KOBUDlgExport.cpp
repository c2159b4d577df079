// CKOBUDlg: Tools > Export Metadata, Export Subtitles and Export GPS Track: the open recording's
// camera data written by its family's exporter into a CSV table, SRT subtitles or a GPX track, with
// the Export pages' settings, progress and Cancel; OnModifyComplete reports the end.

#include "app/KOBUDlg.h"

#include "app/common/ExportSettingsHandOver.h"
#include "app/MetaExportTool.h"
#include "families/FamilyTable.h"
#include "core/base/FileHelpers.h"
#include "core/text/StatusText.h"
#include "core/window/ProgressWnd.h"

#include <cstdio>

namespace {

constexpr char kExportFailure[] = "Failure while exporting";
constexpr char kExportParseFailure[] = "Failure while exporting - parse error";

// The MP4 reader's exporters tell an HRESULT before their error kind.
bool ReportsHResult(int32_t type) { return FileTypeCan(type, kCanMovieTrack); }

} // namespace

// Leaves *rule untouched and returns false when the type has no family, so a caller may read the
// rule only after a true result. Types with kCan720pTape get the byte-count rule, and the other
// known types share the graph tools' rule.
bool CKOBUDlg::ExportRuleOf(int32_t type, ProgressToolRule* rule)
{
    if (!FindFamily(type))
        return false;
    *rule = FileTypeCan(type, kCan720pTape) ? kByteCountExportRule : kGraphToolRule;
    return true;
}

void CKOBUDlg::OnExportMetadata() { ExportMetadata(MetaExportKind::Table); }
void CKOBUDlg::OnExportSubtitles() { ExportMetadata(MetaExportKind::Subtitles); }
void CKOBUDlg::OnExportGpsTrack()
{
    // A track of locations alone (only the MP4 reader finds one) is not exported.
    if (m_bHasGps && !m_bGpsLocationOnly)
        ExportMetadata(MetaExportKind::GpsTrack);
}

// Runs in two halves. This one asks for the output, opens the source, creates the file and starts
// the worker, then returns while the export goes on. The worker reports to this window with
// WM_MODIFY_COMPLETE, and EndExport takes the tool down again. The early returns all come before
// PutTool, so they leave the Export slot as it was.
void CKOBUDlg::ExportMetadata(MetaExportKind kind)
{
    ProgressToolRule rule;
    if (!ExportRuleOf(m_nFileType, &rule))
        return;
    std::string output = ToolOutputPath(kind == MetaExportKind::Table       ? ".csv"
                                        : kind == MetaExportKind::Subtitles ? ".srt"
                                                                            : ".gpx");
    if (!ChooseExportOutput(kind, output, GetFileNamePart(output.c_str())) || !CheckToolOutput(output))
        return;
    // Kept in a member because the local path is gone by the time the export ends, and EndExport
    // needs it to delete a failed output.
    m_szOutputPath2 = output;
    Pause();

    CWaitCursor wait;
    const MetaExportSettings settings = MetaExportSettingsFromOptions(m_options, kind, m_nFileType);
    std::unique_ptr<CMetaExportWorker> exporter = CreateMetaExporter(m_nFileType);
    // The cast limits the assignment to the settings base of the worker, so the worker's other
    // fields keep the values CreateMetaExporter gave them.
    static_cast<MetaExportSettings&>(*exporter) = settings;
    exporter->Open(m_szFilePath.c_str());
    // Open's outcome is read from the error kind. No output file has been created at this point,
    // so a return only has to let the exporter go.
    if (exporter->GetErrorKind() != ExportErrorNone) {
        HRESULT value = S_OK;
        DWORD systemError = 0;
        const int32_t errorKind = exporter->GetStatus(&value, &systemError);
        TellExportFailure(errorKind, value, systemError, ReportsHResult(m_nFileType));
        return;
    }
    // CREATE_ALWAYS empties an existing file, so this waits until the source has opened without
    // error: an unreadable recording does not cost the user an earlier export of the same name.
    // The share mode 0 keeps others from opening the file while the export writes it.
    HANDLE file = CreateFile(output.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ShowLastErrorBox(m_hWnd, "Unable to create output file");
        return;
    }
    exporter->outputFile = file;
    exporter->ownerWindow = m_hWnd;
    exporter->completionMessage = WM_MODIFY_COMPLETE;
    // A negative total is raised to 0 before the cast. Without that, -1 would become
    // 18446744073709551615 as an unsigned total.
    const uint64_t total = uint64_t(std::max<int64_t>(exporter->GetProgressTotal(), 0));
    auto tool = std::make_unique<CMetaExportTool>(std::move(exporter));
    // The unique_ptr has been moved into the tool, which in turn moves into the slot, so this
    // reference is how the worker is reached for Start. It holds only as long as the slot keeps
    // the tool.
    CMetaExportWorker& started = tool->Exporter();
    PutTool(ProgressToolSlot::Export, std::move(tool), rule);

    m_nProgressTotal = total;
    m_pProgressWnd = new CProgressWnd(this, "Exporting");
    m_pProgressWnd->BeginModal();
    m_pProgressWnd->SetRange(0, 100);
    m_pProgressWnd->SetText("Exporting metadata ...\n%s", GetFileNamePart(output.c_str()));
    StartProgressTimer();
    // A worker that did not start is ended here directly instead of through the completion
    // message: timer first, then the window, then the failure path of EndExport.
    if (!started.Start()) {
        StopProgressTimer();
        DeleteProgressWindow();
        EndExport(true);
    }
}

// On failure the slot must still hold the export tool, since it is dereferenced without a test.
void CKOBUDlg::EndExport(bool failed)
{
    // The tool is moved out first, so the slot is already empty while the message boxes below run
    // their own message loops.
    std::unique_ptr<CProgressTool> tool = std::move(m_tools[int32_t(ProgressToolSlot::Export)]);
    if (!failed) {
        // The exporter goes before the message, so the user is not told of completion while it
        // still exists.
        tool.reset();
        MessageBox("Export complete.", nullptr, MB_ICONINFORMATION);
        return;
    }
    // The failure is read before the exporter goes; the output only after, once it is closed.
    auto& exporter = static_cast<CMetaExportTool&>(*tool).Exporter();
    struct Failure {
        HRESULT value = S_OK;
        DWORD systemError = 0;
        int32_t kind = 0;
    } failure;
    failure.kind = exporter.GetStatus(&failure.value, &failure.systemError);
    // Taken from the tool, which carries the type it was started with, and therefore read before
    // the reset below.
    const bool reportsHResult = ReportsHResult(tool->fileType);
    tool.reset();
    DeleteFile(m_szOutputPath2.c_str());
    TellExportFailure(failure.kind, failure.value, failure.systemError, reportsHResult);
}

void CKOBUDlg::TellExportFailure(int32_t kind, HRESULT value, DWORD systemError, bool reportsHResult)
{
    // For the MP4 reader's exporters any value other than S_OK decides the message, even a success
    // code such as S_FALSE. With S_OK the error kind below decides.
    if (reportsHResult && value != S_OK) {
        ShowHResultError(m_hWnd, "Error!", kExportFailure, value);
        return;
    }
    switch (kind) {
    case ExportErrorOpen:
    case ExportErrorRead:
    case ExportErrorWrite:
        MessageBox((std::string(kExportFailure) + "\n\n" + FailureReasonText(systemError, value)).c_str(), "Error!",
                   MB_ICONERROR);
        return;
    case ExportErrorMemory: MessageBox("Out of memory.", "Error!", MB_ICONHAND); return;
    case ExportErrorFormat:
        MessageBox((std::string(kExportParseFailure) + "\n\n" + kReasonParseError).c_str(), "Error!", MB_ICONHAND);
        return;
    // This kind ends without a message; EndExport has already deleted the output.
    case 7: return;
    default:
        MessageBox((std::string(kExportFailure) + "\n\n" + FailureReasonText(systemError, value)).c_str(), "Error!",
                   MB_ICONHAND);
        return;
    }
}

// CKOBUDlg: Tools > Convert DV to (DV AVI type 1 or 2, raw DV) and the start of every tool graph:
// each command names and checks its output, builds the graph in its slot, shows the progress
// window, starts the progress timer and runs the graph; OnTaskComplete finishes it.

#include "app/KOBUDlg.h"

#include "app/DvGraphTool.h"
#include "core/base/FileHelpers.h"
#include "core/text/StatusText.h"
#include "core/window/ProgressWnd.h"
#include "dv/DVAVIConvertGraph.h"
#include "dv/DVToRawDVGraph.h"
#include "dv/RawDVToAVIGraph.h"

#include <cstdio>

namespace {

// The path without its extension (a dot after the last folder separator) and the suffix.
std::string OutputPathFor(const std::string& source, const char* suffix)
{
    // Both kinds of separator count, so a path with forward slashes is split correctly too.
    const size_t slash = source.find_last_of("\\/");
    const size_t dot = source.rfind('.');
    // The dot must come after the last separator: "C:\tapes\clip.avi" loses its extension and
    // gives "C:\tapes\clip-conv.avi", while "C:\tapes.2004\clip" is kept whole and gives
    // "C:\tapes.2004\clip-conv.avi".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? source.substr(0, dot) : source) + suffix;
}

} // namespace

std::string CKOBUDlg::ToolOutputPath(const char* suffix) const { return OutputPathFor(m_szFilePath, suffix); }

void CKOBUDlg::OnConvertToType1()
{
    // A file that is already type 1, or is not DV at all, falls through and nothing happens.
    if (m_nFileType == VideoFileDvAvi2)
        ConvertDvAviType(1);
    else if (m_nFileType == VideoFileRawDv)
        ConvertRawDvToAvi(1);
}

void CKOBUDlg::OnConvertToType2()
{
    if (m_nFileType == VideoFileDvAvi1)
        ConvertDvAviType(2);
    else if (m_nFileType == VideoFileRawDv)
        ConvertRawDvToAvi(2);
}

void CKOBUDlg::OnConvertToRawDv()
{
    if (m_nFileType == VideoFileDvAvi1 || m_nFileType == VideoFileDvAvi2)
        ConvertDvToRaw();
}

void CKOBUDlg::TellGraphFailure(ProgressToolSlot slot, const char* caption, HRESULT hr)
{
    // The error text is copied before the slot is emptied, since it comes from the tool.
    // Afterwards references into that tool's graph, such as convert in the callers, are dead.
    auto* tool = static_cast<CGraphTool*>(m_tools[int32_t(slot)].get());
    const std::string text = tool ? tool->ErrorText() : std::string();
    m_tools[int32_t(slot)].reset();
    ShowHResultError(m_hWnd, caption, text.c_str(), hr);
}

void CKOBUDlg::BeginToolProgress(uint64_t total, const char* title, const std::string& text)
{
    // The timer comes last, so its first tick finds the total set and the window in place.
    m_nProgressTotal = total;
    m_pProgressWnd = new CProgressWnd(this, title);
    m_pProgressWnd->BeginModal();
    m_pProgressWnd->SetRange(0, 100);
    m_pProgressWnd->SetText("%s", text.c_str());
    StartProgressTimer();
}

// Expects a built graph tool in the slot. On false the slot is empty and the user has been told,
// which leaves the caller only the output file to delete.
bool CKOBUDlg::StartToolGraph(ProgressToolSlot slot, uint64_t total, const char* title, const std::string& text)
{
    auto* tool = static_cast<CGraphTool*>(m_tools[int32_t(slot)].get());
    // With no total there is no percentage to show, so a zero length ends the attempt before a
    // window appears.
    if (total == 0) {
        m_tools[int32_t(slot)].reset();
        MessageBox("Failed to get duration of file", "Error!", MB_ICONHAND);
        return false;
    }
    BeginToolProgress(total, title, text);
    const HRESULT hr = tool->Run();
    if (FAILED(hr)) {
        // Timer and window were started before Run, so a failed start takes both down before the
        // error box opens.
        StopProgressTimer();
        DeleteProgressWindow();
        TellGraphFailure(slot, "Error!", hr);
        return false;
    }
    return true;
}

void CKOBUDlg::ConvertDvAviType(int32_t targetType)
{
    std::string output = ToolOutputPath("-conv.avi");
    if (!ChooseConvertAviOutput(output, GetFileNamePart(output.c_str()), targetType) || !CheckToolOutput(output))
        return;
    m_szOutputPath2 = output;
    Pause();
    // The camera chunks are read through m_file, which may not be open at this point.
    if (!m_file.GetFileHandle())
        m_file.Open(m_szFilePath.c_str(), false);
    int64_t chunksSize = 0;
    // Failing to collect the chunks does not stop the conversion; Build is simply given a size of
    // 0.
    if (!m_file.CollectMetadataChunks(&chunksSize))
        chunksSize = 0;

    auto graph = std::make_unique<CDVAVIConvertGraph>();
    CDVAVIConvertGraph& convert = *graph;
    convert.m_hNotifyWnd = m_hWnd;
    convert.m_uNotifyMsg = WM_TASK_COMPLETE;
    // Moving the graph into the tool does not move the object itself, so convert still refers to
    // it while the slot holds it. The finish step is set on the entry PutTool returns, before the
    // graph can run and complete.
    PutTool(ProgressToolSlot::Convert, std::make_unique<CDvGraphTool>(std::move(graph)), kGraphToolRule,
            "Failed while converting AVI file")
        .finish = ToolFinish::CopyCameraChunks;
    const HRESULT hr = convert.Build(m_szFilePath.c_str(), output.c_str(), targetType, chunksSize);
    if (FAILED(hr)) {
        TellGraphFailure(ProgressToolSlot::Convert, "Error Building Filter Graph", hr);
        // This comes after TellGraphFailure because that destroys the graph, which may still have
        // the output open.
        DeleteFileIfWritable(output.c_str());
        return;
    }
    char text[1024];
    std::snprintf(text, sizeof text, "Converting from AVI Type %d to AVI Type %d ...\n%s", int(m_nFileType),
                  int(targetType), GetFileNamePart(output.c_str()));
    // A negative duration is raised to 0 so that StartToolGraph rejects it; cast directly, -1
    // would become 18446744073709551615 and pass as a huge total.
    if (!StartToolGraph(ProgressToolSlot::Convert, uint64_t(std::max<LONGLONG>(convert.GetDuration(), 0)),
                        "Converting", text))
        DeleteFileIfWritable(output.c_str());
}

void CKOBUDlg::ConvertRawDvToAvi(int32_t targetType)
{
    std::string output = ToolOutputPath("-conv.avi");
    if (!ChooseConvertAviOutput(output, GetFileNamePart(output.c_str()), targetType) || !CheckToolOutput(output))
        return;
    m_szOutputPath2 = output;
    Pause();

    auto graph = std::make_unique<CRawDVToAVIGraph>();
    CRawDVToAVIGraph& convert = *graph;
    convert.m_hNotifyWnd = m_hWnd;
    convert.m_uNotifyMsg = WM_TASK_COMPLETE;
    // Same ownership as in ConvertDvAviType, but the finish step writes a timecode chunk, as raw
    // DV brings no AVI chunks to copy.
    PutTool(ProgressToolSlot::Convert, std::make_unique<CDvGraphTool>(std::move(graph)), kGraphToolRule,
            "Failed while converting Raw DV to AVI file")
        .finish = ToolFinish::WriteTimecodeChunk;
    const HRESULT hr = convert.Build(m_szFilePath.c_str(), output.c_str(), targetType);
    if (FAILED(hr)) {
        TellGraphFailure(ProgressToolSlot::Convert, "Error Building Filter Graph", hr);
        DeleteFileIfWritable(output.c_str());
        return;
    }
    char text[1024];
    std::snprintf(text, sizeof text, "Converting from Raw DV to AVI Type %d ...\n%s", int(targetType),
                  GetFileNamePart(output.c_str()));
    if (!StartToolGraph(ProgressToolSlot::Convert, uint64_t(std::max<LONGLONG>(convert.GetDuration(), 0)),
                        "Converting", text))
        DeleteFileIfWritable(output.c_str());
}

void CKOBUDlg::ConvertDvToRaw()
{
    std::string output = ToolOutputPath("-conv.dv");
    if (!ChooseConvertRawDvOutput(output, GetFileNamePart(output.c_str())) || !CheckToolOutput(output))
        return;
    m_szOutputPath2 = output;
    Pause();
    // CREATE_ALWAYS empties an existing file, so this must stay after CheckToolOutput. Share mode
    // 0 keeps other programs from opening the file while the handle is open.
    HANDLE file = CreateFile(output.c_str(), GENERIC_WRITE | GENERIC_READ, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ShowLastErrorBox(m_hWnd, "Unable to create output file");
        return;
    }

    auto graph = std::make_unique<CDVToRawDVGraph>();
    CDVToRawDVGraph& convert = *graph;
    convert.m_hNotifyWnd = m_hWnd;
    convert.m_uNotifyMsg = WM_TASK_COMPLETE;
    // The tool receives the same handle that Build gets below; held keeps access to it after the
    // tool has moved into the slot.
    auto tool = std::make_unique<CDvGraphTool>(std::move(graph), file);
    CDvGraphTool& held = *tool;
    PutTool(ProgressToolSlot::Convert, std::move(tool), kGraphToolRule, "Failed while converting AVI to Raw DV file");
    const HRESULT hr = convert.Build(m_szFilePath.c_str(), file, m_nFileType);
    if (FAILED(hr)) {
        // The handle was opened without sharing, so it must be closed before the file can be
        // deleted, and held is only valid until TellGraphFailure empties the slot.
        held.CloseOutput();
        DeleteFileIfWritable(output.c_str());
        TellGraphFailure(ProgressToolSlot::Convert, "Error Building Filter Graph", hr);
        return;
    }
    char text[1024];
    std::snprintf(text, sizeof text, "Converting from AVI Type %d to Raw DV ...\n%s", int(m_nFileType),
                  GetFileNamePart(output.c_str()));
    if (!StartToolGraph(ProgressToolSlot::Convert, uint64_t(std::max<LONGLONG>(convert.GetDuration(), 0)),
                        "Converting", text))
        DeleteFileIfWritable(output.c_str());
}

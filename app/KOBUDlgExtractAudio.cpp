// CKOBUDlg: Tools > Extract Audio... for DV: the audio of the open file, or of its marked range,
// written into a WAV file by the DV audio graph.

#include "app/KOBUDlg.h"

#include "app/DvGraphTool.h"
#include "core/base/FileHelpers.h"
#include "dv/DVAudioExtractGraph.h"

#include <algorithm>
#include <cstdio>

void CKOBUDlg::ExtractAudio()
{
    if (m_nFileFamily == FamilyDvAvi || m_nFileFamily == FamilyRawDv)
        ExtractDvAudio();
}

void CKOBUDlg::ExtractDvAudio()
{
    std::string output = ToolOutputPath(".wav");
    if (!ChooseWavOutput(output, GetFileNamePart(output.c_str())) || !CheckToolOutput(output))
        return;
    m_szOutputPath2 = output;
    Pause();

    auto graph = std::make_unique<CDVAudioExtractGraph>();
    CDVAudioExtractGraph& extract = *graph;
    extract.m_hNotifyWnd = m_hWnd;
    extract.m_uNotifyMsg = WM_TASK_COMPLETE;
    constexpr auto slot = ProgressToolSlot::DvAudio;
    m_tools[int32_t(slot)] = std::make_unique<CDvGraphTool>(std::move(graph));
    const HRESULT hr = extract.Build(m_szFilePath.c_str(), output.c_str(), m_nFileType == 3);
    if (FAILED(hr)) {
        const bool noAudio = extract.HasNoAudio();
        if (noAudio) {
            m_tools[int32_t(slot)].reset();
            MessageBox("The source file does not have an audio stream", "Error!", MB_ICONHAND);
        } else {
            TellGraphFailure(slot, "Error Building Filter Graph", hr);
        }
        DeleteFileIfWritable(output.c_str());
        return;
    }
    // The graph's range starts with the frame before the one it is given: it gets the frame after
    // the In mark, so that the sound starts exactly at the mark.
    if (extract.GetDuration() > 0 && (m_nMarkIn >= 0 || m_nMarkOut >= 0))
        extract.SetRange(std::max<int64_t>(m_nMarkIn, 0) + 1, m_nMarkOut >= 0 ? m_nMarkOut : -1);
    char text[1024];
    std::snprintf(text, sizeof text, "Extracting audio from AVI file ...\n%s", GetFileNamePart(output.c_str()));
    if (!StartToolGraph(slot, uint64_t(std::max<LONGLONG>(extract.GetDuration(), 0)), "Extracting", text))
        DeleteFileIfWritable(output.c_str());
}

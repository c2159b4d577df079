// CKOBUDlg: Tools > Extract Audio...: the sound of the open file, or of its marked range, written
// by the family's sound graph as a WAV, AC-3 or ADTS AAC file, by the sound's coding.

#include "app/KOBUDlg.h"

#include "app/DvGraphTool.h"
#include "app/Mp4SoundTool.h"
#include "app/SoundGraphTool.h"
#include "core/base/FileHelpers.h"
#include "core/camera/StreamProbe.h"
#include "core/mp4/Mp4RawReader.h"
#include "dv/DVAudioExtractGraph.h"
#include "families/FamilyTable.h"

#include <algorithm>
#include <cstdio>

namespace {

enum class SoundFile { None, Wav, Ac3, Aac };

// The coding of a transport or program stream's sound, probed on a handle of its own so that the
// open file's reading is not disturbed; false when no sound packet was found.
bool ProbeStreamSound(const std::string& path, bool programStream, int32_t* coding)
{
    HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool found = programStream ? ProbePsAudioCodec(file, coding) : ProbeTsAudioCodec(file, coding);
    CloseHandle(file);
    return found;
}

} // namespace

void CKOBUDlg::ExtractAudio()
{
    if (FileTypeCan(m_nFileType, kCanDvFrames | kCanExtractAudio))
        ExtractDvAudio();
    else if (FileTypeCan(m_nFileType, kCanExtractAudio))
        ExtractStreamAudio();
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
    constexpr auto slot = ProgressToolSlot::AudioExtract;
    PutTool(slot, std::make_unique<CDvGraphTool>(std::move(graph)));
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

void CKOBUDlg::ExtractStreamAudio()
{
    const int32_t type = m_nFileType;
    SoundFile kind = SoundFile::Wav;
    if (type == VideoFileAvchd || type == VideoFileMpeg2Ps) {
        int32_t coding = 0;
        if (!ProbeStreamSound(m_szFilePath, type == VideoFileMpeg2Ps, &coding)) {
            MessageBox("Failed to get audio type", "Error!", MB_ICONHAND);
            return;
        }
        if (coding == 3)
            kind = SoundFile::Ac3;
        else if (coding == 5 || (type == VideoFileMpeg2Ps && coding == 2))
            kind = SoundFile::Wav;
        else
            kind = SoundFile::None;
    } else if (type == VideoFileMp4) {
        Mpeg4DemuxNamespace::CMP4RawReader reader;
        const int32_t coding = SUCCEEDED(reader.OpenFile(m_szFilePath.c_str())) ? reader.GetAudioType() : 0;
        kind = coding == Mp4AudioAc3                                                        ? SoundFile::Ac3
               : coding == Mp4AudioAac                                                      ? SoundFile::Aac
               : coding == Mp4AudioPcmLittleEndian || coding == Mp4AudioPcmBigEndian ? SoundFile::Wav
                                                                                            : SoundFile::None;
    }
    if (kind == SoundFile::None) {
        // The tool writes the sound as stored or as PCM only; another coding would need a
        // conversion it does not make.
        MessageBox("The audio of this file is in a coding that Extract Audio cannot write.", "Extract Audio",
                   MB_ICONINFORMATION);
        return;
    }
    std::string output =
        ToolOutputPath(kind == SoundFile::Ac3 ? ".ac3" : kind == SoundFile::Aac ? ".aac" : ".wav");
    const std::string fileName = GetFileNamePart(output.c_str());
    const bool chosen = kind == SoundFile::Ac3   ? ChooseAc3Output(output, fileName)
                        : kind == SoundFile::Aac ? ChooseAacOutput(output, fileName)
                                                 : ChooseWavOutput(output, fileName);
    if (!chosen || !CheckToolOutput(output))
        return;
    m_szOutputPath2 = output;
    Pause();

    const bool started = type == VideoFileMp4 ? StartMp4Audio(output) : StartStreamAudio(output);
    if (!started)
        DeleteFileIfWritable(output.c_str());
}

namespace {

// Builds a stream family's sound graph in its slot; the total in the graph's units, or 0 with the
// user told and the slot emptied.
template <class Graph, class Build>
int64_t BuildSoundGraph(CKOBUDlg& dlg, ProgressToolSlot slot, Build build, int64_t inPosition,
                        int32_t inFrame, int64_t outPosition, int32_t outFrame, bool marked)
{
    auto graph = std::make_unique<Graph>();
    Graph& sound = *graph;
    sound.m_hNotifyWnd = dlg.m_hWnd;
    sound.m_uNotifyMsg = WM_TASK_COMPLETE;
    dlg.PutTool(slot, std::make_unique<CSoundGraphTool<Graph>>(std::move(graph)));
    const HRESULT hr = build(sound);
    if (FAILED(hr)) {
        dlg.TellGraphFailure(slot, "Error Building Filter Graph", hr);
        return 0;
    }
    int64_t total = 0;
    if (FAILED(sound.GetDuration(&total))) {
        dlg.m_tools[int32_t(slot)].reset();
        dlg.MessageBox("Failed to get duration of file", "Error!", MB_ICONHAND);
        return 0;
    }
    if (total > 0 && marked) {
        sound.SetRange(inPosition, inFrame, outPosition, outFrame);
        if (FAILED(sound.GetDuration(&total)))
            total = 0;
    }
    if (total <= 0) {
        dlg.m_tools[int32_t(slot)].reset();
        dlg.MessageBox("File has zero duration", "Error!", MB_ICONHAND);
        return 0;
    }
    return total;
}

} // namespace

bool CKOBUDlg::StartStreamAudio(const std::string& output)
{
    const bool marked = MarksSet();
    const int64_t outPosition = m_nMarkOutSlider >= 0 ? m_markOutGroup.position : -1;
    const int32_t outFrame = m_nMarkOutSlider >= 0 ? m_markOutGroup.frame : -1;
    const char* source = m_szFilePath.c_str();
    constexpr auto slot = ProgressToolSlot::AudioExtract;
    int64_t total = 0;
    const char* format;
    switch (m_nFileType) {
    case VideoFileHdv1080:
    case VideoFileHdv720: {
        const bool is720 = m_nFileType == VideoFileHdv720;
        total = BuildSoundGraph<CM2TAudioGraph>(
            *this, slot, [&](CM2TAudioGraph& g) { return g.Build(source, output.c_str(), is720); },
            m_markInGroup.position, m_markInGroup.frame, outPosition, outFrame, marked);
        format = "Extracting audio from M2T file ...\n%s";
        break;
    }
    case VideoFileAvchd:
        total = BuildSoundGraph<CAVCAudioGraph>(
            *this, slot, [&](CAVCAudioGraph& g) { return g.Build(source, output.c_str()); },
            m_markInGroup.position, m_markInGroup.frame, outPosition, outFrame, marked);
        format = "Extracting audio from M2TS file ...\n%s";
        break;
    default:
        total = BuildSoundGraph<CPSAudioGraph>(
            *this, slot, [&](CPSAudioGraph& g) { return g.Build(source, output.c_str()); },
            m_markInGroup.position, m_markInGroup.frame, outPosition, outFrame, marked);
        format = "Extracting audio from PS file ...\n%s";
        break;
    }
    if (total <= 0)
        return false;
    char text[1024];
    std::snprintf(text, sizeof text, format, GetFileNamePart(output.c_str()));
    return StartToolGraph(slot, uint64_t(total), "Extracting", text);
}

bool CKOBUDlg::StartMp4Audio(const std::string& output)
{
    constexpr auto slot = ProgressToolSlot::AudioExtract;
    auto graph = std::make_unique<CMP4AudioGraph>();
    CMP4AudioGraph& sound = *graph;
    sound.m_hNotifyWnd = m_hWnd;
    sound.m_uNotifyMsg = WM_TASK_COMPLETE;
    auto tool = std::make_unique<CMp4SoundTool>(std::move(graph));
    CMp4SoundTool& held = *tool;
    PutTool(slot, std::move(tool));
    const HRESULT hr = sound.Build(m_szFilePath.c_str(), output.c_str());
    if (FAILED(hr)) {
        TellGraphFailure(slot, "Error Building Filter Graph", hr);
        return false;
    }
    if (MarksSet())
        sound.SetRange(std::max<int64_t>(m_nMarkIn, 0), m_nMarkOut >= 0 ? m_nMarkOut : -1);
    const int64_t total = held.Frames();
    if (total <= 0) {
        m_tools[int32_t(slot)].reset();
        MessageBox("File has zero duration", "Error!", MB_ICONHAND);
        return false;
    }
    char text[1024];
    std::snprintf(text, sizeof text, "Extracting audio from MP4/MOV file ...\n%s", GetFileNamePart(output.c_str()));
    return StartToolGraph(slot, uint64_t(total), "Extracting", text);
}

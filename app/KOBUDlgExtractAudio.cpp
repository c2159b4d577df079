// CKOBUDlg: Tools > Extract Audio...: the sound of the open file, or of its marked range, written
// by the family's sound graph as a WAV, AC-3 or ADTS AAC file, by the sound's coding.

#include "app/KOBUDlg.h"

#include "app/DvGraphTool.h"
#include "app/Mp4SoundTool.h"
#include "app/SoundGraphTool.h"
#include "core/base/FileHelpers.h"
#include "core/camera/StreamProbe.h"
#include "core/graph/SoundExtractGraph.h"
#include "core/mp4/Mp4RawReader.h"
#include "core/text/StatusText.h"
#include "dv/DVAudioExtractGraph.h"
#include "families/FamilyTable.h"

#include <algorithm>
#include <cstdio>

namespace {

enum class SoundFile { None, Wav, Ac3, Aac };

// The coding of a stream's sound, probed by its family on a handle of its own so that the open
// file's reading is not disturbed; false when no sound packet was found.
bool ProbeStreamSound(const std::string& path, bool (*probe)(HANDLE, int32_t*), int32_t* coding)
{
    HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool found = probe(file, coding);
    CloseHandle(file);
    return found;
}

// The progress text of an extraction: the family's name of the source, and the output's file name.
std::string ExtractingText(const FamilyDescription& family, const std::string& output)
{
    char text[1024];
    std::snprintf(text, sizeof text, "Extracting audio from %s file ...\n%s", family.soundSourceName,
                  GetFileNamePart(output.c_str()));
    return text;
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
    // Raw DV is the DV file without an AVI around its frames.
    const HRESULT hr = extract.Build(m_szFilePath.c_str(), output.c_str(), !FileTypeCan(m_nFileType, kCanDvAviRewrite));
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
    if (!StartToolGraph(slot, uint64_t(std::max<LONGLONG>(extract.GetDuration(), 0)), "Extracting",
                        ExtractingText(*FindFamily(m_nFileType), output)))
        DeleteFileIfWritable(output.c_str());
}

void CKOBUDlg::ExtractStreamAudio()
{
    const FamilyDescription& family = *FindFamily(m_nFileType);
    SoundFile kind = SoundFile::Wav;
    if (family.probeSoundCoding) {
        int32_t coding = 0;
        if (!ProbeStreamSound(m_szFilePath, family.probeSoundCoding, &coding)) {
            MessageBox((std::string("Failed to get audio type\r\n\r\n") + kReasonNoKnownSound).c_str(), "Error!",
                       MB_ICONHAND);
            return;
        }
        // AC-3 is written as stored, LPCM and MPEG audio as WAV.
        if (coding == ProbeAudioAc3)
            kind = SoundFile::Ac3;
        else if (coding == ProbeAudioLpcm || coding == ProbeAudioMpeg)
            kind = SoundFile::Wav;
        else
            kind = SoundFile::None;
    } else if (FileTypeCan(m_nFileType, kCanMovieTrack)) {
        // The MP4 reader's tool writes the track as stored or as PCM.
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

    // The MP4 graph counts frames and 100-ns units, not a reader's positions: a tool of its own.
    const bool started = FileTypeCan(m_nFileType, kCanMovieTrack) ? StartMp4Audio(output) : StartStreamAudio(output);
    if (!started)
        DeleteFileIfWritable(output.c_str());
}

bool CKOBUDlg::StartStreamAudio(const std::string& output)
{
    const bool marked = MarksSet();
    const int64_t inPosition = m_markInGroup.position;
    const int32_t inFrame = m_markInGroup.frame;
    const int64_t outPosition = m_nMarkOutSlider >= 0 ? m_markOutGroup.position : -1;
    const int32_t outFrame = m_nMarkOutSlider >= 0 ? m_markOutGroup.frame : -1;
    const FamilyDescription* family = FindFamily(m_nFileType);
    constexpr auto slot = ProgressToolSlot::AudioExtract;
    std::unique_ptr<ISoundExtractGraph> graph = family->createSoundGraph();
    ISoundExtractGraph& sound = *graph;
    sound.SetNotify(m_hWnd, WM_TASK_COMPLETE);
    PutTool(slot, std::make_unique<CSoundGraphTool>(std::move(graph)));
    const HRESULT hr = sound.Build(m_szFilePath.c_str(), output.c_str(), m_nFileType);
    if (FAILED(hr)) {
        TellGraphFailure(slot, "Error Building Filter Graph", hr);
        return false;
    }
    int64_t total = 0;
    if (FAILED(sound.GetDuration(&total))) {
        m_tools[int32_t(slot)].reset();
        MessageBox("Failed to get duration of file", "Error!", MB_ICONHAND);
        return false;
    }
    if (total > 0 && marked) {
        sound.SetRange(inPosition, inFrame, outPosition, outFrame);
        if (FAILED(sound.GetDuration(&total)))
            total = 0;
    }
    if (total <= 0) {
        m_tools[int32_t(slot)].reset();
        MessageBox("File has zero duration", "Error!", MB_ICONHAND);
        return false;
    }
    return StartToolGraph(slot, uint64_t(total), "Extracting", ExtractingText(*family, output));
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
    return StartToolGraph(slot, uint64_t(total), "Extracting", ExtractingText(*FindFamily(m_nFileType), output));
}

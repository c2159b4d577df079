// CM2TPlayGraph: what the main window's opening and options hand the HDV player.

#include "hdv/M2TPlayGraph.h"

#include "hdv/TsPacketSizeProbe.h"

HRESULT CM2TPlayGraph::ProbeFile(const char* path, PlayerFileFacts* facts)
{
    BYTE video = 0, audio = 0, packs = 0, second = 0;
    // The file was typed as HDV: a stream whose packets cannot be followed from its start is damaged.
    if (!ProbeTsPacketSize(path, &video, &audio, &packs, &second) || !(video | audio | packs)) {
        facts->unreadable = "The HDV stream's packets do not begin at the start of the file: it may be damaged.";
        return S_FALSE;
    }
    // The streams the probe found; the second PID set is the 720p layout.
    m_is720 = second != 0;
    m_wantVideo = video != 0;
    m_wantAudio = audio != 0;
    m_wantPanel = packs != 0;
    facts->hasAudio = audio != 0;
    facts->decoders[0] = MissingMpeg2;
    return S_OK;
}

// The HDV panels show no GPS and no frame counter.
void CM2TPlayGraph::TakeDisplaySettings(const PlayerSettings& s)
{
    CPlayGraph::TakeDisplaySettings(s);
    SetDateTimeFormat(s.dateFormat, s.centuryThreshold, s.timeFormat);
    SetDropFrameNotation(s.dropNotation);
    SetMetaDisplayFlag(s.frameProgress);
    TakeDateSettings(s);
}

HRESULT CM2TPlayGraph::BuildFile(const char* path, int32_t, const PlayerSettings& s, int32_t panelWidth,
                                 int32_t panelHeight, int32_t*)
{
    return Build(path, s.renderer, s.mpeg2.clsid, s.mpeg2.name.c_str(), panelWidth, panelHeight);
}

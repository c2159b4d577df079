// CMP4PlayGraph: what the main window's opening and options hand the MP4/MOV player, and the
// map's feed from its panel.

#include "mp4/MP4PlayGraph.h"

#include "core/mp4/Mp4RawReader.h"

#include <memory>

namespace {

// The decoder an MP4/MOV track of the kind needs (MissingNone: none the options name).
int32_t DecoderOfTrack(const Mp4Track* track)
{
    // A null track counts as Mp4KindNone and so ends in MissingNone, like any kind without a case.
    switch (track ? track->GetKind() : Mp4KindNone) {
    case Mp4KindH264: return MissingAvc;
    case Mp4KindHevc: return MissingHevc;
    case Mp4KindMpeg4Video: return MissingMpeg4;
    case Mp4KindMpeg2Video: return MissingMpeg2;
    case Mp4KindAac: return MissingAac;
    case Mp4KindAc3: return MissingAc3;
    default: return MissingNone;
    }
}

} // namespace

// Reads the facts with a reader of its own, so no graph is needed. A file that cannot be opened
// still gives S_OK with facts untouched; gpsRead is set only after a successful open and tells the
// two cases apart.
HRESULT CMP4PlayGraph::ProbeFile(const char* path, PlayerFileFacts* facts)
{
    auto reader = std::make_unique<Mpeg4DemuxNamespace::CMP4RawReader>();
    if (FAILED(reader->OpenFile(path)))
        return S_OK;
    int32_t source = 0;
    facts->gpsRead = true;
    facts->hasGps = reader->GetGpsSource(&source);
    facts->locationOnly = facts->hasGps && source == Mp4GpsLocation;
    facts->hasAudio = reader->GetAudioType() != Mp4AudioNone;
    facts->decoders[0] = DecoderOfTrack(reader->VideoTrack());
    facts->decoders[1] = DecoderOfTrack(reader->AudioTrack());
    return S_OK;
}

// The setters store their values and pass them on if a panel exists, so this works before and
// after the graph is built. With a video display present, SetDateSource also resolves the date
// again, which can read the companion file.
void CMP4PlayGraph::TakeDisplaySettings(const PlayerSettings& s)
{
    CPlayGraph::TakeDisplaySettings(s);
    SetDateTimeFormat(s.dateFormat, s.timeFormat);
    SetDropFrameNotation(s.dropNotation);
    SetGpsDisplay(s.decimalDegrees, s.imperialUnits);
    SetFrameNumberDisplay(s.frameProgress);
    SetPanelMode(s.panelMode);
    SetDateSource(s.dateSource);
    const int32_t* a = s.adjustment;
    SetTimeOffset(s.adjust, a[0], a[1], a[2], a[3], a[4], a[5]);
}

HRESULT CMP4PlayGraph::BuildFile(const char* path, int32_t, const PlayerSettings& s, int32_t panelWidth,
                                 int32_t panelHeight, int32_t* missing)
{
    return Build(path, s.renderer, s.rotationRenderer, s.mpeg2, s.avc, s.hevc, s.mpeg4, s.aac, s.ac3, panelWidth,
                 panelHeight, missing);
}

// Gives -1 once a date is found, otherwise the mode that failed. A failed mode 9 shows up as 3 if
// the header was tried, because ResolveDateSource replaces it.
int32_t CMP4PlayGraph::UndatedMode() const { return m_dateFound ? -1 : m_dateSource; }

void CMP4PlayGraph::SetGpsWindow(HWND window)
{
    if (Panel())
        Panel()->SetNotifyWindow(window);
}

bool CMP4PlayGraph::GetGpsPositionText(std::string* position)
{
    return Panel() && Panel()->GetGpsPositionText(position);
}

// The HDV player: building its graph, where its recording date comes from, and its reader and panel
// under the panel players' transport.

#include "hdv/M2TPlayGraph.h"

#include "core/camera/AvcDateSource.h"
#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "core/codecs/MakerCodecInterfaces.h"
#include "core/graph/GraphPins.h"
#include "dshow/base/Guids.h"
#include "hdv/M2TDemultiplexor.h"
#include "hdv/M2TDemultiplexor720.h"
#include "hdv/M2TVideoMetaTrans.h"
#include "hdv/M2TVideoMetaTrans720.h"

#include <cstdio>

namespace {

constexpr PlayGraphVideoCodec kMpeg2Codec{&CLSID_QsvMpeg2Decoder, "MPEG-2", "MPEG Decoder", "MPEG Decoder"};

} // namespace

// Starts with the embedded date source, for which ResolveDateSource reads no file time and reports
// the date as valid.
CM2TPlayGraph::CM2TPlayGraph() : CPanelPlayGraph(kMpeg2Codec)
{
    m_normalise2176 = false;
    m_dateSourceMode = DateSourceEmbedded;
}

// The reader under its common base, whichever format was built: Build fills one of the two
// pointers by m_is720. The cast gives both branches of the conditional one type. Callers test the
// result for null.
HdvDemultiplexor* CM2TPlayGraph::Reader() const
{
    return m_pDemux1080 ? static_cast<HdvDemultiplexor*>(m_pDemux1080) : m_pDemux720;
}

CHdvPanelFilter* CM2TPlayGraph::Panel() const
{
    return m_pPanel1080 ? static_cast<CHdvPanelFilter*>(m_pPanel1080) : m_pPanel720;
}

// ---- Building

HRESULT CM2TPlayGraph::Build(const char* path, int32_t rendererType, const CLSID& videoDecoder,
                             const char* videoDecoderName, int32_t panelWidth, int32_t panelHeight)
{
    // A panel alone is not enough to build a graph: video or audio has to be wanted as well.
    if (!m_wantVideo && !m_wantAudio)
        return E_FAIL;
    m_path = path ? path : "";
    HRESULT hr;
    if (FAILED(hr = CreateGraph("Could not create the Media Seek object")) || FAILED(hr = AddVideoRenderer(rendererType)) ||
        FAILED(hr = AddVideoDecoder(videoDecoder, videoDecoderName)))
        return hr;

    // The typed member and the common pointer are set together, because Reader() finds the reader
    // through the typed member in all later calls.
    HdvDemultiplexor* reader = nullptr;
    if (m_is720)
        reader = m_pDemux720 = new (std::nothrow) M2TDemultiplexor720();
    else
        reader = m_pDemux1080 = new (std::nothrow) M2TDemultiplexor();
    if (!reader)
        return Fail(E_FAIL, m_is720 ? "Could not create the M2T720 reader" : "Could not create the M2T reader");
    m_pReaderFilter = reader;
    // The reason decides about success here, not Load's return value, and it also selects the
    // failure text.
    int32_t reason = HdvLoaded;
    reader->Load(m_path.c_str(), &reason);
    if (reason != HdvLoaded)
        return Fail(E_FAIL, HdvLoadFailureText(m_is720 ? "M2T720" : "M2T", reason));
    // Both values exist only after the file is loaded, and ResolveDateSource below needs them: the
    // first PTS for the date base, the span to count back from the last write time.
    m_firstPts = reader->SequenceHeaderPts();
    m_ptsSpan = reader->PtsSpan();

    if (FAILED(hr = m_pGraph->AddFilter(reader, "M2T Reader")))
        return Fail(hr, "Could not add M2T reader");
    {
        // This only checks that the reader offers an output pin; the reference is released at the
        // end of the block.
        CComPtr<IPin> first;
        if (FAILED(hr = FindFilterPin(reader, PINDIR_OUTPUT, &first)))
            return Fail(hr, "Could not get M2T reader pin");
    }
    // Has to come before BuildPanel, whose PushSettings hands the resolved date base and its
    // validity to the panel.
    ResolveDateSource();
    if (FAILED(hr = ConnectVideoChain(reader, videoDecoder, videoDecoderName)))
        return hr;
    DWORD capabilities = 0;
    m_pSeeking->GetCapabilities(&capabilities);
    if (FAILED(hr = ReadDuration()))
        return hr;
    if (m_wantAudio && FAILED(hr = BuildAudio()))
        return hr;
    if (m_wantPanel && FAILED(hr = BuildPanel(panelWidth, panelHeight)))
        return hr;
    return FinishBuild();
}

HRESULT CM2TPlayGraph::BuildAudio()
{
    HRESULT hr;
    CComPtr<IBaseFilter> decoder;
    if (FAILED(hr = CoCreateInstance(CLSID_CMpegAudioCodec, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder))))
        return Fail(hr, "Could not create Audio decoder");
    // The decoder joins the graph before its pins are connected, since a filter graph connects
    // only filters it contains.
    if (FAILED(hr = m_pGraph->AddFilter(decoder, "Audio Decoder")))
        return Fail(hr, "Could not add Audio decoder");
    // The "Audio" pin by name, whether the video pin is connected or not.
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, Reader()->GetPin(HdvDemultiplexor::AudioPin), decoder)))
        return Fail(hr, "Could not connect to audio decoder");
    // Without a sound device the decoder stays unconnected and the file plays silently.
    if (FAILED(CreateAudioRenderer(&m_pAudioRenderer)))
        return S_OK;
    if (FAILED(hr = m_pGraph->AddFilter(m_pAudioRenderer, nullptr)))
        return Fail(hr, "Could not add Audio renderer");
    if (FAILED(hr = ConnectFilters(m_pGraph, decoder, m_pAudioRenderer)))
        return Fail(hr, "Could not render audio output");
    // Reached only with a connected sound renderer; without a device the method has already
    // returned S_OK and no audio clock is asked for.
    return UseAudioClock(m_pAudioRenderer);
}

HRESULT CM2TPlayGraph::BuildPanel(int32_t panelWidth, int32_t panelHeight)
{
    CHdvPanelFilter* panel = nullptr;
    // As with the reader, the typed member is what Panel() looks at, so it must be set before
    // PushSettings, which otherwise finds no panel and does nothing.
    if (m_is720)
        panel = m_pPanel720 = new (std::nothrow) CM2TVideoMetaTrans720();
    else
        panel = m_pPanel1080 = new (std::nothrow) CM2TVideoMetaTrans();
    if (!panel)
        return Fail(E_FAIL, "Could not create the Meta Filter");
    m_pPanelFilter = panel;
    panel->SetPanelSize(panelWidth, panelHeight);
    // Brings the new panel up to date with the formats, date source and time offset that were
    // stored while there was no panel.
    PushSettings();
    HRESULT hr;
    if (FAILED(hr = m_pGraph->AddFilter(panel, "M2T Metadata")))
        return Fail(hr, "Could not add Meta filter");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, Reader()->GetPin(HdvDemultiplexor::MetaPin), panel)))
        return Fail(hr, "Could not connect to Meta filter");
    return ConnectPanelRenderer("Could not add Meta renderer");
}

// ---- Date source and settings

void CM2TPlayGraph::ResolveDateSource()
{
    // Sets m_dateValid and m_dateBase for the chosen source. The base is computed even when the
    // file time could not be read, so it means something only together with m_dateValid.
    m_dateValid = true;
    switch (m_dateSourceMode) {
    case DateSourceEmbedded: break;
    case DateSourceCreation: m_dateValid = ReadClipCreationTime(m_path.c_str(), &m_sourceDate); break;
    case DateSourceLastWrite: {
        // The recording is taken to end when the file was last written.
        int64_t written = 0;
        m_dateValid = ReadClipLastWriteTime(m_path.c_str(), &written);
        // With m_endOfRecording the length of the recording is taken off, so the source date is
        // that of the first picture; without it the write time itself serves as the start. A span
        // of 900000 ticks at 90 kHz gives 900000 * 1000 / 9 = 100000000 units of 100 ns, or 10
        // seconds.
        if (m_dateValid)
            m_sourceDate = written - (m_endOfRecording ? m_ptsSpan * 1000 / 9 : 0);
        break;
    }
    default: m_dateValid = false; break;
    }
    // The date of PTS 0, so that a picture's date is the base plus its PTS in 100 ns units. With a
    // first PTS of 180000 the base lies 20000000 units, 2 seconds, before the source date. The
    // unsigned subtraction wraps instead of overflowing when the source date is smaller than the
    // offset.
    m_dateBase = int64_t(uint64_t(m_sourceDate) - uint64_t(m_firstPts) * 1000 / 9);
}

void CM2TPlayGraph::PushSettings()
{
    CHdvPanelFilter* panel = Panel();
    if (!panel)
        return;
    panel->SetDateTimeFormat(m_dateFormat, m_centuryThreshold, m_timeFormat);
    panel->SetDropFrameNotation(m_dropNotation);
    PushDateSource();
    PushTimeOffset();
}

// Sends the values last worked out by ResolveDateSource; after a change of the source that method
// has to run first.
void CM2TPlayGraph::PushDateSource()
{
    if (CHdvPanelFilter* panel = Panel())
        panel->SetDateSource(m_dateSourceMode, m_dateValid, m_dateBase);
}

void CM2TPlayGraph::PushTimeOffset()
{
    if (CHdvPanelFilter* panel = Panel())
        panel->SetDateTimeAdjust(m_adjust, m_adjustment[0], m_adjustment[1], m_adjustment[2], m_adjustment[3],
                                 m_adjustment[4], m_adjustment[5]);
}

// The values are stored first, so a call made before the panel exists still takes effect when
// BuildPanel pushes the settings.
HRESULT CM2TPlayGraph::SetDateTimeFormat(int32_t dateFormat, int32_t centuryThreshold, int32_t timeFormat)
{
    m_dateFormat = dateFormat;
    m_centuryThreshold = centuryThreshold;
    m_timeFormat = timeFormat;
    if (CHdvPanelFilter* panel = Panel())
        panel->SetDateTimeFormat(dateFormat, centuryThreshold, timeFormat);
    return S_OK;
}

HRESULT CM2TPlayGraph::SetDropFrameNotation(int32_t notation)
{
    m_dropNotation = notation;
    if (CHdvPanelFilter* panel = Panel())
        panel->SetDropFrameNotation(notation);
    return S_OK;
}

HRESULT CM2TPlayGraph::SetMetaDisplayFlag(bool frameNumbers)
{
    // Only stored here; unlike the formats above, nothing is sent to the panel.
    m_frameProgress = frameNumbers;
    return S_OK;
}

// ---- The reader and the panel

HRESULT CM2TPlayGraph::StepReader(bool gop, bool forward)
{
    HdvDemultiplexor* reader = Reader();
    if (!reader)
        return E_UNEXPECTED;
    return gop ? reader->StepGop(forward) : reader->StepFrame(forward);
}

// Gives the reader its own start position and frame index again, so it is cued anew without
// changing the target.
HRESULT CM2TPlayGraph::RecueReader()
{
    HdvDemultiplexor* reader = Reader();
    return reader ? reader->SetStartPosition(reader->StartPosition(), reader->FrameIndex()) : E_UNEXPECTED;
}

HRESULT CM2TPlayGraph::PlaceReaderOnLastFrame()
{
    HdvDemultiplexor* reader = Reader();
    return reader ? reader->SeekToLastFrame() : E_UNEXPECTED;
}

bool CM2TPlayGraph::PanelFramePosition(int64_t* position)
{
    CHdvPanelFilter* panel = Panel();
    // Only S_OK counts: another success code, such as S_FALSE, is treated as having no position.
    return panel && panel->GetFrameTime(position) == S_OK;
}

// False for 720p and while no panel has been built; the position is then left untouched.
bool CM2TPlayGraph::PanelPositionAt(REFERENCE_TIME time, int64_t* position)
{
    // Only the 1080 panel keeps its time map for the EVR's picture time.
    return m_pPanel1080 && m_pPanel1080->FrameTimeAt(time, position);
}

// Builds one line for each renderer present, with the result of its state query and the state
// itself; a paused video renderer reads "Video Renderer 0x00000000 1".
std::string CM2TPlayGraph::PauseFailureText()
{
    std::string text = "Failed to get paused graph state\n\n";
    const struct {
        IBaseFilter* renderer;
        const char* name;
    } renderers[] = {{m_pVideoRenderer, "Video"}, {m_pPanelRenderer, "Meta"}, {m_pAudioRenderer, "Audio"}};
    for (const auto& r : renderers) {
        if (!r.renderer)
            continue;
        char line[96];
        IMediaFilter* filter = nullptr;
        const HRESULT query = r.renderer->QueryInterface(IID_PPV_ARGS(&filter));
        if (SUCCEEDED(query) && filter) {
            FILTER_STATE state = State_Stopped;
            // A timeout of 0 asks without waiting, so a renderer still changing state reports that
            // in its result code instead of holding up the caller.
            const HRESULT hr = filter->GetState(0, &state);
            std::snprintf(line, sizeof line, "%s Renderer 0x%08x %d\n", r.name, unsigned(hr), int(state));
            filter->Release();
        } else {
            std::snprintf(line, sizeof line, "%s Renderer IF 0x%08x\n", r.name, unsigned(query));
        }
        text += line;
    }
    return text;
}

// Either pointer may be null when the caller wants only the other value.
HRESULT CM2TPlayGraph::GetStartPosition(int64_t* position, int32_t* frameIndex)
{
    HdvDemultiplexor* reader = Reader();
    if (!reader)
        return E_UNEXPECTED;
    if (position)
        *position = reader->StartPosition();
    if (frameIndex)
        *frameIndex = reader->FrameIndex();
    return S_OK;
}

HRESULT CM2TPlayGraph::SetStartPosition(int64_t position, int32_t frameIndex)
{
    HdvDemultiplexor* reader = Reader();
    return reader ? reader->SetStartPosition(position, frameIndex) : E_UNEXPECTED;
}

HRESULT CM2TPlayGraph::GetCurrentPosition(int64_t* position)
{
    HdvDemultiplexor* reader = Reader();
    return reader ? reader->GetCurrentPosition(position) : E_NOINTERFACE;
}

// Passes the panel's own result code on, where PanelFramePosition reduces it to true or false.
HRESULT CM2TPlayGraph::GetFrameTime(int64_t* position)
{
    CHdvPanelFilter* panel = Panel();
    return panel ? panel->GetFrameTime(position) : E_NOINTERFACE;
}

// The time of the reader's current frame from the first picture, in 100 ns units: frames into the
// GOP plus the GOP's distance from the first PTS, in 90 kHz ticks, times 1000 / 9. Frame 15 at
// 3003 ticks in a GOP 90000 ticks in gives 135045 ticks, or 15005000 units, about 1.5 seconds. The
// product is widened to 64 bits before multiplying.
int64_t CM2TPlayGraph::GetStreamTime()
{
    const HdvDemultiplexor* reader = Reader();
    if (!reader)
        return 0;
    return (int64_t(reader->FrameIndex()) * reader->FrameDuration() + reader->GopFirstPts() - m_firstPts) * 1000 / 9;
}

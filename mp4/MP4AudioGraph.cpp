/*
 * Builds and runs a filter graph that writes a clip's sound to a file. Build first reads the
 * clip's facts with a raw reader, then connects file reader, demultiplexer and a sink chosen by
 * the audio kind, and sends any video to a null renderer. The frame and movie durations found
 * there are what SetRange needs to turn frame numbers into times, so Build comes first, then
 * SetRange if wanted, then Run. Failures in Build and its helpers go through Fail, which keeps the
 * message and undoes the output.
 */
#include "mp4/MP4AudioGraph.h"

#include "core/graph/AdtsHeader.h"
#include "core/graph/GraphPins.h"
#include "core/graph/OverlayAviSteps.h"
#include "core/mp4/Mp4RawReader.h"
#include "dshow/base/Guids.h"
#include "mp4/Mpeg4Demultiplexor.h"

#include <memory>

using Mpeg4DemuxNamespace::CMP4RawReader;
using Mpeg4DemuxNamespace::Mpeg4Demultiplexor;

namespace {

// The system's text buffer of this graph holds 255 characters and the terminator.
constexpr size_t kErrorChars = 255;

// Stop may return while filters are still changing state, so the state is polled, up to 5000 ms at
// a time, until it is no longer intermediate. Callers can then touch the output file or let go of
// the graph.
HRESULT StopAndSettle(IMediaControl* control)
{
    HRESULT hr = control->Stop();
    if (FAILED(hr))
        return hr;
    OAFilterState state = State_Running;
    while ((hr = control->GetState(5000, &state)) == VFW_S_STATE_INTERMEDIATE) {
    }
    return FAILED(hr) ? hr : S_OK;
}

} // namespace

CMP4AudioGraph::CMP4AudioGraph() = default;

CMP4AudioGraph::~CMP4AudioGraph()
{
    // Notification is switched off before the stop, so the window gets no more messages from a
    // graph that is going away.
    if (m_pEvent)
        m_pEvent->SetNotifyWindow(0, 0, 0);
    if (m_pControl)
        StopAndSettle(m_pControl);
}

HRESULT CMP4AudioGraph::Fail(HRESULT hr, const std::string& text)
{
    // An empty text leaves an earlier message in place.
    if (!text.empty())
        m_errorText = text.substr(0, kErrorChars);
    // A build that failed leaves no file of its own behind.
    if (m_pControl)
        StopAndSettle(m_pControl);
    m_sinks.RemoveOutput();
    // The graph is stopped before the output is removed, since a running writer could still hold
    // the file. A success code is turned into E_FAIL, so a caller may pass an hr that was not
    // itself the failure, as when an interface is missing.
    return FAILED(hr) ? hr : E_FAIL;
}

HRESULT CMP4AudioGraph::Build(const char* source, const char* output)
{
    const std::string path = source ? source : "";
    m_output = output ? output : "";
    // Checked before anything is opened, because writing the output would overwrite the clip being
    // read.
    if (IsSameFile(path, m_output))
        return Fail(E_INVALIDARG, "The output file is the source clip itself. Please choose another output file.");

    auto reader = std::make_unique<CMP4RawReader>();
    HRESULT hr = reader->OpenFile(path.c_str());
    if (FAILED(hr))
        return Fail(hr, "Failed to open MP4 reader");
    int64_t movieDuration = 0;
    // Without a video track or a readable duration, both durations keep their earlier value, which
    // is 0 on a new object.
    if (reader->Movie() && reader->VideoTrack() && SUCCEEDED(reader->GetDuration(&movieDuration)))
        m_duration = m_movieDuration = movieDuration;
    m_audioKind = reader->GetAudioType();
    if (m_audioKind == Mp4AudioAac) {
        int32_t objectType = 0, frequencyIndex = 0, channels = 0;
        if (FAILED(hr = reader->GetAacConfig(&objectType, &frequencyIndex, &channels)))
            return Fail(hr, "Failed to get AAC headers");
        std::string why;
        // The ADTS header is made from the clip's AAC configuration before any graph exists, so an
        // unsupported configuration fails without creating an output. BuildCompressed hands it to
        // the writer later.
        if (!MakeAdtsHeader(objectType, frequencyIndex, channels, m_adts, &why))
            return Fail(VFW_E_UNSUPPORTED_AUDIO, why);
    }
    Mp4VideoCodecInfo info;
    if (FAILED(hr = reader->GetVideoCodecInfo(&info)))
        return Fail(hr, kMp4InfoFailureText);
    // A zero numerator would be a division by zero just below.
    if (info.frameRateNum == 0)
        return Fail(E_FAIL, kMp4InfoFailureText);
    const uint64_t n = info.frameRateNum, m = info.frameRateDen;
    // Adding n / 2 rounds to the nearest 100 ns: 30000/1001 gives 333667 rather than 333666.
    m_frameDuration = int64_t((m * 10000000ull + n / 2) / n);
    // The raw reader is closed here; its facts are already in members, and the graph opens the
    // clip by itself.
    reader.reset();

    if (FAILED(hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_pGraph.p))))
        return Fail(hr, "Could not create the Filter Graph Manager");
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pControl.p))))
        return Fail(hr, "Could not create the Media Control object");
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pEvent.p))))
        return Fail(hr, "Could not create the Media Event object");
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pSeeking.p))))
        return Fail(hr, "Could not create the Media Seek object");

    CComPtr<IBaseFilter> fileSource;
    if (FAILED(hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&fileSource.p))))
        return Fail(hr, "Could not create the file reader");
    if (FAILED(hr = m_pGraph->AddFilter(fileSource, path.c_str())))
        return Fail(hr, "Could not add the file reader");
    CComQIPtr<IFileSourceFilter> load(fileSource);
    // If the interface is missing, hr still holds the success of the last call; Fail turns that
    // into E_FAIL.
    if (!load || FAILED(hr = load->Load(path.c_str(), nullptr)))
        return Fail(hr, "Could not add source filter");

    m_pDemux = new (std::nothrow) Mpeg4Demultiplexor();
    if (!m_pDemux)
        return Fail(E_FAIL, "Could not create the MP4 Demux");
    // This smart pointer holds the reference. m_pDemux is a plain pointer to the same object, used
    // for members that IBaseFilter does not have, and is valid only as long as this one holds.
    m_pDemuxFilter = m_pDemux;
    if (FAILED(hr = m_pGraph->AddFilter(m_pDemuxFilter, "MP4 Demux")))
        return Fail(hr, "Could not add MP4 Demux");
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, fileSource, m_pDemuxFilter)))
        return Fail(hr, "Could not connect from file reader");

    CComPtr<IPin> video, audio;
    GUID videoType = GUID_NULL, audioType = GUID_NULL;
    // A failed search is accepted if it still found an audio pin, since sound is all this graph
    // needs.
    if (FAILED(hr = GetPinByMediaType(m_pDemuxFilter, &video.p, &audio.p, &videoType, &audioType)) && !audio)
        return Fail(hr, "Failed to get source outputs");
    if (!audio)
        return Fail(E_FAIL, "No audio track");

    switch (m_audioKind) {
    case Mp4AudioAc3:
    case Mp4AudioAac:
        hr = BuildCompressed(audio, m_output.c_str(), m_audioKind == Mp4AudioAac);
        break;
    case Mp4AudioPcmLittleEndian:
    case Mp4AudioPcmBigEndian:
        hr = BuildPcm(audio, m_output.c_str());
        break;
    default:
        return Fail(E_FAIL, "Unrecognised audio type");
    }
    // The helpers have already gone through Fail, so the code is returned as it is.
    if (FAILED(hr))
        return hr;

    if (video) {
        CComPtr<IBaseFilter> null;
        if (FAILED(hr = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&null.p))))
            return Fail(hr, "Could not create null renderer");
        if (FAILED(hr = m_pGraph->AddFilter(null, "Null Renderer")))
            return Fail(hr, "Could not add null renderer");
        if (FAILED(hr = ConnectPinToFilter(m_pGraph, video, null)))
            return Fail(hr, "Could not null video");
    }

    if (FAILED(hr = m_pEvent->SetNotifyWindow(OAHWND(m_hNotifyWnd), LONG(m_uNotifyMsg), 0)))
        return Fail(hr, "Could not set notify hwnd");
    CComQIPtr<IMediaFilter> clockless(m_pGraph);
    if (!clockless)
        return Fail(E_FAIL, "Could not set sync source");
    // With no reference clock the filters do not wait for presentation times, so the sound is
    // written as fast as it can be read.
    if (FAILED(hr = clockless->SetSyncSource(nullptr)))
        return Fail(hr, "Could not set sync source");
    // Set last, so IsBuilt is true only when every step above has succeeded.
    m_built = true;
    return S_OK;
}

HRESULT CMP4AudioGraph::BuildCompressed(IPin* audio, const char* output, bool aac)
{
    std::string failure;
    // AAC passes its 7 header bytes to the writer; AC-3 passes none and is written as it comes.
    const HRESULT hr = m_sinks.ConnectDumpWriter(m_pGraph, audio, output, aac ? m_adts : nullptr,
                                                 aac ? sizeof m_adts : 0, "Writer", "writer", &failure);
    return FAILED(hr) ? Fail(hr, failure) : hr;
}

HRESULT CMP4AudioGraph::BuildPcm(IPin* audio, const char* output)
{
    // Set before the audio pin is connected below.
    m_pDemux->AudioChunkSize = 8192;
    std::string failure;
    HRESULT hr = m_sinks.AddWavDest(m_pGraph, &failure);
    if (FAILED(hr))
        return Fail(hr, failure);
    // The WAV filter has to be in the graph before the audio pin can connect to it; the file
    // writer follows it.
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, audio, m_sinks.WavDest())))
        return Fail(hr, "Could not connect to mux");
    if (FAILED(hr = m_sinks.ConnectFileWriter(m_pGraph, output, &failure)))
        return Fail(hr, failure);
    return S_OK;
}

void CMP4AudioGraph::SetRange(int64_t startFrame, int64_t stopFrame)
{
    const int64_t d = m_frameDuration;
    if (startFrame < 0)
        startFrame = 0;
    // Starting 500 units (50 microseconds) early keeps rounding from skipping the wanted frame.
    // With d = 333667, frame 10 starts at 3336170.
    int64_t start = startFrame * d - 500;
    // A start in or past the last frame is pulled back to 1000 units before that frame, so some
    // sound remains to be read.
    if (start >= m_movieDuration - d)
        start = m_movieDuration - d - 1000;
    if (start < 0)
        start = 0;
    // The stop frame is included: the range ends just before the next one begins. With d = 333667,
    // stop frame 19 gives 20 * 333667 - 500 = 6672840.
    int64_t stop = stopFrame < 0 ? m_movieDuration : (stopFrame + 1) * d - 500;
    if (m_pSeeking)
        m_pSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning);
    m_start = start;
    // A stop at or before the start still gives a length of 1, so the duration stays positive.
    m_duration = stop - start > 0 ? stop - start : 1;
}

HRESULT CMP4AudioGraph::GetPosition(int64_t* position)
{
    if (!m_pSeeking)
        return E_FAIL;
    int64_t current = 0;
    const HRESULT hr = m_pSeeking->GetCurrentPosition(&current);
    // The graph counts from the start of the movie, so the range's start is taken off. Null is
    // allowed when only the result code is wanted.
    if (position)
        *position = current - m_start;
    return hr;
}

int64_t CMP4AudioGraph::GetProgress() const
{
    return m_sinks.BytesWritten();
}

HRESULT CMP4AudioGraph::Run()
{
    if (!m_pControl)
        return E_FAIL;
    // Run returns once the graph is started; the end of the job arrives as a graph event.
    const HRESULT hr = m_pControl->Run();
    if (FAILED(hr))
        m_errorText = "Could not run filter graph";
    return hr;
}

HRESULT CMP4AudioGraph::Stop()
{
    // Stopping before a graph exists counts as success.
    if (!m_pControl)
        return S_OK;
    const HRESULT hr = StopAndSettle(m_pControl);
    if (FAILED(hr))
        m_errorText = "Could not stop graph";
    return hr;
}

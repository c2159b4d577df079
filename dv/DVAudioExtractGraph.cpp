/*
 * Builds a graph that sends the sound of a DV file to a WAV writer and its video to a null
 * renderer. Interleaved DV, from a type-1 AVI or a raw file, passes through the DV splitter; when
 * an AVI source cannot be connected that way, its own audio pin is used instead. m_bSoundChunks
 * remembers the second route, and RunLossText judges by it which losses matter. SetRange belongs
 * after Build, since it works from the frame duration and end time stored there, and it then
 * replaces the end time with the length of the range.
 */
#include "dv/DVAudioExtractGraph.h"

#include "core/graph/GraphPins.h"
#include "core/graph/WavDestFilter.h"
#include "dv/AVIDemultiplexor.h"
#include "dv/DVRawSource.h"

#include "com/ComPtr.h"

CDVAudioExtractGraph::CDVAudioExtractGraph() = default;
CDVAudioExtractGraph::~CDVAudioExtractGraph() = default;

HRESULT CDVAudioExtractGraph::Build(const char* sourcePath, const char* outputPath, bool rawDv)
{
    HRESULT hr = CreateGraph();
    if (FAILED(hr))
        return hr;

    CComPtr<IBaseFilter> source;
    LONGLONG endTime = 0;
    if (!rawDv) {
        AVIDemultiplexor* pDemux = nullptr;
        if (FAILED(hr = AddAviSource(sourcePath, source, &pDemux)))
            return hr;
        m_rtFrameDuration = pDemux->GetFrameDuration();
        endTime = pDemux->GetDuration();
    } else {
        HRESULT created = S_OK;
        auto* pSource = new (std::nothrow) CDVRawSource(&created);
        // Held before the checks, so that the smart pointer releases the filter on each early
        // return.
        source = pSource;
        if (!pSource || FAILED(created) || !pSource->Pin()->Load(sourcePath))
            return Fail(E_FAIL, "Could not load file in Raw DV Source");
        if (FAILED(hr = AddFilter(source, "Raw DV Source", "Could not add Raw DV Source")))
            return hr;
        // Ranges count in the file's own frames: 25 fps raw DV is not 29.97.
        m_rtFrameDuration = pSource->Pin()->GetFrameDuration();
        endTime = pSource->Pin()->GetEndTime();
    }

    CComPtr<IBaseFilter> renderer;
    if (FAILED(hr = AddSystemFilter(CLSID_NullRenderer, "Null Renderer", "Could not create Null renderer",
                                    "Could not add Null renderer", &renderer)))
        return hr;
    HRESULT created = S_OK;
    auto* pWavDest = new (std::nothrow) CWavDestFilter(nullptr, &created);
    CComPtr<IBaseFilter> wavDest(pWavDest);
    if (!pWavDest || FAILED(created))
        return Fail(pWavDest ? created : E_OUTOFMEMORY, "Could not create Wav dest");
    if (FAILED(hr = AddFilter(wavDest, "Wav Dest", "Could not add Wav dest")))
        return hr;
    CComPtr<IBaseFilter> splitter;
    CComPtr<IPin> splitterInput;
    if (FAILED(hr = AddDvSplitter(splitter, splitterInput)))
        return hr;

    // Only interleaved DV goes through the splitter.
    HRESULT connected = E_FAIL;
    // connected stays E_FAIL unless the first type the demultiplexer offers is interleaved DV and
    // the connection succeeds; that is what sends a type-2 file to ConnectSeparateStreams.
    if (!rawDv) {
        CComPtr<IPin> output;
        AM_MEDIA_TYPE* pType = nullptr;
        if (SUCCEEDED(FindFilterPin(source, PINDIR_OUTPUT, &output)) &&
            SUCCEEDED(GetPinFirstMediaType(output, &pType)) && pType) {
            if (pType->majortype == MEDIATYPE_Interleaved)
                connected = ConnectFilters(m_pGraph, source, splitter);
            DeleteMediaType(pType);
        }
    } else {
        connected = ConnectFilters(m_pGraph, source, splitter);
    }

    if (FAILED(connected)) {
        // A raw file has no separate audio stream to fall back on, so the build ends here.
        if (rawDv)
            return Fail(connected, "Could not connect AVI demux to Null renderer");
        if (FAILED(hr = ConnectSeparateStreams(source, splitter, renderer, wavDest)))
            return hr;
    } else {
        // Has to come before the splitter's outputs are connected, because it may unhook the
        // splitter's input and join it again through another filter.
        if (FAILED(hr = RouteThroughTypeConnector(splitter, splitterInput)))
            return hr;
        if (FAILED(hr = ConnectFilters(m_pGraph, splitter, renderer)))
            return Fail(hr, "Could not connect DV splitter to Null renderer");
        // The renderer has been connected first, which leaves the sound for this step. Exactly
        // E_FAIL is taken to mean that there is none and sets the flag without a text; other
        // failures are reported as errors.
        if ((hr = ConnectFilters(m_pGraph, splitter, wavDest)) == E_FAIL) {
            m_bNoAudio = true;
            return hr;
        }
        if (FAILED(hr))
            return Fail(hr, "Could not connect DV splitter to Wav dest");
    }

    if (FAILED(hr = AddFileWriter(outputPath, wavDest, "Could not connect Wav dest to File writer")))
        return hr;
    if (FAILED(hr = SetNotifyAndNoClock()))
        return hr;
    m_rtDuration = endTime;
    m_bBuilt = true;
    return S_OK;
}

HRESULT CDVAudioExtractGraph::ConnectSeparateStreams(IBaseFilter* pDemux, IBaseFilter* pSplitter,
                                                     IBaseFilter* pRenderer, IBaseFilter* pWavDest)
{
    // A type-2 file: the video to the null renderer, the audio pin to the WAV writer.
    m_pGraph->RemoveFilter(pSplitter);
    // With the unused splitter just taken out of the graph, it cannot end up in a connection made
    // here.
    HRESULT hr = ConnectFilters(m_pGraph, pDemux, pRenderer);
    if (FAILED(hr))
        return Fail(hr, "Could not connect AVI demux to Null renderer");
    CComPtr<IPin> audio;
    hr = GetOutputPinByMajorType(pDemux, MEDIATYPE_Audio, &audio);
    if (SUCCEEDED(hr))
        hr = ConnectPinToFilter(m_pGraph, audio, pWavDest);
    // A missing audio pin and one that the WAV writer does not accept both count as no audio.
    if (FAILED(hr)) {
        m_bNoAudio = true;
        return hr;
    }
    m_bSoundChunks = true;
    return S_OK;
}

std::string CDVAudioExtractGraph::RunLossText(const AviReadLosses& losses, int64_t totalFrames) const
{
    if (m_bSoundChunks)
        return losses.audioChunksLost > 0 ? kSoundLost : std::string();
    return losses.videoChunksLost > 0 ? ReadLossText(losses, totalFrames) : std::string();
}

void CDVAudioExtractGraph::SetRange(int64_t firstFrame, int64_t lastFrame)
{
    const LONGLONG d = m_rtFrameDuration;
    const LONGLONG total = m_rtDuration;
    // At 400000 units a frame, frames 25 to 49 run from 9999500 to 19999500, a length of 10000000
    // or one second.
    LONGLONG start = (firstFrame < 0 ? 0 : firstFrame) * d - 500;
    // A start past the beginning of the last frame is pulled back to 1000 units before it: with a
    // total of 40000000 and 400000 a frame, to 39599000.
    if (start >= total - d)
        start = total - d - 1000;
    // Without a last frame the range runs to the end of the file.
    LONGLONG stop = lastFrame >= 0 ? (lastFrame + 1) * d - 500 : total;
    // Without a last frame the graph's own stop position is left untouched; the local stop then
    // only serves the length below.
    if (m_pSeeking)
        m_pSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                 lastFrame >= 0 ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning);
    m_rtDuration = stop - start;
    // A last frame before the first would give a negative length: frames 10 to 5 make 2399500 -
    // 3999500.
    if (m_rtDuration <= 0)
        m_rtDuration = 1;
}

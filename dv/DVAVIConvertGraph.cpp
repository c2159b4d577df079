/*
 * Builds the graph that turns a DV AVI of one type into the other, leaving at the first step that
 * fails. Both directions begin with the AVI demultiplexer and end in the AVI multiplexer and a
 * file writer, and the target type chooses the filters between them. The video path is connected
 * before the sound, and m_bBuilt is set once every step has succeeded.
 */
#include "dv/DVAVIConvertGraph.h"

#include "core/graph/GraphPins.h"
#include "dv/AVIDemultiplexor.h"

#include "com/ComPtr.h"

// With this set, CheckCompletion turns a completed run that lost chunks of the source into an
// error.
CDVAVIConvertGraph::CDVAVIConvertGraph() { m_bWholeSource = true; }
CDVAVIConvertGraph::~CDVAVIConvertGraph() = default;

std::string CDVAVIConvertGraph::PlaceholderText(int64_t chunksSize)
{
    if (chunksSize <= 16)
        return {};
    // Room for the chunks within the list's own header, on a 4-byte boundary where it can be.
    const int64_t room = (chunksSize - 20) % 4 == 0 ? chunksSize - 20 : chunksSize - 10;
    // The text is one character shorter than the room: 100 bytes of chunks give a room of 80 and
    // 79 characters, 101 bytes give 91 and 90.
    return std::string(static_cast<size_t>(room - 1), '*');
}

HRESULT CDVAVIConvertGraph::Build(const char* sourcePath, const char* outputPath, int32_t targetType,
                                  int64_t chunksSize)
{
    if (targetType != 1 && targetType != 2)
        return Fail(E_FAIL, "Illegal DV AVI file type");
    HRESULT hr = CreateGraph();
    if (FAILED(hr))
        return hr;
    CComPtr<IBaseFilter> demux;
    AVIDemultiplexor* pDemux = nullptr;
    if (FAILED(hr = AddAviSource(sourcePath, demux, &pDemux)))
        return hr;
    CComPtr<IBaseFilter> aviMux;
    if (FAILED(hr = AddSystemFilter(CLSID_AviDest, "AVI Mux", "Could not create AVI Mux", "Could not add AVI Mux", &aviMux)))
        return hr;

    CComPtr<IPin> audio;
    CComPtr<IBaseFilter> dvMux;
    if (targetType == 2) {
        CComPtr<IBaseFilter> splitter;
        CComPtr<IPin> splitterInput;
        if (FAILED(hr = AddDvSplitter(splitter, splitterInput)))
            return hr;
        if (FAILED(hr = ConnectFiltersDirect(m_pGraph, demux, splitter)))
            return Fail(hr, "Could not connect pins");
        if (FAILED(hr = RouteThroughTypeConnector(splitter, splitterInput)))
            return hr;
        if (FAILED(hr = ConnectSplitterToAviMux(splitter, aviMux, "Could not connect DV splitter video to AVI mux")))
            return hr;
    } else {
        CComPtr<IPin> video;
        if (FAILED(hr = FindFilterPin(demux, PINDIR_OUTPUT, &video)))
            return Fail(hr, "Could not get output of AVI demux");
        if (FAILED(hr = AddTimestampFixAndDvMux(video, "Could not connect Avi Splitter to DV TS", dvMux)))
            return hr;
        if (FAILED(hr = ConnectFilters(m_pGraph, dvMux, aviMux)))
            return Fail(hr, "Could not connect DV mux to AVI mux");
        // A source whose second sound stream would be lost is refused here, before the file writer
        // is given the output path.
        if (FAILED(hr = CheckSecondSoundPair(pDemux)))
            return hr;
        // The result is ignored because a source without sound is acceptable: audio then stays
        // null and the sound step below is skipped.
        GetOutputPinByMajorType(demux, MEDIATYPE_Audio, &audio);
    }

    if (FAILED(hr = AddFileWriter(outputPath, aviMux, "Could not connect avi mux to file writer")))
        return hr;
    // audio is filled in the type-1 branch alone, where dvMux has been created, so a set audio
    // implies a set dvMux.
    if (audio && FAILED(hr = AddAudioTrans(audio, dvMux)))
        return hr;
    m_rtDuration = pDemux->GetDuration();
    if (FAILED(hr = SetNotifyAndNoClock()))
        return hr;
    const std::string placeholder = PlaceholderText(chunksSize);
    if (!placeholder.empty() && FAILED(hr = WriteInfoPlaceholder(aviMux, placeholder)))
        return hr;
    m_bBuilt = true;
    return S_OK;
}

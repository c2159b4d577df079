/*
 * Holds the filter graph that the DV conversions share, with the steps to build it, the controls
 * to run it and the text of what went wrong. A derived Build calls CreateGraph first, since the
 * other steps use its interfaces, then adds and connects filters and sets the notification window;
 * Run, Stop and CheckCompletion follow. A failing step usually returns through Fail, which keeps
 * its text, and the builder passes the code up. AddAviSource remembers the demultiplexer in
 * m_pAviSource, so that CheckCompletion can ask at the end what could not be read.
 */
#include "dv/DVConvertGraphBase.h"

#include "core/graph/AudioTrans.h"
#include "core/graph/GraphPins.h"
#include "dv/AVIDemultiplexor.h"
#include "dv/DVTimestampFix.h"
#include "dv/DVTypeConnector.h"

#include "com/OleAuto.h"
#include "dshow/filters/DvDif.h"

#include <algorithm>
#include <cstdio>
#include <vector>

CDVConvertGraphBase::CDVConvertGraphBase() = default;

CDVConvertGraphBase::~CDVConvertGraphBase()
{
    // The window is detached first, so that it gets no more messages from a graph that is being
    // taken down.
    if (m_pEvents)
        m_pEvents->SetNotifyWindow(0, 0, 0);
    if (m_pControl)
        Stop();
    // These three were queried from the graph manager and hold references of their own; the
    // manager itself goes last.
    ReleaseInterface(m_pSeeking);
    ReleaseInterface(m_pEvents);
    ReleaseInterface(m_pControl);
    ReleaseInterface(m_pGraph);
}

HRESULT CDVConvertGraphBase::Fail(HRESULT hr, const char* text)
{
    m_errorText = text ? text : "";
    // The result is a failure even when hr is not: AddAviSource can arrive here with a successful
    // hr and a reason other than AviLoaded, and gets E_FAIL.
    return FAILED(hr) ? hr : E_FAIL;
}

HRESULT CDVConvertGraphBase::Run()
{
    if (!m_pControl)
        return Fail(E_FAIL, m_texts.run);
    HRESULT hr = m_pControl->Run();
    if (FAILED(hr))
        return Fail(hr, m_texts.run);
    // From here the text says why the run failed, when it knows.
    m_errorText.clear();
    return hr;
}

HRESULT CDVConvertGraphBase::Stop()
{
    if (!m_pControl)
        return Fail(E_FAIL, m_texts.stop);
    HRESULT hr = m_pControl->Stop();
    if (FAILED(hr))
        return Fail(hr, m_texts.stop);
    if (m_texts.waitAfterStop) {
        OAFilterState state = 0;
        // Each call waits up to 5 seconds. The intermediate code means the filters are still
        // changing state, so the question is repeated until they settle or an error comes back.
        while ((hr = m_pControl->GetState(5000, &state)) == VFW_S_STATE_INTERMEDIATE) {
        }
        if (FAILED(hr))
            return Fail(hr, m_texts.stop);
    }
    return hr;
}

HRESULT CDVConvertGraphBase::GetCurrentPosition(LONGLONG* pPosition)
{
    CheckPointer(pPosition, E_POINTER);
    if (!m_pSeeking)
        return E_FAIL;
    HRESULT hr = m_pSeeking->GetCurrentPosition(pPosition);
    // E_NOINTERFACE is returned like other failures but leaves an earlier text in place.
    if (FAILED(hr) && hr != E_NOINTERFACE)
        m_errorText = "Could not get current position";
    return hr;
}

HRESULT CDVConvertGraphBase::GetState(OAFilterState* pState)
{
    CheckPointer(pState, E_POINTER);
    if (!m_pControl)
        return E_FAIL;
    // May block for up to 5 seconds while a state change is pending.
    return m_pControl->GetState(5000, pState);
}

int CDVConvertGraphBase::CheckCompletion(LONG* pCode, LONG_PTR* pParam)
{
    if (!m_pEvents)
        return 0;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // The timeout of 0 makes this a poll: it takes the events already queued and does not wait for
    // more. Events other than the three endings are dropped, and an ending returns at once,
    // leaving later events in the queue.
    while (SUCCEEDED(m_pEvents->GetEvent(&code, &p1, &p2, 0))) {
        // Freeing first is harmless to the use of p1 below: for these three codes it is a plain
        // result code or unused, not a pointer.
        m_pEvents->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_USERABORT || code == EC_ERRORABORT) {
            // Unreadable chunks are left out and do not stop the reader, so the graph itself
            // reports completion. When the whole source was to be converted, such a run is
            // reported as EC_ERRORABORT, with the losses as its text and a failure code in p1.
            if (code == EC_COMPLETE && m_bWholeSource && m_pAviSource) {
                const std::string lost =
                    ReadLossText(m_pAviSource->GetReadLosses(), m_pAviSource->GetTotalFrameCount());
                if (!lost.empty()) {
                    m_errorText = lost;
                    code = EC_ERRORABORT;
                    p1 = VFW_E_INVALID_FILE_FORMAT;
                }
            }
            if (pCode)
                *pCode = code;
            if (pParam)
                *pParam = p1;
            return 1;
        }
    }
    return 0;
}

HRESULT CDVConvertGraphBase::CreateGraph(IMediaEventSink** ppSink)
{
    // If a later step fails, the interfaces already obtained stay in their members until the
    // destructor releases them.
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_pGraph));
    if (FAILED(hr))
        return Fail(hr, "Could not create the Filter Graph Manager");
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pControl))))
        return Fail(hr, "Could not create the Media Control object");
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pEvents))))
        return Fail(hr, "Could not create the Media Event object");
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pSeeking))))
        return Fail(hr, "Could not create the Media Seek object");
    // The event sink is optional; a caller that asks for it owns the reference it receives.
    if (ppSink && FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(ppSink))))
        return Fail(hr, "Could not create the Event Sink object");
    return S_OK;
}

HRESULT CDVConvertGraphBase::AddAviSource(const char* path, CComPtr<IBaseFilter>& demux, AVIDemultiplexor** ppDemux)
{
    auto* pDemux = new (std::nothrow) AVIDemultiplexor;
    if (!pDemux)
        return Fail(E_OUTOFMEMORY, "Could not create the AVI reader");
    demux = pDemux;
    int32_t reason = 0;
    HRESULT hr = pDemux->Load(path, &reason);
    // Loading comes before the filter joins the graph. Both results count, because reason can name
    // a failure of its own.
    if (FAILED(hr) || reason != AviLoaded)
        return Fail(hr, AviLoadFailureText(reason));
    if (FAILED(hr = m_pGraph->AddFilter(pDemux, "AVI Demux")))
        return Fail(hr, "Could not add AVI demux");
    m_pAviSource = pDemux;
    // A plain pointer without a reference of its own, good for as long as demux or the graph holds
    // the filter.
    if (ppDemux)
        *ppDemux = pDemux;
    return S_OK;
}

std::string CDVConvertGraphBase::ReadLossText(const AviReadLosses& losses, int64_t totalFrames)
{
    char text[200];
    // The first match wins, from the worst case down, so lost sound is mentioned only when no
    // video chunk was lost. Frame numbers are kept from 0 and shown from 1: a first loss at 41
    // reads as frame 42. Empty text means there is nothing to report.
    if (losses.videoFramesRead == 0)
        std::snprintf(text, sizeof text, "No frame of the file could be read: the file is damaged.");
    else if (losses.videoChunksLost == 1)
        std::snprintf(text, sizeof text, "Frame %lld of %lld could not be read: the file is damaged there.",
                      static_cast<long long>(losses.firstVideoChunkLost + 1), static_cast<long long>(totalFrames));
    else if (losses.videoChunksLost > 1)
        std::snprintf(text, sizeof text,
                      "%lld of the %lld frames could not be read, the first of them frame %lld: the file is damaged "
                      "there.",
                      static_cast<long long>(losses.videoChunksLost), static_cast<long long>(totalFrames),
                      static_cast<long long>(losses.firstVideoChunkLost + 1));
    else if (losses.audioChunksLost > 0)
        std::snprintf(text, sizeof text, "Part of the sound could not be read: the file is damaged there.");
    else
        return {};
    return text;
}

HRESULT CDVConvertGraphBase::AddFilter(IBaseFilter* pFilter, const char* name, const char* addText)
{
    HRESULT hr = m_pGraph->AddFilter(pFilter, name);
    return FAILED(hr) ? Fail(hr, addText) : hr;
}

HRESULT CDVConvertGraphBase::AddSystemFilter(REFCLSID clsid, const char* name, const char* createText,
                                             const char* addText, IBaseFilter** ppFilter)
{
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(ppFilter));
    if (FAILED(hr))
        return Fail(hr, createText);
    // If adding fails, the new filter is still in ppFilter, and the caller's pointer has to
    // release it.
    return AddFilter(*ppFilter, name, addText);
}

HRESULT CDVConvertGraphBase::AddDvSplitter(CComPtr<IBaseFilter>& splitter, CComPtr<IPin>& input)
{
    HRESULT hr = AddSystemFilter(CLSID_DVSplitter, "DV Splitter", "Could not create DV splitter",
                                 "Could not add DV splitter", &splitter);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = FindFilterPin(splitter, PINDIR_INPUT, &input)))
        return Fail(hr, "Could not get DV splitter input");
    return S_OK;
}

// Chains the upstream pin, a timestamp filter and the DV multiplexer. Only the multiplexer is
// handed back, for the sound to be connected to; the graph's own reference keeps the timestamp
// filter alive after the local pointer is gone. connectText names the first link and muxText the
// second, since the callers differ in what lies upstream.
HRESULT CDVConvertGraphBase::AddTimestampFixAndDvMux(IPin* pUpstream, const char* connectText,
                                                     CComPtr<IBaseFilter>& dvMux, const char* muxText)
{
    HRESULT created = S_OK;
    CComPtr<IBaseFilter> timestamps(new (std::nothrow) CDVTimestampFix(&created));
    if (!timestamps || FAILED(created))
        return Fail(timestamps ? created : E_OUTOFMEMORY, "Could not create the DV TS");
    HRESULT hr = AddFilter(timestamps, "DV TS", "Could not add DV TS");
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = ConnectPinToFilter(m_pGraph, pUpstream, timestamps)))
        return Fail(hr, connectText);
    if (FAILED(hr = AddSystemFilter(CLSID_DVMux, "DV Mux", "Could not create DV mux", "Could not add DV mux", &dvMux)))
        return hr;
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, timestamps, dvMux)))
        return Fail(hr, muxText);
    return S_OK;
}

HRESULT CDVConvertGraphBase::AddFileWriter(const char* path, IBaseFilter* pUpstream, const char* connectText)
{
    CComPtr<IBaseFilter> writer;
    HRESULT hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer));
    if (FAILED(hr))
        return Fail(hr, "Could not create the file writer");
    // The output path also serves as the filter's name in the graph.
    if (FAILED(hr = AddFilter(writer, path, "Could not add the file writer")))
        return hr;
    CComPtr<IFileSinkFilter2> sink;
    if (FAILED(hr = writer->QueryInterface(IID_PPV_ARGS(&sink))) || FAILED(hr = sink->SetFileName(path, nullptr)))
        return Fail(hr, "Could not set the output file name");
    // An existing file at this path is replaced.
    if (FAILED(hr = sink->SetMode(AM_FILE_OVERWRITE)))
        return Fail(hr, "Could not configure file writer");
    if (FAILED(hr = ConnectFilters(m_pGraph, pUpstream, writer)))
        return Fail(hr, connectText);
    return S_OK;
}

HRESULT CDVConvertGraphBase::RouteThroughTypeConnector(IBaseFilter* pSplitter, IPin* pSplitterInput)
{
    AM_MEDIA_TYPE mt{};
    HRESULT hr = pSplitterInput->ConnectionMediaType(&mt);
    if (FAILED(hr))
        return Fail(hr, "Could not get input type for DV Splitter");
    // Byte 1 of the DVINFO lies in the first audio source word, and its low four bits are the
    // audio mode, where 0x0F stands for no valid sound: 0xCF matches, 0xC0 does not. A word of all
    // ones, meaning no pack, matches too. The size test guards the read of that byte.
    const bool silent = mt.formattype == FORMAT_DvInfo && mt.cbFormat >= 2 && (mt.pbFormat[1] & 0x0F) == 0x0F;
    // Frees the format block that pbFormat points to, so silent has to be worked out before it.
    FreeMediaType(mt);
    if (!silent)
        return S_OK;

    CComPtr<IPin> upstream;
    // Asked for while the link still exists; once the input is disconnected it can no longer name
    // its partner.
    if (FAILED(hr = pSplitterInput->ConnectedTo(&upstream)))
        return Fail(hr, "Cound not get DV Splitter connection");
    // The graph's Disconnect breaks one side only, so both pins need a call before either can be
    // connected again.
    m_pGraph->Disconnect(upstream);
    m_pGraph->Disconnect(pSplitterInput);
    HRESULT created = S_OK;
    CComPtr<IBaseFilter> connector(new (std::nothrow) CDVTypeConnector(&created));
    if (!connector || FAILED(created))
        return E_FAIL;
    if (FAILED(hr = AddFilter(connector, "DV Subtype Filter", "Could not reconnect to DV Splitter")))
        return hr;
    // Rebuilds the link through the type connector, from the same upstream pin to the splitter.
    // This is done while the splitter's outputs are still open, which is why the builders call
    // this method before connecting them.
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, upstream, connector)) ||
        FAILED(hr = ConnectFiltersDirect(m_pGraph, connector, pSplitter)))
        return Fail(hr, "Could not reconnect to DV Splitter");
    return S_OK;
}

// Creates a new converter on each call, so every sound pin reaches the DV multiplexer through a
// filter of its own. connectText describes the link into the converter, as the source of the pin
// depends on the caller.
HRESULT CDVConvertGraphBase::AddAudioTrans(IPin* pAudio, IBaseFilter* pDvMux, const char* connectText)
{
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> trans(new (std::nothrow) CAudioTrans(nullptr, &hr));
    if (!trans || FAILED(hr))
        return Fail(trans ? hr : E_OUTOFMEMORY, "Could not create the Audio trans");
    if (FAILED(hr = AddFilter(trans, "Audio Trans", "Could not add Audio trans")))
        return hr;
    if (FAILED(hr = ConnectPinToFilter(m_pGraph, pAudio, trans)))
        return Fail(hr, connectText);
    if (FAILED(hr = ConnectFilters(m_pGraph, trans, pDvMux)))
        return Fail(hr, "Could not connect Audio trans to DV mux");
    return S_OK;
}

HRESULT CDVConvertGraphBase::ConnectSplitterToAviMux(IBaseFilter* pSplitter, IBaseFilter* pAviMux,
                                                     const char* videoText)
{
    // The video has to be connected first, because the loop below treats each output pin it still
    // finds as sound.
    HRESULT hr = ConnectFilters(m_pGraph, pSplitter, pAviMux);
    if (FAILED(hr))
        return Fail(hr, videoText);
    CComPtr<IPin> audio;
    // The search has to stop finding a pin once it is connected; that is how each pass moves on to
    // the next pin and how the loop ends. A splitter without sound pins passes straight through
    // and still succeeds.
    while (SUCCEEDED(FindFilterPin(pSplitter, PINDIR_OUTPUT, &audio)) && audio) {
        if (FAILED(hr = ConnectPinToFilter(m_pGraph, audio, pAviMux)))
            return Fail(hr, "Could not connect DV splitter audio to AVI Mux");
        // Gives back the connected pin and empties the pointer before the next search writes to
        // it.
        audio.Release();
    }
    return S_OK;
}

HRESULT CDVConvertGraphBase::ConnectSplitterAudio(IBaseFilter* pSplitter, IBaseFilter* pDvMux, const char* connectText)
{
    CComPtr<IPin> audio;
    // The same walk as in ConnectSplitterToAviMux, but towards the DV multiplexer with a converter
    // for each pin. The splitter's video output must already be connected, or it would be taken
    // for sound here.
    while (SUCCEEDED(FindFilterPin(pSplitter, PINDIR_OUTPUT, &audio)) && audio) {
        const HRESULT hr = AddAudioTrans(audio, pDvMux, connectText);
        if (FAILED(hr))
            return hr;
        audio.Release();
    }
    return S_OK;
}

const char* const CDVConvertGraphBase::kSecondPairLost =
    "This DV AVI file has a second sound stream that its DV frames do not carry; it would be lost";

HRESULT CDVConvertGraphBase::CheckSecondSoundPair(AVIDemultiplexor* pDemux)
{
    if (!pDemux || !pDemux->HasSecondSoundStream())
        return S_OK;
    const AviStreamIndex& video = pDemux->GetStreamIndex(0);
    // Entries with a negative offset or no size have no data to read, so the first frame that is
    // really there is used to judge the file.
    const auto first = std::find_if(video.map.begin(), video.map.end(),
                                    [](const auto& entry) { return entry.second.offset >= 0 && entry.second.size > 0; });
    if (first != video.map.end()) {
        // One frame of 12 DIF sequences is the most that is read, even if the chunk is larger; the
        // chunk's full size is still passed along as the last argument.
        std::vector<BYTE> frame(size_t(std::min<int32_t>(first->second.size, 144000)));
        const DWORD read = pDemux->ReadChunk(first->second.offset, 0, frame.data(), DWORD(frame.size()),
                                             DWORD(first->second.size));
        dvdif::AudioInfo info;
        // A four-channel frame already carries the second pair, so nothing would be lost. Every
        // other outcome, including no frame at all or one that cannot be read, ends in the refusal
        // below.
        if (read && dvdif::ReadAudioInfo(frame.data(), LONG(read), 1, &info) && info.fourChannel)
            return S_OK;
    }
    return Fail(E_FAIL, kSecondPairLost);
}

HRESULT CDVConvertGraphBase::WriteInfoPlaceholder(IBaseFilter* pAviMux, const std::string& text)
{
    CComPtr<IPersistMediaPropertyBag> persist;
    HRESULT hr = pAviMux->QueryInterface(IID_PPV_ARGS(&persist));
    if (FAILED(hr))
        return Fail(hr, "Could not query IPersistMediaPropertyBag");
    CComPtr<IMediaPropertyBag> bag;
    if (FAILED(hr = CoCreateInstance(CLSID_MediaPropertyBag, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&bag))))
        return Fail(hr, "Could not create property bag");
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = KobuBstrFromUtf8(text);
    if (!value.bstrVal)
        return Fail(E_OUTOFMEMORY, "Could not allocate property bag string");
    // The name gives the list and then the chunk: the AVI multiplexer stores the text as a "KoBu"
    // chunk in the file's "INFO" list.
    hr = bag->Write("INFO/KoBu", &value);
    // Frees the string before the result is looked at, so that it is released on both paths.
    VariantClear(&value);
    if (FAILED(hr))
        return Fail(hr, "Could not allocate property bag buffer");
    return persist->Load(bag, nullptr);
}

HRESULT CDVConvertGraphBase::SetNotifyAndNoClock(LONG_PTR instance)
{
    // The window receives m_uNotifyMsg when events are waiting, with instance as the message's
    // lParam; CheckCompletion then collects them.
    HRESULT hr =
        m_pEvents->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hNotifyWnd), static_cast<LONG>(m_uNotifyMsg), instance);
    if (FAILED(hr))
        return Fail(hr, "Could not set notify hwnd");
    CComPtr<IMediaFilter> filter;
    // A null sync source takes the reference clock away, so samples are not held back until their
    // time and the conversion is not tied to playing speed.
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&filter))) || FAILED(hr = filter->SetSyncSource(nullptr)))
        return Fail(hr, "Could not set sync source");
    return S_OK;
}

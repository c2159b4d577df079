/*
 * Builds a graph that runs from the AVI demultiplexer through a sample grabber into a null
 * renderer, and writes each grabbed sample to the owner's file handle. Type 1 connects straight to
 * the grabber; other types pass the timestamp filter and the DV Mux first. The static callback
 * finds its object through s_pInstance, so one object at a time can receive frames. Build stores
 * the output handle last, so the graph must not run before Build has succeeded.
 */
#include "dv/DVToRawDVGraph.h"

#include "core/graph/GraphPins.h"
#include "dv/AVIDemultiplexor.h"

#include "com/ComPtr.h"
#include "win32/Kernel.h"

CDVToRawDVGraph* CDVToRawDVGraph::s_pInstance = nullptr;

CDVToRawDVGraph::CDVToRawDVGraph()
{
    m_bWholeSource = true;
    s_pInstance = this;
}

// The graph is stopped before the callback is detached and s_pInstance cleared, so that no frame
// is still on its way. The sink goes last because WriteFrame uses it to report errors.
CDVToRawDVGraph::~CDVToRawDVGraph()
{
    if (m_pEvents)
        m_pEvents->SetNotifyWindow(0, 0, 0);
    if (m_pControl)
        Stop();
    if (m_pGrabber) {
        m_pGrabber->SetCallback(nullptr);
        m_pGrabber->Release();
    }
    s_pInstance = nullptr;
    if (m_pSink)
        m_pSink->Release();
}

// S_OK is returned even after a failed write, so the error reaches the owner through the event
// alone.
HRESULT CDVToRawDVGraph::GrabberCallback(IMediaSample* pSample, REFERENCE_TIME*, REFERENCE_TIME*, BOOL)
{
    if (s_pInstance)
        s_pInstance->WriteFrame(pSample);
    return S_OK;
}

void CDVToRawDVGraph::WriteFrame(IMediaSample* pSample)
{
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    const DWORD length = static_cast<DWORD>(pSample->GetActualDataLength());
    DWORD written = 0;
    if (WriteFile(m_hOutput, data, length, &written, nullptr) && written == length)
        return;
    // The first failure of a run is reported; the frames keep coming until the owner stops.
    const DWORD error = GetLastError();
    if (m_hNotifyWnd && !m_bWriteErrorReported && m_pSink) {
        m_bWriteErrorReported = true;
        // A short write can leave the last error at 0, which HRESULT_FROM_WIN32 would turn into
        // success; ERROR_WRITE_FAULT takes its place.
        m_pSink->Notify(EC_ERRORABORT, HRESULT_FROM_WIN32(error ? error : ERROR_WRITE_FAULT), 0);
    }
}

HRESULT CDVToRawDVGraph::Build(const char* sourcePath, HANDLE output, int32_t sourceType)
{
    HRESULT hr = CreateGraph(&m_pSink);
    if (FAILED(hr))
        return hr;
    CComPtr<IBaseFilter> demux;
    AVIDemultiplexor* pDemux = nullptr;
    if (FAILED(hr = AddAviSource(sourcePath, demux, &pDemux)))
        return hr;
    m_rtDuration = pDemux->GetDuration();

    HRESULT created = S_OK;
    CComPtr<IBaseFilter> grabber(new (std::nothrow) CSampleGrabber(nullptr, &created));
    if (!grabber || FAILED(created))
        return Fail(grabber ? created : E_OUTOFMEMORY, "Could not create grabber");
    if (FAILED(hr = AddFilter(grabber, "DV Grabber", "Could not add grabber")))
        return hr;
    // This reference outlives the local pointer and is released in the destructor.
    grabber->QueryInterface(IID_PPV_ARGS(&m_pGrabber));
    m_mtGrab.InitMediaType();
    m_mtGrab.SetType(&MEDIATYPE_Interleaved);
    m_mtGrab.SetSubtype(&MEDIASUBTYPE_dvsd);
    m_pGrabber->SetAcceptedMediaType(&m_mtGrab);
    m_pGrabber->SetCallback(GrabberCallback);

    // A type 1 file already stores picture and sound interleaved in one stream, so it needs no
    // multiplexer.
    if (sourceType == 1) {
        if (FAILED(hr = ConnectFiltersDirect(m_pGraph, demux, grabber)))
            return Fail(hr, "Could not connect pins");
    } else {
        // The demultiplexer's video, timed without gaps, gets its audio back from the DV Mux.
        CComPtr<IPin> video;
        if (FAILED(hr = FindFilterPin(demux, PINDIR_OUTPUT, &video)))
            return Fail(hr, "Could not connect Avi demux to DV TS");
        CComPtr<IBaseFilter> dvMux;
        if (FAILED(hr = AddTimestampFixAndDvMux(video, "Could not connect Avi demux to DV TS", dvMux)))
            return hr;
        if (FAILED(hr = CheckSecondSoundPair(pDemux)))
            return hr;
        CComPtr<IPin> audio;
        // A source without an audio pin is no error: the test stops early and the frames are
        // written without added sound.
        if (SUCCEEDED(GetOutputPinByMajorType(demux, MEDIATYPE_Audio, &audio)) && audio &&
            FAILED(hr = AddAudioTrans(audio, dvMux)))
            return hr;
        if (FAILED(hr = ConnectFilters(m_pGraph, dvMux, grabber)))
            return Fail(hr, "Could not connect DV mux to AVI mux");
    }

    // The null renderer just ends the chain and discards the samples, which the grabber's callback
    // has already written.
    CComPtr<IBaseFilter> renderer;
    if (FAILED(hr = AddSystemFilter(CLSID_NullRenderer, "Null Renderer", "Could not create null renderer",
                                    "Could not add null renderer", &renderer)))
        return hr;
    if (FAILED(hr = ConnectFilters(m_pGraph, grabber, renderer)))
        return Fail(hr, "Could not connect grabber to null renderer");
    if (FAILED(hr = SetNotifyAndNoClock()))
        return hr;
    m_hOutput = output;
    m_bBuilt = true;
    return S_OK;
}

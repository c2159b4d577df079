/*
 * Builds and runs a graph that leads the reader's sound through a WAV destination filter into a
 * file writer. Build works in a fixed order: graph, reader, WAV filter, sound connection, writer,
 * notification; the first failure ends it. Only its last step sets m_built, and until then Run and
 * Stop do nothing and answer S_OK.
 */
#include "hdv/M2TAudioGraph.h"

#include "com/ComPtr.h"
#include "core/base/VideoFileType.h"
#include "core/graph/GraphPins.h"
#include "core/graph/OverlayAviSteps.h"
#include "core/graph/WavDestFilter.h"
#include "dshow/base/Guids.h"
#include "hdv/HdvDemultiplexor.h"

// The system's text buffer of this graph holds 255 characters and the terminator.
CM2TAudioGraph::CM2TAudioGraph() : CReaderSoundGraph(256) {}

CM2TAudioGraph::~CM2TAudioGraph()
{
    // Stopping comes first, so that the graph is done with the WAV filter before this object's
    // reference to it goes.
    SilenceAndStop();
    if (m_pWavDest) {
        m_pWavDest->Release();
        m_pWavDest = nullptr;
    }
}

HRESULT CM2TAudioGraph::Build(const char* source, const char* output, int32_t type)
{
    const bool is720 = type == VideoFileHdv720;
    m_output = output ? output : "";
    if (IsSameFile(source ? source : "", m_output))
        return Fail(E_INVALIDARG, "The output file is the source file itself. Please choose another output file.");
    HRESULT hr;
    if (FAILED(hr = CreateGraph()))
        return hr;
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pSeeking))))
        return Fail(hr, "Could not create the Media Seek object");
    if (FAILED(hr = LoadReader(source, is720)))
        return hr;
    if (FAILED(hr = m_pGraph->AddFilter(m_pReader, "M2T reader")))
        return Fail(hr, "Could not add M2T reader");
    CComPtr<IPin> audio;
    if (FAILED(hr = GetOutputPinByMajorType(m_pReader, MEDIATYPE_Audio, &audio.p)))
        return Fail(hr, "Could not get audio pin");
    HRESULT made = S_OK;
    m_pWavDest = new (std::nothrow) CWavDestFilter(nullptr, &made);
    // The constructor reports trouble through made; no reference has been taken yet, so the object
    // is deleted rather than released.
    if (!m_pWavDest || FAILED(made)) {
        delete m_pWavDest;
        m_pWavDest = nullptr;
        return Fail(E_FAIL, "Could not create Wav dest");
    }
    // This reference is the object's own, beside the graph's, and keeps m_pWavDest usable until
    // the destructor releases it.
    m_pWavDest->AddRef();
    if (FAILED(hr = m_pGraph->AddFilter(m_pWavDest, "Wav Dest")))
        return Fail(hr, "Could not add Wav dest");
    CComPtr<IPin> in;
    if (FAILED(hr = FindFilterPin(m_pWavDest, PINDIR_INPUT, &in.p)))
        return Fail(hr, "Could not get Wav dest pin");
    if (FAILED(hr = ConnectSound(audio, in)))
        return Fail(hr, "Could not connect audio stream to WAV");
    if (FAILED(hr = AddFileWriter(m_pWavDest, m_output, "Could not connect Wav dest to file writer")))
        return hr;
    CComPtr<IPin> upstream;
    // Only whether the input has a partner matters here; upstream is not used further.
    hr = in->ConnectedTo(&upstream.p);
    if (FAILED(hr))
        return Fail(hr == VFW_E_NOT_CONNECTED ? E_FAIL : hr, "MPEG decoder filter is not compatible with WAV output");
    if (FAILED(hr = SetNotifyAndNoClock(m_hNotifyWnd, m_uNotifyMsg)))
        return Fail(hr, m_lastError);
    m_built = true;
    return S_OK;
}

HRESULT CM2TAudioGraph::ConnectSound(IPin* audio, IPin* in)
{
    // PCM first, so that the graph puts a decoder in; then the MPEG audio as it is; then any tag.
    HRESULT hr = E_FAIL;
    // The filter must know the accepted tag before each try. Only the two errors for formats that
    // do not fit lead on: when PCM ends in VFW_E_CANNOT_CONNECT, 0x50 is tried next, while another
    // error is returned at once.
    for (WORD tag : {WORD(WAVE_FORMAT_PCM), WORD(0x50), WORD(0)}) {
        m_pWavDest->m_wAcceptedTag = tag;
        hr = ConnectPinToFilter(m_pGraph, audio, m_pWavDest);
        if (SUCCEEDED(hr)) {
            AM_MEDIA_TYPE type{};
            if (SUCCEEDED(in->ConnectionMediaType(&type))) {
                if (type.cbFormat >= sizeof(WAVEFORMATEX) && type.pbFormat)
                    m_tag = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->wFormatTag;
                // ConnectionMediaType hands the caller a format block of its own, which has to be
                // freed even when it was too short to read a tag from.
                FreeMediaType(type);
            }
            return hr;
        }
        if (hr != VFW_E_CANNOT_CONNECT && hr != VFW_E_NO_ACCEPTABLE_TYPES)
            return hr;
    }
    return hr;
}

HRESULT CM2TAudioGraph::Run() { return m_built ? CM2TFileGraph::Run() : S_OK; }

HRESULT CM2TAudioGraph::Stop() { return m_built ? CM2TFileGraph::Stop() : S_OK; }

bool CM2TAudioGraph::GetEvent(LONG* code, LONG_PTR* param) { return TakeEndEvent(code, param); }

int64_t CM2TAudioGraph::BytesWritten() const { return m_pWavDest ? m_pWavDest->m_cbWavData : 0; }

WORD CM2TAudioGraph::FormatTag() const { return m_pWavDest ? m_tag : 0; }

#include "avchd/AVCAudioGraph.h"

#include "avchd/AvcDemultiplexor.h"
#include "com/ComPtr.h"
#include "core/graph/AudioSizerTrans.h"
#include "core/graph/Dump.h"
#include "core/graph/GraphPins.h"
#include "core/graph/OverlayAviSteps.h"
#include "core/graph/WavDestFilter.h"
#include "dshow/base/Guids.h"

#include <algorithm>
#include <filesystem>

// The system's text buffer of this graph holds 255 characters and the terminator.
CAVCAudioGraph::CAVCAudioGraph() : CAvcFileGraph(256) {}

CAVCAudioGraph::~CAVCAudioGraph()
{
    if (m_pEvents)
        m_pEvents->SetNotifyWindow(0, 0, 0);
    CAvcFileGraph::Stop();
    if (m_pWavDest) {
        m_pWavDest->Release();
        m_pWavDest = nullptr;
    }
    if (m_pDump) {
        m_pDump->NonDelegatingRelease();
        m_pDump = nullptr;
    }
}

HRESULT CAVCAudioGraph::FailBuild(HRESULT hr, const std::string& text)
{
    // A build that failed leaves no file of its own behind.
    if (m_outputMade) {
        std::error_code ec;
        std::filesystem::remove(m_output, ec);
        m_outputMade = false;
    }
    return Fail(hr, text);
}

HRESULT CAVCAudioGraph::Build(const char* source, const char* output)
{
    m_output = output ? output : "";
    if (IsSameFile(source ? source : "", m_output))
        return FailBuild(E_INVALIDARG, "The output file is the source clip itself. Please choose another output file.");
    HRESULT hr;
    if (FAILED(hr = CreateGraph()) || FAILED(hr = LoadReader(source)))
        return hr;
    m_progress.SetWhole(m_pDemux->Layout().ChunkSize(), m_pDemux->ClipLength());
    const int32_t type = m_pDemux->AudioType();
    if (type != AvcAudioLpcm && type != AvcAudioAc3)
        return FailBuild(E_FAIL, "Unknown audio type");
    if (FAILED(hr = m_pGraph->AddFilter(m_pDemux, "AVC reader")))
        return FailBuild(hr, "Could not add AVC reader");
    CComPtr<IPin> audio;
    if (FAILED(hr = GetOutputPinByMajorType(m_pDemux, MEDIATYPE_Audio, &audio.p)))
        return FailBuild(hr, "Could not get audio pin");
    if (FAILED(hr = type == AvcAudioLpcm ? BuildLpcm(audio, m_output.c_str()) : BuildAc3(audio, m_output.c_str())))
        return hr;
    if (FAILED(hr = SetNotifyAndNoClock(m_hNotifyWnd, m_uNotifyMsg))) {
        FailBuild(hr, m_lastError);
        return hr;
    }
    m_built = true;
    return S_OK;
}

HRESULT CAVCAudioGraph::BuildLpcm(IPin* audio, const char* output)
{
    HRESULT made = S_OK;
    CComPtr<IBaseFilter> sizer(new (std::nothrow) CAudioSizerTrans(nullptr, &made));
    if (!sizer || FAILED(made))
        return FailBuild(E_FAIL, "Could not create audio sizer");
    HRESULT hr = m_pGraph->AddFilter(sizer, "Audio Sizer");
    if (FAILED(hr))
        return FailBuild(hr, "Could not add audio sizer");
    m_pWavDest = new (std::nothrow) CWavDestFilter(nullptr, &made);
    if (!m_pWavDest || FAILED(made)) {
        delete m_pWavDest;
        m_pWavDest = nullptr;
        return FailBuild(E_FAIL, "Could not create Wav dest");
    }
    m_pWavDest->AddRef();
    m_pWavDest->m_wAcceptedTag = WAVE_FORMAT_PCM;
    if (FAILED(hr = m_pGraph->AddFilter(m_pWavDest, "Wav Dest")))
        return FailBuild(hr, "Could not add Wav dest");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, audio, sizer)))
        return FailBuild(hr, "Could not connect audio to sizer");
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, sizer, m_pWavDest)))
        return FailBuild(hr, "Could not connect audio sizer to WAV");
    hr = AddFileWriter(m_pWavDest, output, "Could not connect WAV to file writer");
    if (FAILED(hr))
        return FailBuild(hr, m_lastError);
    return S_OK;
}

HRESULT CAVCAudioGraph::BuildAc3(IPin* audio, const char* output)
{
    HRESULT made = S_OK;
    m_pDump = new (std::nothrow) CDump(nullptr, &made);
    if (!m_pDump || FAILED(made)) {
        delete m_pDump;
        m_pDump = nullptr;
        return FailBuild(E_FAIL, "");
    }
    m_pDump->NonDelegatingAddRef();
    CComPtr<IBaseFilter> filter;
    CComPtr<IFileSinkFilter> sink;
    HRESULT hr = m_pDump->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter.p));
    if (SUCCEEDED(hr))
        hr = m_pDump->NonDelegatingQueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink.p));
    if (FAILED(hr))
        return FailBuild(hr, "Could not query IFileSinkFilter");
    if (FAILED(hr = sink->SetFileName(output, nullptr)))
        return FailBuild(hr, "Could not configure the AC3 writer");
    m_outputMade = true;
    if (FAILED(hr = m_pGraph->AddFilter(filter, "AC3 Writer")))
        return FailBuild(hr, "Could not add AC3 writer");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, audio, filter)))
        return FailBuild(hr, "Could not connect audio to AC3 writer");
    return S_OK;
}

void CAVCAudioGraph::SetRange(int64_t start, int32_t startFrame, int64_t stop, int32_t stopFrame)
{
    if (!m_pDemux)
        return;
    m_pDemux->SetStartPosition(start, startFrame);
    m_pDemux->SetStopPosition(stop, stopFrame);
    m_progress.SetRange(start, stop, m_pDemux->ClipLength());
}

HRESULT CAVCAudioGraph::GetProgress(int64_t* progress)
{
    CheckPointer(progress, E_POINTER);
    if (!m_pDemux)
        return E_UNEXPECTED;
    int64_t position = 0;
    const HRESULT hr = m_pDemux->GetCurrentPosition(&position);
    if (FAILED(hr))
        return hr;
    *progress = m_progress.At(position);
    return hr;
}

HRESULT CAVCAudioGraph::GetDuration(int64_t* length) const
{
    if (!m_pDemux)
        return E_NOTIMPL;
    if (length)
        *length = m_progress.rangeLength;
    return S_OK;
}

int32_t CAVCAudioGraph::GetSink() const
{
    if (m_pWavDest)
        return int32_t(m_pWavDest->m_cbWavData);
    if (m_pDump)
        return int32_t(m_pDump->BytesWritten());
    return 0;
}

HRESULT CAVCAudioGraph::Run() { return m_built ? CAvcFileGraph::Run() : S_OK; }

HRESULT CAVCAudioGraph::Stop() { return m_built ? CAvcFileGraph::Stop() : S_OK; }

bool CAVCAudioGraph::GetEvent(LONG* code, LONG_PTR* param) { return TakeEndEvent(code, param); }

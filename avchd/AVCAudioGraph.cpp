#include "avchd/AVCAudioGraph.h"

#include "avchd/AvcDemultiplexor.h"
#include "com/ComPtr.h"
#include "core/graph/GraphPins.h"
#include "core/graph/OverlayAviSteps.h"

// The system's text buffer of this graph holds 255 characters and the terminator.
CAVCAudioGraph::CAVCAudioGraph() : CAvcFileGraph(256) {}

CAVCAudioGraph::~CAVCAudioGraph()
{
    if (m_pEvents)
        m_pEvents->SetNotifyWindow(0, 0, 0);
    CAvcFileGraph::Stop();
}

HRESULT CAVCAudioGraph::FailBuild(HRESULT hr, const std::string& text)
{
    m_sinks.RemoveOutput();
    return Fail(hr, text);
}

HRESULT CAVCAudioGraph::Build(const char* source, const char* output)
{
    const std::string out = output ? output : "";
    if (IsSameFile(source ? source : "", out))
        return FailBuild(E_INVALIDARG, "The output file is the source clip itself. Please choose another output file.");
    HRESULT hr;
    if (FAILED(hr = CreateGraph()) || FAILED(hr = LoadReader(source)))
        return hr;
    SetProgressUnit(m_pDemux->Layout().ChunkSize(), m_pDemux->ClipLength());
    const int32_t type = m_pDemux->AudioType();
    if (type != AvcAudioLpcm && type != AvcAudioAc3)
        return FailBuild(E_FAIL, "Unknown audio type");
    if (FAILED(hr = m_pGraph->AddFilter(m_pDemux, "AVC reader")))
        return FailBuild(hr, "Could not add AVC reader");
    CComPtr<IPin> audio;
    if (FAILED(hr = GetOutputPinByMajorType(m_pDemux, MEDIATYPE_Audio, &audio.p)))
        return FailBuild(hr, "Could not get audio pin");
    std::string failure;
    if (type == AvcAudioAc3) {
        if (FAILED(hr = m_sinks.ConnectAc3Writer(m_pGraph, audio, out.c_str(), &failure)))
            return FailBuild(hr, failure);
    } else if (FAILED(hr = m_sinks.AddWavDest(m_pGraph, &failure)) ||
               FAILED(hr = m_sinks.ConnectThroughSizer(m_pGraph, audio, false, &failure)) ||
               FAILED(hr = m_sinks.ConnectFileWriter(m_pGraph, out.c_str(), &failure))) {
        return FailBuild(hr, failure);
    }
    if (FAILED(hr = SetNotifyAndNoClock(m_hNotifyWnd, m_uNotifyMsg))) {
        FailBuild(hr, m_lastError);
        return hr;
    }
    m_built = true;
    return S_OK;
}

void CAVCAudioGraph::SetRange(int64_t start, int32_t startFrame, int64_t stop, int32_t stopFrame)
{
    if (!m_pDemux)
        return;
    m_pDemux->SetStartPosition(start, startFrame);
    m_pDemux->SetStopPosition(stop, stopFrame);
    SetProgressRange(start, stop);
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
    *progress = ProgressAt(position);
    return hr;
}

HRESULT CAVCAudioGraph::GetDuration(int64_t* length) const
{
    if (!m_pDemux)
        return E_NOTIMPL;
    if (length)
        *length = ProgressLength();
    return S_OK;
}

HRESULT CAVCAudioGraph::Run() { return m_built ? CAvcFileGraph::Run() : S_OK; }

HRESULT CAVCAudioGraph::Stop() { return m_built ? CAvcFileGraph::Stop() : S_OK; }

bool CAVCAudioGraph::GetEvent(LONG* code, LONG_PTR* param) { return TakeEndEvent(code, param); }

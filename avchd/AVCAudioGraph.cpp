#include "avchd/AVCAudioGraph.h"

#include "avchd/AvcDemultiplexor.h"
#include "com/ComPtr.h"
#include "core/graph/AudioFileSteps.h"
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
    m_unit = std::max<int64_t>(m_pDemux->Layout().ChunkSize(), 1);
    m_rangeLength = m_pDemux->ClipLength() / m_unit;
    m_rangeStart = 0;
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
    std::string failure;
    if (FAILED(hr = AddWavFileWriter(m_pGraph, m_pWavDest, output, &failure)))
        return FailBuild(hr, failure);
    return S_OK;
}

HRESULT CAVCAudioGraph::BuildAc3(IPin* audio, const char* output)
{
    std::string failure;
    const HRESULT hr = AddDumpWriter(m_pGraph, audio, output, nullptr, 0, "AC3 Writer", "AC3 writer", &m_pDump,
                                     &m_outputMade, &failure);
    return FAILED(hr) ? FailBuild(hr, failure) : hr;
}

void CAVCAudioGraph::SetRange(int64_t start, int32_t startFrame, int64_t stop, int32_t stopFrame)
{
    if (!m_pDemux)
        return;
    m_pDemux->SetStartPosition(start, startFrame);
    m_pDemux->SetStopPosition(stop, stopFrame);
    const uint64_t end = uint64_t(stop < 0 ? m_pDemux->ClipLength() : stop);
    const uint64_t unit = uint64_t(m_unit);
    m_rangeLength = std::max<int64_t>(int64_t((end - uint64_t(start)) / unit), 1);
    m_rangeStart = int64_t(uint64_t(start) / unit);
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
    const int64_t u = position / m_unit;
    *progress = std::min(u >= m_rangeStart ? u - m_rangeStart : 0, m_rangeLength);
    return hr;
}

HRESULT CAVCAudioGraph::GetDuration(int64_t* length) const
{
    if (!m_pDemux)
        return E_NOTIMPL;
    if (length)
        *length = m_rangeLength;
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

#include "avchd/AVCAudioGraph.h"

#include "avchd/AvcDemultiplexor.h"
#include "avchd/AvcGraphSteps.h"
#include "com/ComPtr.h"
#include "core/graph/AudioSizerTrans.h"
#include "core/graph/Dump.h"
#include "core/graph/GraphPins.h"
#include "core/graph/OverlayAviSteps.h"
#include "core/graph/WavDestFilter.h"
#include "dshow/base/Guids.h"

#include <algorithm>
#include <filesystem>

CAVCAudioGraph::CAVCAudioGraph() = default;

CAVCAudioGraph::~CAVCAudioGraph()
{
    if (m_pEvents)
        m_pEvents->SetNotifyWindow(0, 0, 0);
    if (m_pGraph && m_pControl)
        StopAndSettle(m_pControl);
    if (m_pWavDest) {
        m_pWavDest->Release();
        m_pWavDest = nullptr;
    }
    if (m_pDump) {
        m_pDump->NonDelegatingRelease();
        m_pDump = nullptr;
    }
    if (m_pDemux) {
        m_pDemux->NonDelegatingRelease();
        m_pDemux = nullptr;
    }
    ReleaseInterface(m_pEvents);
    ReleaseInterface(m_pControl);
    ReleaseInterface(m_pGraph);
}

HRESULT CAVCAudioGraph::Fail(HRESULT hr, const std::string& text)
{
    // The buffer of the system holds 255 characters and the terminator.
    m_lastError = text.substr(0, 255);
    // A build that failed leaves no file of its own behind.
    if (m_outputMade && !m_built) {
        std::error_code ec;
        std::filesystem::remove(m_output, ec);
        m_outputMade = false;
    }
    return FAILED(hr) ? hr : E_FAIL;
}

HRESULT CAVCAudioGraph::Build(const char* source, const char* output)
{
    m_output = output ? output : "";
    if (IsSameFile(source ? source : "", m_output))
        return Fail(E_INVALIDARG, "The output file is the source clip itself. Please choose another output file.");
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_pGraph));
    if (FAILED(hr))
        return Fail(hr, "Could not create the Filter Graph Manager");
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pControl))))
        return Fail(hr, "Could not create the Media Control object");
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pEvents))))
        return Fail(hr, "Could not create the Media Event object");
    std::string failure;
    if (FAILED(hr = CreateLoadedAvcReader(source, &m_pDemux, &failure)))
        return Fail(hr, failure);
    m_unit = std::max<int64_t>(m_pDemux->Layout().ChunkSize(), 1);
    m_rangeLength = m_pDemux->ClipLength() / m_unit;
    m_rangeStart = 0;
    const int32_t type = m_pDemux->AudioType();
    if (type != AvcAudioLpcm && type != AvcAudioAc3)
        return Fail(E_FAIL, "Unknown audio type");
    if (FAILED(hr = m_pGraph->AddFilter(m_pDemux, "AVC reader")))
        return Fail(hr, "Could not add AVC reader");
    CComPtr<IPin> audio;
    if (FAILED(hr = GetOutputPinByMajorType(m_pDemux, MEDIATYPE_Audio, &audio.p)))
        return Fail(hr, "Could not get audio pin");
    if (FAILED(hr = type == AvcAudioLpcm ? BuildLpcm(audio, m_output.c_str()) : BuildAc3(audio, m_output.c_str())))
        return hr;
    if (FAILED(hr = m_pEvents->SetNotifyWindow(OAHWND(m_hNotifyWnd), LONG(m_uNotifyMsg), 0)))
        return Fail(hr, "Could not set notify hwnd");
    CComPtr<IMediaFilter> clock;
    if (FAILED(m_pGraph->QueryInterface(IID_PPV_ARGS(&clock.p))) || !clock)
        return Fail(E_FAIL, "Could not set sync source");
    if (FAILED(hr = clock->SetSyncSource(nullptr)))
        return Fail(hr, "Could not set sync source");
    m_built = true;
    return S_OK;
}

HRESULT CAVCAudioGraph::BuildLpcm(IPin* audio, const char* output)
{
    HRESULT made = S_OK;
    CComPtr<IBaseFilter> sizer(new (std::nothrow) CAudioSizerTrans(nullptr, &made));
    if (!sizer || FAILED(made))
        return Fail(E_FAIL, "Could not create audio sizer");
    HRESULT hr = m_pGraph->AddFilter(sizer, "Audio Sizer");
    if (FAILED(hr))
        return Fail(hr, "Could not add audio sizer");
    m_pWavDest = new (std::nothrow) CWavDestFilter(nullptr, &made);
    if (!m_pWavDest || FAILED(made)) {
        delete m_pWavDest;
        m_pWavDest = nullptr;
        return Fail(E_FAIL, "Could not create Wav dest");
    }
    m_pWavDest->AddRef();
    m_pWavDest->m_wAcceptedTag = WAVE_FORMAT_PCM;
    if (FAILED(hr = m_pGraph->AddFilter(m_pWavDest, "Wav Dest")))
        return Fail(hr, "Could not add Wav dest");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, audio, sizer)))
        return Fail(hr, "Could not connect audio to sizer");
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, sizer, m_pWavDest)))
        return Fail(hr, "Could not connect audio sizer to WAV");
    CComPtr<IBaseFilter> writer;
    if (FAILED(hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer.p))))
        return Fail(hr, "Could not create the file writer");
    if (FAILED(hr = m_pGraph->AddFilter(writer, output)))
        return Fail(hr, "Could not add the file writer");
    CComPtr<IFileSinkFilter2> sink;
    if (FAILED(hr = writer->QueryInterface(IID_PPV_ARGS(&sink.p))) || FAILED(hr = sink->SetFileName(output, nullptr)))
        return Fail(hr, "Could not set the output file name");
    if (FAILED(hr = sink->SetMode(AM_FILE_OVERWRITE)))
        return Fail(hr, "Could not configure file writer");
    if (FAILED(hr = ConnectFilters(m_pGraph, m_pWavDest, writer)))
        return Fail(hr, "Could not connect WAV to file writer");
    return S_OK;
}

HRESULT CAVCAudioGraph::BuildAc3(IPin* audio, const char* output)
{
    HRESULT made = S_OK;
    m_pDump = new (std::nothrow) CDump(nullptr, &made);
    if (!m_pDump || FAILED(made)) {
        delete m_pDump;
        m_pDump = nullptr;
        return Fail(E_FAIL, "");
    }
    m_pDump->NonDelegatingAddRef();
    CComPtr<IBaseFilter> filter;
    CComPtr<IFileSinkFilter> sink;
    HRESULT hr = m_pDump->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter.p));
    if (SUCCEEDED(hr))
        hr = m_pDump->NonDelegatingQueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink.p));
    if (FAILED(hr))
        return Fail(hr, "Could not query IFileSinkFilter");
    if (FAILED(hr = sink->SetFileName(output, nullptr)))
        return Fail(hr, "Could not configure the AC3 writer");
    m_outputMade = true;
    if (FAILED(hr = m_pGraph->AddFilter(filter, "AC3 Writer")))
        return Fail(hr, "Could not add AC3 writer");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, audio, filter)))
        return Fail(hr, "Could not connect audio to AC3 writer");
    return S_OK;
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

HRESULT CAVCAudioGraph::Run()
{
    if (!m_built)
        return S_OK;
    const HRESULT hr = m_pControl->Run();
    return FAILED(hr) ? Fail(hr, "Could not run filter graph") : hr;
}

HRESULT CAVCAudioGraph::Stop()
{
    if (!m_built)
        return S_OK;
    const HRESULT hr = StopAndSettle(m_pControl);
    return FAILED(hr) ? Fail(hr, "Could not stop graph") : hr;
}

bool CAVCAudioGraph::GetEvent(LONG* code, LONG_PTR* param)
{
    return m_pEvents && TakeEndEvent(m_pEvents, code, param);
}

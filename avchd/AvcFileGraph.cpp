#include "avchd/AvcFileGraph.h"

#include "avchd/AvcDemultiplexor.h"
#include "com/ComPtr.h"
#include "core/text/Printf.h"

CAvcFileGraph::~CAvcFileGraph()
{
    if (m_pEvents)
        m_pEvents->SetNotifyWindow(0, 0, 0);
    Stop();
    if (m_pDemux) {
        m_pDemux->NonDelegatingRelease();
        m_pDemux = nullptr;
    }
    ReleaseInterface(m_pEvents);
    ReleaseInterface(m_pControl);
    ReleaseInterface(m_pGraph);
}

HRESULT CAvcFileGraph::Fail(HRESULT hr, const std::string& text)
{
    m_lastError = text.substr(0, m_errorChars - 1);
    return FAILED(hr) ? hr : E_FAIL;
}

HRESULT CAvcFileGraph::CreateGraph()
{
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_pGraph));
    if (FAILED(hr))
        return Fail(hr, "Could not create the Filter Graph Manager");
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pControl))))
        return Fail(hr, "Could not create the Media Control object");
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pEvents))))
        return Fail(hr, "Could not create the Media Event object");
    return S_OK;
}

HRESULT CAvcFileGraph::LoadReader(const char* path)
{
    auto* demux = new (std::nothrow) AVCDemultiplexor();
    if (!demux)
        return Fail(E_FAIL, "Could not create the AVC reader");
    demux->NonDelegatingAddRef();
    m_pDemux = demux;
    demux->SetPcmOutput(true);
    if (const int32_t reason = demux->Load(path ? path : ""); reason != AvcLoaded)
        return Fail(E_FAIL, Printf("Could not load AVC file (reason %d)", reason));
    return S_OK;
}

HRESULT CAvcFileGraph::SetNotifyAndNoClock(HWND window, UINT message)
{
    HRESULT hr = m_pEvents->SetNotifyWindow(OAHWND(window), LONG(message), 0);
    if (FAILED(hr))
        return Fail(hr, "Could not set notify hwnd");
    CComPtr<IMediaFilter> clock;
    if (FAILED(m_pGraph->QueryInterface(IID_PPV_ARGS(&clock.p))) || !clock)
        return Fail(E_FAIL, "Could not set sync source");
    if (FAILED(hr = clock->SetSyncSource(nullptr)))
        return Fail(hr, "Could not set sync source");
    return S_OK;
}

HRESULT CAvcFileGraph::Run()
{
    if (!m_pControl)
        return Fail(E_UNEXPECTED, "Could not run filter graph");
    const HRESULT hr = m_pControl->Run();
    return FAILED(hr) ? Fail(hr, "Could not run filter graph") : hr;
}

HRESULT CAvcFileGraph::Stop()
{
    if (!m_pControl)
        return S_OK;
    HRESULT hr = m_pControl->Stop();
    OAFilterState state = 0;
    while (SUCCEEDED(hr) && (hr = m_pControl->GetState(5000, &state)) == VFW_S_STATE_INTERMEDIATE) {
    }
    return FAILED(hr) ? Fail(hr, "Could not stop graph") : S_OK;
}

bool CAvcFileGraph::TakeEndEvent(LONG* code, LONG_PTR* param)
{
    if (!m_pEvents)
        return false;
    LONG c = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (m_pEvents->GetEvent(&c, &p1, &p2, 0) == S_OK) {
        m_pEvents->FreeEventParams(c, p1, p2);
        if (code)
            *code = c;
        if (param)
            *param = p1;
        if (c == EC_COMPLETE || c == EC_USERABORT || c == EC_ERRORABORT)
            return true;
    }
    return false;
}

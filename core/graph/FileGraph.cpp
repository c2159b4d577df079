/*
 * Builds and drives a graph that ends in a file writer. CreateGraph makes the manager and queries
 * its control and event interfaces, which the wiring steps use directly, so it must succeed first.
 * Run and Stop then drive the graph, while TakeEndEvent empties its event queue up to an end
 * event. Failing steps go through Fail, which leaves their text in m_lastError and returns a
 * failing HRESULT.
 */
#include "core/graph/FileGraph.h"

#include "com/ComPtr.h"
#include "core/graph/GraphPins.h"
#include "dshow/base/Guids.h"

CFileGraph::~CFileGraph()
{
    // The manager goes last, after the two interfaces queried from it. After a CreateGraph that
    // stopped early some of these are still null, which ReleaseInterface accepts.
    ReleaseInterface(m_pEvents);
    ReleaseInterface(m_pControl);
    ReleaseInterface(m_pGraph);
}

HRESULT CFileGraph::Fail(HRESULT hr, const std::string& text)
{
    // One character stays free for the terminator: with m_errorChars at 256, at most 255 are kept.
    m_lastError = text.substr(0, m_errorChars - 1);
    return FAILED(hr) ? hr : E_FAIL;
}

HRESULT CFileGraph::CreateGraph()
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

HRESULT CFileGraph::AddFileWriter(IBaseFilter* upstream, const std::string& output, const char* connectFailure)
{
    CComPtr<IBaseFilter> writer;
    HRESULT hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer.p));
    if (FAILED(hr))
        return Fail(hr, "Could not create the file writer");
    if (FAILED(hr = m_pGraph->AddFilter(writer, output.c_str())))
        return Fail(hr, "Could not add the file writer");
    CComPtr<IFileSinkFilter2> sink;
    if (FAILED(hr = writer->QueryInterface(IID_PPV_ARGS(&sink.p))) || FAILED(hr = sink->SetFileName(output.c_str(), nullptr)))
        return Fail(hr, "Could not set the output file name");
    if (FAILED(hr = sink->SetMode(AM_FILE_OVERWRITE)))
        return Fail(hr, "Could not configure file writer");
    // Both filters must already be in the graph here, because the manager connects only filters it
    // holds.
    if (FAILED(hr = ConnectFilters(m_pGraph, upstream, writer)))
        return Fail(hr, connectFailure);
    return S_OK;
}

HRESULT CFileGraph::SetNotifyAndNoClock(HWND window, UINT message)
{
    HRESULT hr = m_pEvents->SetNotifyWindow(OAHWND(window), LONG(message), 0);
    if (FAILED(hr))
        return Fail(hr, "Could not set notify hwnd");
    CComPtr<IMediaFilter> clock;
    if (FAILED(m_pGraph->QueryInterface(IID_PPV_ARGS(&clock.p))) || !clock)
        return Fail(E_FAIL, "Could not set sync source");
    // With no reference clock, nothing waits for sample times, so the file is written as fast as
    // the filters can deliver.
    if (FAILED(hr = clock->SetSyncSource(nullptr)))
        return Fail(hr, "Could not set sync source");
    return S_OK;
}

HRESULT CFileGraph::Run()
{
    if (!m_pControl)
        return Fail(E_UNEXPECTED, "Could not run filter graph");
    const HRESULT hr = m_pControl->Run();
    return FAILED(hr) ? Fail(hr, "Could not run filter graph") : hr;
}

HRESULT CFileGraph::Stop()
{
    if (!m_pControl)
        return S_OK;
    HRESULT hr = m_pControl->Stop();
    OAFilterState state = 0;
    // The condition does all the work: each GetState blocks for up to 5 s, and a failed Stop or
    // GetState ends the loop with its error in hr.
    while (SUCCEEDED(hr) && (hr = m_pControl->GetState(5000, &state)) == VFW_S_STATE_INTERMEDIATE) {
    }
    return FAILED(hr) ? Fail(hr, "Could not stop graph") : S_OK;
}

bool CFileGraph::TakeEndEvent(LONG* code, LONG_PTR* param)
{
    if (!m_pEvents)
        return false;
    LONG c = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // The zero timeout makes GetEvent return at once on an empty queue. Events behind an end event
    // stay queued.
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

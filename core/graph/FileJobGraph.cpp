/*
 * Runs a file-writing graph and reckons its progress. CreateGraph must succeed before the file
 * writer is added or notification is set up, since both use its interfaces; Run and Stop drive the
 * result. Progress is separate arithmetic on reader positions: SetProgressUnit fixes the unit and
 * whole length, SetProgressRange may then narrow it, and ProgressAt maps a position into that
 * range.
 */
#include "core/graph/FileJobGraph.h"

#include "com/ComPtr.h"
#include "core/graph/GraphPins.h"
#include "dshow/base/Guids.h"

#include <algorithm>

CFileJobGraph::~CFileJobGraph()
{
    // Stopping needs m_pControl, so it comes before the releases; the manager itself is released
    // last.
    SilenceAndStop();
    ReleaseInterface(m_pEvents);
    ReleaseInterface(m_pControl);
    ReleaseInterface(m_pGraph);
}

void CFileJobGraph::SilenceAndStop()
{
    // The window is detached first, so that events raised while the graph stops no longer post
    // messages to it.
    if (m_pEvents)
        m_pEvents->SetNotifyWindow(0, 0, 0);
    Stop();
}

HRESULT CFileJobGraph::Fail(HRESULT hr, const std::string& text)
{
    m_lastError = text.substr(0, m_errorChars - 1);
    return FAILED(hr) ? hr : E_FAIL;
}

HRESULT CFileJobGraph::CreateGraph()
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

HRESULT CFileJobGraph::SetNotifyAndNoClock(HWND window, UINT message)
{
    HRESULT hr = m_pEvents->SetNotifyWindow(OAHWND(window), LONG(message), 0);
    if (FAILED(hr))
        return Fail(hr, "Could not set notify hwnd");
    CComPtr<IMediaFilter> clock;
    if (FAILED(m_pGraph->QueryInterface(IID_PPV_ARGS(&clock.p))) || !clock)
        return Fail(E_FAIL, "Could not set sync source");
    // A null sync source lets the graph run at processing speed instead of in real time.
    if (FAILED(hr = clock->SetSyncSource(nullptr)))
        return Fail(hr, "Could not set sync source");
    return S_OK;
}

HRESULT CFileJobGraph::Run()
{
    if (!m_pControl)
        return Fail(E_UNEXPECTED, "Could not run filter graph");
    const HRESULT hr = m_pControl->Run();
    return FAILED(hr) ? Fail(hr, "Could not run filter graph") : hr;
}

HRESULT CFileJobGraph::Stop()
{
    if (!m_pControl)
        return S_OK;
    HRESULT hr = m_pControl->Stop();
    OAFilterState state = 0;
    // Repeats only while the state change is still under way; other success codes end the wait and
    // become S_OK below.
    while (SUCCEEDED(hr) && (hr = m_pControl->GetState(5000, &state)) == VFW_S_STATE_INTERMEDIATE) {
    }
    return FAILED(hr) ? Fail(hr, "Could not stop graph") : S_OK;
}

bool CFileJobGraph::TakeEndEvent(LONG* code, LONG_PTR* param) { return TakeGraphEndEvent(m_pEvents, code, param); }

void CFileJobGraph::SetProgressUnit(int64_t unit, int64_t length)
{
    // A unit of at least 1 keeps the divisions here, in SetProgressRange and in ProgressAt from
    // dividing by zero.
    m_unit = std::max<int64_t>(unit, 1);
    m_length = length;
    m_rangeLength = length / m_unit;
    // This resets the range to the whole length, so a narrower range must be set after the unit.
    m_rangeStart = 0;
}

void CFileJobGraph::SetProgressRange(int64_t start, int64_t stop)
{
    const uint64_t end = uint64_t(stop < 0 ? m_length : stop);
    const uint64_t unit = uint64_t(m_unit);
    // With unit 400000, start 1000000 and stop 3000000, the length is 2000000 / 400000 = 5 units
    // and the start is unit 2. A range shorter than one unit still counts as 1.
    m_rangeLength = std::max<int64_t>(int64_t((end - uint64_t(start)) / unit), 1);
    m_rangeStart = int64_t(uint64_t(start) / unit);
}

int64_t CFileJobGraph::ProgressAt(int64_t position) const
{
    const int64_t u = position / m_unit;
    // Positions before the range give 0 and those past it give its full length. In a range of 5
    // units from unit 2, position 2000000 at unit 400000 is unit 5, so 3 are done.
    return std::min(u >= m_rangeStart ? u - m_rangeStart : 0, m_rangeLength);
}

HRESULT CFileJobGraph::AddFileWriter(IBaseFilter* upstream, const std::string& path, const char* connectFailure)
{
    CComPtr<IBaseFilter> writer;
    HRESULT hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer.p));
    if (FAILED(hr))
        return Fail(hr, "Could not create the file writer");
    if (FAILED(hr = m_pGraph->AddFilter(writer, path.c_str())))
        return Fail(hr, "Could not add the file writer");
    CComPtr<IFileSinkFilter2> sink;
    if (FAILED(hr = writer->QueryInterface(IID_PPV_ARGS(&sink.p))) || FAILED(hr = sink->SetFileName(path.c_str(), nullptr)))
        return Fail(hr, "Could not set the output file name");
    if (FAILED(hr = sink->SetMode(AM_FILE_OVERWRITE)))
        return Fail(hr, "Could not configure file writer");
    if (FAILED(hr = ConnectFilters(m_pGraph, upstream, writer)))
        return Fail(hr, connectFailure);
    return S_OK;
}

#include "hdv/M2TFileGraph.h"

#include "core/text/Printf.h"
#include "hdv/M2TDemultiplexor.h"
#include "hdv/M2TDemultiplexor720.h"

CM2TFileGraph::~CM2TFileGraph()
{
    if (m_pEvents)
        m_pEvents->SetNotifyWindow(0, 0, 0);
    Stop();
    if (m_pReader) {
        m_pReader->NonDelegatingRelease();
        m_pReader = nullptr;
    }
}

HRESULT CM2TFileGraph::LoadReader(const char* path, bool is720, bool name720)
{
    m_is720 = is720;
    HdvDemultiplexor* reader = nullptr;
    if (is720)
        reader = new (std::nothrow) M2TDemultiplexor720();
    else
        reader = new (std::nothrow) M2TDemultiplexor();
    if (!reader)
        return Fail(E_FAIL, is720 && name720 ? "Could not create the M2T 720 reader" : "Could not create the M2T reader");
    reader->NonDelegatingAddRef();
    m_pReader = reader;
    int32_t reason = HdvLoaded;
    reader->Load(path ? path : "", &reason);
    if (reason != HdvLoaded)
        return Fail(E_FAIL, is720 && name720 ? Printf("Could not load M2T 720 file (reason %d)", reason)
                                  : Printf("Could not load M2T file (reason %d)", reason));
    SetProgressUnit(reader->ChunkSize(), reader->ClipLength());
    return S_OK;
}

void CM2TFileGraph::SetRange(int64_t start, int32_t startFrame, int64_t stop, int32_t stopFrame)
{
    if (!m_pReader)
        return;
    m_pReader->SetStartPosition(start, startFrame);
    m_pReader->SetStopPosition(stop, stopFrame);
    SetProgressRange(start, stop);
}

HRESULT CM2TFileGraph::GetProgress(int64_t* progress)
{
    CheckPointer(progress, E_POINTER);
    if (!m_pReader)
        return E_UNEXPECTED;
    int64_t position = 0;
    const HRESULT hr = m_pReader->GetCurrentPosition(&position);
    if (FAILED(hr))
        return hr;
    *progress = ProgressAt(position);
    return hr;
}

HRESULT CM2TFileGraph::GetDuration(int64_t* length) const
{
    if (!m_pReader)
        return E_NOTIMPL;
    if (length)
        *length = ProgressLength();
    return S_OK;
}

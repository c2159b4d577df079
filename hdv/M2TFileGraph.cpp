/*
 * Creates the 720p or 1080 demultiplexer, loads the file into it, turns a refusal into the graph's
 * error text and, after a good load, takes the progress unit from the reader.
 */
#include "hdv/M2TFileGraph.h"

#include "hdv/M2TDemultiplexor.h"
#include "hdv/M2TDemultiplexor720.h"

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
    // Stored before the load, so m_pReader is set even when LoadReader fails.
    m_pReader = reader;
    int32_t reason = HdvLoaded;
    reader->Load(path ? path : "", &reason);
    if (reason != HdvLoaded)
        return Fail(E_FAIL, HdvLoadFailureText(is720 && name720 ? "M2T 720" : "M2T", reason));
    SetProgressUnit(reader->ChunkSize(), reader->ClipLength());
    return S_OK;
}


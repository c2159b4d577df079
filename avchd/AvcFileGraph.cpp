/*
 * Creates the AVCHD reader, stores it in m_pReader with one reference before loading, and turns a
 * refused load into a failure text for the job.
 */
#include "avchd/AvcFileGraph.h"

#include "avchd/AvcDemultiplexor.h"

HRESULT CAvcFileGraph::LoadReader(const char* path)
{
    auto* demux = new (std::nothrow) AVCDemultiplexor();
    if (!demux)
        return Fail(E_FAIL, "Could not create the AVC reader");
    demux->NonDelegatingAddRef();
    m_pReader = demux;
    demux->SetPcmOutput(true);
    if (const int32_t reason = demux->Load(path ? path : ""); reason != AvcLoaded)
        return Fail(E_FAIL, AvcLoadFailureText(reason));
    return S_OK;
}

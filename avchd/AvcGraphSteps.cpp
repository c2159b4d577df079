/*
 * Provides the steps for running an AVCHD graph: making a loaded reader, stopping the graph and
 * draining its events. The functions keep no state between calls and report through their results
 * and out parameters.
 */
#include "avchd/AvcGraphSteps.h"

#include "avchd/AvcDemultiplexor.h"
#include "core/text/Printf.h"

HRESULT CreateLoadedAvcReader(const char* path, AVCDemultiplexor** reader, std::string* failure)
{
    *reader = nullptr;
    auto* demux = new (std::nothrow) AVCDemultiplexor();
    if (!demux) {
        *failure = "Could not create the AVC reader";
        return E_FAIL;
    }
    // This reference passes to the caller on success; a failed load gives it back below, leaving
    // *reader null.
    demux->NonDelegatingAddRef();
    demux->SetPcmOutput(true);
    if (const int32_t reason = demux->Load(path ? path : ""); reason != AvcLoaded) {
        *failure = Printf("Could not load AVC file (reason %d)", reason);
        demux->NonDelegatingRelease();
        return E_FAIL;
    }
    *reader = demux;
    return S_OK;
}

HRESULT StopAndSettle(IMediaControl* control)
{
    HRESULT hr = control->Stop();
    if (FAILED(hr))
        return hr;
    OAFilterState state = 0;
    // Each call waits up to 5 s, and the loop goes on as long as the state change is pending.
    while ((hr = control->GetState(5000, &state)) == VFW_S_STATE_INTERMEDIATE) {
    }
    return FAILED(hr) ? hr : S_OK;
}

bool TakeEndEvent(IMediaEventEx* events, LONG* code, LONG_PTR* param)
{
    LONG c = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (events->GetEvent(&c, &p1, &p2, 0) == S_OK) {
        // The parameters are freed before p1 is handed out. For the end events p1 is a plain
        // number, so it stays usable. Events queued behind an end event are left for the next
        // call.
        events->FreeEventParams(c, p1, p2);
        if (code)
            *code = c;
        if (param)
            *param = p1;
        if (c == EC_COMPLETE || c == EC_USERABORT || c == EC_ERRORABORT)
            return true;
    }
    return false;
}

#pragma once
// The MP4/MOV sound graph in the shape the batch's sound jobs follow: its position and length in
// 100-ns units, its end event, and the bytes it wrote.

#include "mp4/MP4AudioGraph.h"

#include <cstdint>

class CBatchMp4SoundGraph : public CMP4AudioGraph {
public:
    HRESULT GetProgress(int64_t* position) { return GetPosition(position); }
    HRESULT GetDuration(int64_t* length) const
    {
        *length = Duration();
        return S_OK;
    }
    // True with the code and first parameter of the first end event queued.
    bool GetEvent(LONG* code, LONG_PTR* param)
    {
        IMediaEventEx* events = MediaEvent();
        if (!events)
            return false;
        LONG c = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (events->GetEvent(&c, &p1, &p2, 0) == S_OK) {
            events->FreeEventParams(c, p1, p2);
            *code = c;
            *param = p1;
            if (c == EC_COMPLETE || c == EC_USERABORT || c == EC_ERRORABORT)
                return true;
        }
        return false;
    }
    int64_t BytesWritten() const { return CMP4AudioGraph::GetProgress(); }
};

#pragma once
// The MP4/MOV sound graph in the shape the batch's sound jobs follow: its position and length in
// 100-ns units and the bytes it wrote.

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
    int64_t BytesWritten() const { return CMP4AudioGraph::GetProgress(); }
};

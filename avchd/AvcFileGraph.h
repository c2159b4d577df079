#pragma once
// The base of the AVCHD graph objects that turn a clip into a new file (the overlay AVI, the sound
// extraction): the shared file graph with the AVCHD reader loaded with LPCM offered as PCM (its
// refusal as "Could not load AVC file (reason %d)").

#include "core/graph/FileGraph.h"

class AVCDemultiplexor;

class CAvcFileGraph : public CFileGraph {
public:
    using CFileGraph::CFileGraph;
    ~CAvcFileGraph();

    AVCDemultiplexor* Reader() const { return m_pDemux; }

protected:
    HRESULT LoadReader(const char* path);

    AVCDemultiplexor* m_pDemux = nullptr;
};

#pragma once
// The base of the AVCHD graph objects that turn a clip into a new file (the overlay AVI, the sound
// extraction): the file-job graph with the AVCHD reader loaded with LPCM offered as PCM (its
// refusal as "Could not load AVC file (reason %d)").

#include "core/graph/FileJobGraph.h"

#include <cstddef>
#include <string>

class AVCDemultiplexor;

class CAvcFileGraph : public CFileJobGraph {
public:
    explicit CAvcFileGraph(size_t errorChars) : CFileJobGraph(errorChars) {}
    ~CAvcFileGraph();

    AVCDemultiplexor* Reader() const { return m_pDemux; }

protected:
    HRESULT LoadReader(const char* path);

    AVCDemultiplexor* m_pDemux = nullptr;
};

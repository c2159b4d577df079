#pragma once
// The base of the AVCHD graph objects that turn a clip into a new file (the overlay AVI, the sound
// extraction): the file-job graph with the AVCHD reader loaded with LPCM offered as PCM (its
// refusal as "Could not load AVC file (reason %d)"), and the progress in the reader's chunks over the
// whole clip or the marked range.

#include "avchd/AvcDemultiplexor.h"
#include "core/graph/ReaderFileGraph.h"

#include <cstddef>

class CAvcFileGraph : public CReaderFileGraph<AVCDemultiplexor> {
public:
    explicit CAvcFileGraph(size_t errorChars) : CReaderFileGraph(errorChars) {}

protected:
    HRESULT LoadReader(const char* path);
};

#pragma once
// The base of the HDV graph objects that turn a tape transfer into a new file (the overlay AVI, the
// sound extraction): the shared file graph with the 1080 or 720p reader loaded (its refusal as
// "Could not load M2T file (reason %d)" or "Could not load M2T 720 file (reason %d)"), and the
// progress in the reader's chunks over the whole file or the marked range.

#include "core/graph/ReaderFileGraph.h"
#include "hdv/HdvDemultiplexor.h"

#include <cstddef>
#include <cstdint>

class CM2TFileGraph : public CReaderFileGraph<HdvDemultiplexor> {
public:
    explicit CM2TFileGraph(size_t errorChars) : CReaderFileGraph(errorChars) {}

    bool Is720() const { return m_is720; }

protected:
    // name720: the 720p reader's refusals say so ("M2T 720"); else both read "M2T file".
    HRESULT LoadReader(const char* path, bool is720, bool name720 = true);

    bool m_is720 = false;
};

#pragma once
// The base of the HDV graph objects that turn a tape transfer into a new file (the overlay AVI, the
// sound extraction): the shared file graph with the 1080 or 720p reader loaded (its refusal as
// "Could not load M2T file (reason %d)" or "Could not load M2T 720 file (reason %d)"), and the
// progress in the reader's chunks over the whole file or the marked range.

#include "core/graph/FileJobGraph.h"

#include <cstddef>
#include <cstdint>

class HdvDemultiplexor;

class CM2TFileGraph : public CFileJobGraph {
public:
    explicit CM2TFileGraph(size_t errorChars) : CFileJobGraph(errorChars) {}
    ~CM2TFileGraph();

    HdvDemultiplexor* Reader() const { return m_pReader; }
    bool Is720() const { return m_is720; }

    // Byte positions and frame indices as the readers take them; a negative stop: to the end. Both
    // readers stop at the Out mark, so that the output ends there.
    void SetRange(int64_t start, int32_t startFrame, int64_t stop, int32_t stopFrame);
    // Chunks read in the range; the reader's failure unchanged.
    HRESULT GetProgress(int64_t* progress);
    // S_OK with the range's length in chunks; E_NOTIMPL without a reader.
    HRESULT GetDuration(int64_t* length) const;

protected:
    // name720: the 720p reader's refusals say so ("M2T 720"); else both read "M2T file".
    HRESULT LoadReader(const char* path, bool is720, bool name720 = true);

    HdvDemultiplexor* m_pReader = nullptr;
    bool m_is720 = false;
};

#pragma once
// CReaderFileGraph: a file-job graph fed by one byte-position reader (the AVCHD, HDV and
// program-stream readers), which it holds a reference to: the marked range handed to the reader, and
// the progress counted in the reader's own units (set with SetProgressUnit once it is loaded).

#include "core/graph/FileJobGraph.h"

#include <cstddef>
#include <cstdint>

template <class ReaderFilter>
class CReaderFileGraph : public CFileJobGraph {
public:
    explicit CReaderFileGraph(size_t errorChars) : CFileJobGraph(errorChars) {}
    ~CReaderFileGraph()
    {
        SilenceAndStop();
        if (m_pReader) {
            m_pReader->NonDelegatingRelease();
            m_pReader = nullptr;
        }
    }

    ReaderFilter* Reader() const { return m_pReader; }

    // Byte positions and frame indices as the reader takes them; a negative stop: to the end.
    void SetRange(int64_t start, int32_t startFrame, int64_t stop, int32_t stopFrame)
    {
        if (!m_pReader)
            return;
        m_pReader->SetStartPosition(start, startFrame);
        m_pReader->SetStopPosition(stop, stopFrame);
        SetProgressRange(start, stop);
    }
    // Units read in the range; the reader's failure unchanged.
    HRESULT GetProgress(int64_t* done)
    {
        CheckPointer(done, E_POINTER);
        if (!m_pReader)
            return E_UNEXPECTED;
        int64_t position = 0;
        const HRESULT hr = m_pReader->GetCurrentPosition(&position);
        if (FAILED(hr))
            return hr;
        *done = ProgressAt(position);
        return hr;
    }
    // S_OK with the range's length in units; E_NOTIMPL without a reader.
    HRESULT GetDuration(int64_t* total) const
    {
        if (!m_pReader)
            return E_NOTIMPL;
        if (total)
            *total = ProgressLength();
        return S_OK;
    }

protected:
    ReaderFilter* m_pReader = nullptr;   // the graph holds it too
};

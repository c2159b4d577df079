#pragma once
// The output pin of the MP4 multiplexer. It connects to a pin that offers IStream (the file
// writer) and writes every byte through it at its file offset; samples never travel downstream.

#include "dshow/base/BaseFilter.h"
#include "writers/Atom.h"

namespace Mpeg4MuxNamespace {

class Mpeg4Mux;

class MuxOutput : public CBaseOutputPin, public AtomWriter {
public:
    MuxOutput(Mpeg4Mux* filter, CCritSec* lock, HRESULT* phr);
    ~MuxOutput() override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

    // AtomWriter, over the peer's IStream.
    LONGLONG CurrentSize() override;
    LONGLONG StartOffset() override { return 0; }
    HRESULT WriteAt(LONGLONG offset, const BYTE* data, LONG length) override;
    HRESULT WriteEnd(const BYTE* data, LONG length) override;
    void NoteSample(int track, IMediaSample* sample, LONG bytes) override;

    // A new run writes from offset 0.
    void ResetSize();
    // Cuts off what an older, longer file left after the movie; where the stream cannot be cut,
    // those bytes become the payload of a 'free' box.
    HRESULT CloseOutput();

private:
    Mpeg4Mux* m_mux;
    CCritSec m_outputLock;
    LONGLONG m_written = 0;
    IStream* m_stream = nullptr;
};

} // namespace Mpeg4MuxNamespace

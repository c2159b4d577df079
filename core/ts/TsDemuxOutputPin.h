#pragma once
// An output pin of a transport-stream demultiplexer: the byte-seeking pin of CByteDemultiplexor
// with the delivery of packet payloads into media samples (TsDemuxOutputPin::DeliverData).

#include "core/graph/ByteSeekingPin.h"

#include <cstdint>

class TsDemultiplexor;

class TsDemuxOutputPin : public CByteSeekingOutputPin {
public:
    TsDemuxOutputPin(TsDemultiplexor* filter, CCritSec* lock, HRESULT* phr, LPCSTR name);
    ~TsDemuxOutputPin() override;

    // Sends the sample being filled (its stop the start plus the last sample's duration) and then
    // the end of stream.
    HRESULT DeliverEndOfStream() override;

    // Copies payload bytes into media samples. With a time, the sample being filled is finished
    // and sent first, and the new samples start at that time (stop = start + 1); media times go
    // with the time when given; the discontinuity marks the first sample taken and announces a new
    // segment. S_FALSE when the pin is unconnected, has no queue or the reader is stopping.
    HRESULT DeliverData(const BYTE* data, LONG length, const REFERENCE_TIME* time, const REFERENCE_TIME* mediaStart,
                        const REFERENCE_TIME* mediaStop, bool discontinuity);
    // Releases the samples being filled without sending them.
    void ReleasePendingSamples() override;

protected:
    // A finished video sample about to be sent may be cut in two: the part to send after it, or
    // null.
    virtual IMediaSample* SplitBeforeSend(IMediaSample* sample);
    // The sample time written for a stream time (a family may add an offset).
    virtual REFERENCE_TIME SampleTime(REFERENCE_TIME t) { return t; }

    IMediaSample* m_pSecond = nullptr;
    int64_t m_lastDuration = 0;
    // Samples that start with a time are sync points; a sample being filled ends where the next
    // time begins (else it is sent as it is, its stop one unit after its start).
    bool m_syncPoints = true;
    bool m_stretchToNext = true;
};

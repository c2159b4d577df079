#pragma once
// An output pin of the program-stream reader: the byte-seeking pin of CByteDemultiplexor with the
// packing of the worker's payloads into media samples.

#include "core/graph/ByteSeekingPin.h"

class PSDemultiplexor;

class PSDemuxOutputPin : public CByteSeekingOutputPin {
public:
    PSDemuxOutputPin(PSDemultiplexor* filter, CCritSec* lock, HRESULT* phr, LPCSTR name);

    // Packs a payload into media samples. A timed payload always begins a sample (start = time,
    // stop = time + 1); payloads without a time fill the samples after it. S_FALSE when the pin is
    // not connected, has no queue or the reader is stopping.
    HRESULT DeliverPayload(const BYTE* data, LONG length, const REFERENCE_TIME* time, bool discontinuity);
    // A sample being filled that holds data is sent first.
    HRESULT DeliverEndOfStream() override;
};

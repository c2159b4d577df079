#pragma once
// The decoder test sources: one source filter per stream kind, with one output pin "Out" that
// offers exactly one compressed media type. The type describes an HD stream of the kind and
// carries the codec configuration bytes that a decoder reads when it accepts the connection, so
// that a candidate decoder can be connected to it and judged by what it then offers on its
// output. They never deliver data: a test graph is built and connected, never run.

#include "decoders/DecoderKinds.h"
#include "dshow/base/Source.h"

// The class id of every test source; never registered, the sources are created directly.
KOBU_DEFINE_GUID(CLSID_DummySource, 0x3EF078A4, 0xEB4B, 0x11DF, 0x91, 0xDC, 0xBE, 0x14, 0xDF, 0xD7, 0x20, 0x85);

// The one media type of a kind's test source, format block included; false when the format block
// cannot be allocated.
bool FillDecoderTestType(DecoderStreamKind kind, CMediaType* type);

class CDecoderTestSourcePin : public CSourceStream {
public:
    CDecoderTestSourcePin(DecoderStreamKind kind, HRESULT* phr, CSource* filter);

    // Fills the offered type; the test graph runs it before it looks the pin up.
    bool BuildMediaType();

    // The one type; the list form (of the base) offers it at position 0 only.
    using CSourceStream::GetMediaType;
    HRESULT GetMediaType(CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

    static constexpr long kBufferSize = 8192;

protected:
    // Should the graph ever run, the stream ends before any sample.
    HRESULT FillBuffer(IMediaSample*) override { return S_FALSE; }

private:
    DecoderStreamKind m_kind;
    CMediaType m_type;
};

class CDecoderTestSource : public CSource {
public:
    // *phr: E_OUTOFMEMORY when the pin could not be made (the source must not be used then).
    CDecoderTestSource(DecoderStreamKind kind, HRESULT* phr);
    ~CDecoderTestSource() override;

    CDecoderTestSourcePin* Pin() const { return m_pin; }

private:
    CDecoderTestSourcePin* m_pin = nullptr;
};

// The six sources by the names their dialogs know them by.
#define KOBU_DECODER_TEST_SOURCE(name, kindValue)                                                    \
    class name final : public CDecoderTestSource {                                                   \
    public:                                                                                          \
        explicit name(HRESULT* phr) : CDecoderTestSource(DecoderStreamKind::kindValue, phr) {}      \
    };                                                                                               \
    using name##Pin = CDecoderTestSourcePin;
KOBU_DECODER_TEST_SOURCE(CDummyACCSrc, Aac)
KOBU_DECODER_TEST_SOURCE(CDummyAC3Src, Ac3)
KOBU_DECODER_TEST_SOURCE(CDummyAVCSrc, Avc)
KOBU_DECODER_TEST_SOURCE(CDummyHEVCSrc, Hevc)
KOBU_DECODER_TEST_SOURCE(CDummyMPEG4Src, Mpeg4)
KOBU_DECODER_TEST_SOURCE(CDummySrc, Mpeg2)
#undef KOBU_DECODER_TEST_SOURCE

// The buffers of a test source: at least one (a count asked for stays) of the given size; E_FAIL
// when the allocator grants smaller ones.
HRESULT DecideTestSourceBuffers(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest, long bufferSize);

// A new test source of the kind, or null (with *phr the failure) when it cannot be made.
CDecoderTestSource* CreateDecoderTestSource(DecoderStreamKind kind, HRESULT* phr);

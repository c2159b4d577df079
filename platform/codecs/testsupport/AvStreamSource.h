#pragma once
// Test sources and sinks for decoder graphs. CAvStreamSource reads one stream of a file with
// libavformat and delivers its packets with the media type a demultiplexer of the system gives
// such a stream (MP4 style for MP4 files, byte streams for transport and raw streams), optionally
// cut into pieces as transport-stream packets cut them. CGrabRenderer hands every sample it renders
// to a callback.

#include "dshow/base/Renderer.h"
#include "dshow/base/Source.h"

#include <functional>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVPacket;

namespace codectest {

KOBU_DEFINE_GUID(CLSID_AvStreamSource, 0x7A1B0301, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x41);
KOBU_DEFINE_GUID(CLSID_GrabRenderer, 0x7A1B0302, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x42);

struct StreamOptions {
    bool audio = false;
    // Deliver the stream as a byte stream in pieces of this size; a piece carries the time of the
    // first packet that starts in it (0: one packet a sample).
    size_t pieceSize = 0;
};

class CAvStreamPin;

class CAvStreamSource : public CSource {
public:
    CAvStreamSource(const std::string& path, const StreamOptions& options, HRESULT* phr);
    IPin* Output() { return GetPin(0); }
    const CMediaType& Type() const;
};

// The media type of the best video or audio stream of a file; false when there is none or its
// codec is not one a decoder of ours takes.
bool StreamMediaType(const std::string& path, bool audio, CMediaType* pmt);

struct GrabbedSample {
    const BYTE* data;
    LONG length;
    bool timed;
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    bool discontinuity;
};

class CGrabRenderer : public CBaseRenderer {
public:
    using Callback = std::function<void(const GrabbedSample&, const CMediaType&)>;
    // Takes the major type, and the subtype when one is given (GUID_NULL: any).
    CGrabRenderer(const GUID& major, const GUID& subtype, Callback callback, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample* pSample) override;
    IPin* Input() { return GetPin(0); }
    CMediaType Connected();
    int Rendered() const { return m_rendered; }

private:
    GUID m_major;
    GUID m_subtype;
    Callback m_callback;
    std::atomic<int> m_rendered{0};
};

} // namespace codectest

#pragma once
// H.264 inputs: length-prefixed NAL units described by an MPEG2VIDEOINFO with its parameter sets
// (H264Handler), and Annex B byte streams whose start codes become 4-byte lengths on the way into
// the file (H264ByteStreamHandler).

#include "writers/ByteBuffer.h"
#include "writers/TypeHandler.h"

namespace Mpeg4MuxNamespace {

class H264Handler : public TypeHandler {
public:
    explicit H264Handler(const AM_MEDIA_TYPE& mt) : TypeHandler(mt) {}

    DWORD TrackKindCode() const override;
    bool IsVisual() const override { return true; }
    bool IsSound() const override { return false; }
    HRESULT WriteSampleEntry(Atom& stsd, int trackId, int dataReferenceIndex, uint32_t timeScale) override;
    uint32_t NominalUnitsPerSecond() const override { return 30; }
    uint32_t TimeScale() const override { return 360000; }
    int32_t FrameWidth() const override;
    int32_t FrameHeight() const override;
    int64_t DefaultSampleDuration() const override;
};

class H264ByteStreamHandler : public H264Handler {
public:
    explicit H264ByteStreamHandler(const AM_MEDIA_TYPE& mt);

    HRESULT WriteSampleEntry(Atom& stsd, int trackId, int dataReferenceIndex, uint32_t timeScale) override;
    int32_t FrameWidth() const override { return m_picture.width; }
    int32_t FrameHeight() const override { return m_picture.height; }
    int64_t DefaultSampleDuration() const override { return m_picture.averageTimePerFrame; }
    HRESULT AppendSampleData(Atom& box, const BYTE* data, LONG length, LONG* appended) override;

    // The converted form of a sample: each unit as a 4-byte big-endian length and its bytes.
    // Keeps the first SPS and PPS. false when the scratch memory cannot be had.
    bool Convert(const BYTE* data, size_t length);
    const ByteBuffer& Converted() const { return m_scratch; }
    // Room the converted form of a sample of length bytes may need at most.
    static size_t ConvertedBound(size_t length) { return length + length / 3 + 8; }

private:
    void KeepParameterSet(int type, const BYTE* unit, size_t size);

    PictureFormat m_picture;
    ByteBuffer m_parameterSets;  // the first SPS and PPS, each behind its 4-byte length
    size_t m_spsOffset = 0, m_spsSize = 0;
    size_t m_ppsOffset = 0, m_ppsSize = 0;
    bool m_spsSeen = false;
    bool m_ppsSeen = false;
    ByteBuffer m_scratch;
};

} // namespace Mpeg4MuxNamespace

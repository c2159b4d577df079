#pragma once
// Uncompressed RGB and YUV video and JPEG video, stored under their FOURCC; two-field Motion-JPEG
// is rewritten to format A on its way into the file.

#include "writers/ByteBuffer.h"
#include "writers/TypeHandler.h"

namespace Mpeg4MuxNamespace {

class FOURCCVideoHandler : public TypeHandler {
public:
    explicit FOURCCVideoHandler(const AM_MEDIA_TYPE& mt);

    DWORD TrackKindCode() const override;
    bool IsVisual() const override { return true; }
    bool IsSound() const override { return false; }
    bool NeedsQuickTimeBrand() const override { return m_motionJpeg; }
    HRESULT WriteSampleEntry(Atom& stsd, int trackId, int dataReferenceIndex, uint32_t timeScale) override;
    uint32_t NominalUnitsPerSecond() const override { return 30; }
    uint32_t TimeScale() const override { return 360000; }
    int32_t FrameWidth() const override;
    int32_t FrameHeight() const override;
    int64_t DefaultSampleDuration() const override { return 333333; }
    HRESULT AppendSampleData(Atom& box, const BYTE* data, LONG length, LONG* appended) override;

    // The sample entry's type: 0 for RGB, 'mjpa', 'jpeg', or the subtype's FOURCC.
    DWORD EntryType() const;
    bool MotionJpeg() const { return m_motionJpeg; }
    bool Converting() const { return m_convert; }

private:
    const BITMAPINFOHEADER* Bitmap() const;

    bool m_motionJpeg = false;
    bool m_convert = false;
    ByteBuffer m_scratch;
};

} // namespace Mpeg4MuxNamespace

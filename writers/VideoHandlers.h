/*
 * Gives each compressed video kind its track traits, its sample entry and its frame size and
 * duration for the muxer. A shared base answers what is common to video, and a handler overrides
 * what differs, as MPEG-2 does with its time scale. Two handlers read their answers from a stored
 * PictureFormat, while the DivX one keeps the header bytes instead.
 */
#pragma once
// Video inputs besides H.264 and the uncompressed and JPEG kinds: MPEG-2 video, CineForm HD and
// MPEG-4 Part 2 (DivX, Xvid).

#include "writers/TypeHandler.h"

#include <vector>

namespace Mpeg4MuxNamespace {

class VideoHandler : public TypeHandler {
public:
    using TypeHandler::TypeHandler;
    DWORD TrackKindCode() const override;
    bool IsVisual() const override { return true; }
    bool IsSound() const override { return false; }
    uint32_t NominalUnitsPerSecond() const override { return 30; }
    // Common frame rates come out as whole ticks: 12000 a frame at 30 per second, 12012 at
    // 30000/1001 and 14400 at 25.
    uint32_t TimeScale() const override { return 360000; }
};

class MPEG2VideoHandler : public VideoHandler {
public:
    explicit MPEG2VideoHandler(const AM_MEDIA_TYPE& mt);
    HRESULT WriteSampleEntry(Atom& stsd, int trackId, int dataReferenceIndex, uint32_t timeScale) override;
    // At 30000/1001 frames per second a frame is 3003 of these ticks.
    uint32_t TimeScale() const override { return 90000; }
    int32_t FrameWidth() const override { return m_picture.width; }
    int32_t FrameHeight() const override { return m_picture.height; }
    int64_t DefaultSampleDuration() const override { return m_picture.averageTimePerFrame; }

    // 'esds' object type of an MPEG2VIDEOINFO profile (5 simple .. 1 high).
    static BYTE ObjectType(DWORD profile);

private:
    PictureFormat m_picture;
};

class CFHDVideoHandler : public VideoHandler {
public:
    explicit CFHDVideoHandler(const AM_MEDIA_TYPE& mt);
    bool NeedsQuickTimeBrand() const override { return true; }
    HRESULT WriteSampleEntry(Atom& stsd, int trackId, int dataReferenceIndex, uint32_t timeScale) override;
    int32_t FrameWidth() const override { return m_picture.width; }
    int32_t FrameHeight() const override { return m_picture.height; }
    // A fixed duration in 100 ns units, one frame at 30 per second; the media type's own frame
    // time is not consulted here.
    int64_t DefaultSampleDuration() const override { return 333333; }

private:
    PictureFormat m_picture;
};

class DivxHandler : public VideoHandler {
public:
    explicit DivxHandler(const AM_MEDIA_TYPE& mt);
    HRESULT WriteSampleEntry(Atom& stsd, int trackId, int dataReferenceIndex, uint32_t timeScale) override;
    int32_t FrameWidth() const override;
    int32_t FrameHeight() const override;
    int64_t DefaultSampleDuration() const override { return 333333; }
    HRESULT AppendSampleData(Atom& box, const BYTE* data, LONG length, LONG* appended) override;

    const std::vector<BYTE>& DecoderSpecificInfo() const { return m_info; }

private:
    std::vector<BYTE> m_info;  // the video object layer header
};

} // namespace Mpeg4MuxNamespace

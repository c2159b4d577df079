#pragma once
// CAVCAviBurnGraph: writes, for an AVCHD clip, an AVI whose frames carry only the burned-in camera
// data on a transparent background (32-bit ARGB through the user's compressor, which must keep the
// alpha), optionally with the clip's sound, for an editor to lay over the clip. The video itself is
// never decoded: the reader's "Meta" pin feeds CAVCAlphaTrans, the video pin a null renderer.
// Positions are the reader's byte positions; progress counts the reader's chunks.

#include "avchd/AVCAlphaTrans.h"
#include "avchd/AvcFileGraph.h"
#include "core/graph/OverlayAviGraph.h"
#include "win32/WinTypes.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>

class CAVCAviBurnGraph : public COverlayAviGraph<CAvcFileGraph, CAVCAlphaTrans> {
public:
    CAVCAviBurnGraph();
    ~CAVCAviBurnGraph();

    // Written by the creator before Build.
    int32_t m_dateSource = 2;               // DateSourceMode as asked; the one in force after Build
    bool m_baseGiven = false;               // a new time stamp: m_baseTime is the first frame's
    int64_t m_baseTime = 0;
    bool m_subtractClipLength = true;       // the last-write time marks the recording's end

    void SetDateSource(int32_t mode) override { m_dateSource = mode; }
    void SetBaseTime(int64_t time) override
    {
        m_baseGiven = time > 0;
        m_baseTime = time > 0 ? time : 0;
    }

    HRESULT Build(const char* input, const char* output, const CLSID& ac3Decoder, const char* ac3DecoderName,
                  const char* compressor, bool includeAudio, bool audioAsPcm, bool crop);
    HRESULT Build(const char* input, const char* output, const OverlayAviBuildSettings& settings,
                  int32_t* missing) override;
    HRESULT SetRange(int64_t startPosition, int32_t startFrame, int64_t endPosition, int32_t endFrame);
    HRESULT SetMarkedRange(const OverlayAviMarks& m) override
    {
        return SetRange(m.startPosition, m.startFrame, m.endPosition, m.endFrame);
    }
    HRESULT GetDuration(int64_t* chunks) const override;
    HRESULT GetProgress(int64_t* chunks) const override;
    void GetDateSource(int32_t* mode, std::string* playlist) const override;
    bool UseFileCreationTime(const char* path);
    bool UseFileWriteTime(const char* path);
    // The end events: complete, aborted by the user or by an error.
    int GetEvent(LONG* code, LONG_PTR* param) override;

    bool PlaceholderWritten() const { return m_placeholderWritten; }
    bool Resizing() const { return m_resize; }
    int32_t OutputWidth() const { return m_outputWidth; }
    int32_t OutputHeight() const { return m_outputHeight; }
    // The picture's shape, reduced: the frame size by the sample aspect (16 and 9 for HD).
    int32_t AspectX() const { return int32_t(PictureWidth() / PictureDivisor()); }
    int32_t AspectY() const { return int32_t(PictureHeight() / PictureDivisor()); }
    bool GetPictureAspect(int32_t* x, int32_t* y) const override
    {
        *x = AspectX();
        *y = AspectY();
        return true;
    }
    int32_t TextLevel() const { return m_overlay.textLevel; }
    int32_t OutlineLevel() const { return m_overlay.outlineLevel; }

private:
    int64_t PictureWidth() const { return int64_t(m_width) * std::max(m_aspectX, 1); }
    int64_t PictureHeight() const { return int64_t(m_height) * std::max(m_aspectY, 1); }
    int64_t PictureDivisor() const { return std::max<int64_t>(std::gcd(PictureWidth(), PictureHeight()), 1); }
    HRESULT AddSource() override;
    IBaseFilter* SourceFilter() const override;
    HRESULT ConfigureOverlay(CAVCAlphaTrans& a) override;
    HRESULT AddSound(IBaseFilter* mux, bool* added) override;
    void InterleaveSound(IBaseFilter* mux) override;
    HRESULT FinishBuild() override;
    void ResolveDateSource();

    CComPtr<IMediaSeeking> m_seeking;
    CComPtr<IMediaEventSink> m_sink;
    CLSID m_ac3Decoder = GUID_NULL;
    std::string m_ac3DecoderName;
    bool m_includeAudio = false, m_audioAsPcm = false, m_crop = false;
    int32_t m_width = 0, m_height = 0, m_rateNum = 30000, m_rateDen = 1001;
    int32_t m_aspectX = 1, m_aspectY = 1;
    bool m_placeholderWritten = false;
    int64_t m_chunkSize = 0, m_rangeChunks = 0, m_firstChunk = 0;
    std::string m_playlist;
    int64_t m_dateBase = 0;
    int64_t m_firstPts = 0, m_clipTicks = 0;
};

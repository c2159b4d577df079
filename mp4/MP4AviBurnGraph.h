#pragma once
// CMP4AviBurnGraph: writes, for an MP4/MOV clip, an AVI whose frames carry only the burned-in items
// on a transparent background (32-bit ARGB through the user's compressor, which must keep the
// alpha), optionally with the clip's sound as stored or decoded to PCM, for an editor to lay over
// the clip. The video itself is never decoded: the demultiplexer's "Meta" pin feeds
// CMP4AlphaTrans, the video pin a null renderer. Positions are 100-ns media time. A run that does
// not reach its end (a failed write, a stop) leaves no output behind.

#include "com/ComPtr.h"
#include "core/graph/FileJobGraph.h"
#include "core/graph/OverlayAviGraph.h"
#include "mp4/MP4AlphaTrans.h"
#include "mp4/Mp4ItemTexts.h"
#include "win32/WinTypes.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>

namespace Mpeg4DemuxNamespace {
class Mpeg4Demultiplexor;
}

class CMP4AviBurnGraph : public COverlayAviGraph<CFileJobGraph, CMP4AlphaTrans> {
public:
    CMP4AviBurnGraph();
    ~CMP4AviBurnGraph();

    // Written by the creator before Build.
    int32_t m_dateSource = 6;               // DateSourceMode as asked; the one in force after Build
    bool m_fixedDate = false;               // m_fixedTime replaces the resolved date
    int64_t m_fixedTime = 0;

    void SetLevels(uint32_t textPercent, uint32_t outlinePercent, int32_t transparency, bool box)
    {
        SetTextLevels(textPercent, outlinePercent, transparency, box);
    }
    void SetDateSource(int32_t mode) override { m_dateSource = mode; }
    void SetBaseTime(int64_t time) override
    {
        m_fixedDate = time > 0;
        m_fixedTime = time > 0 ? time : 0;
    }

    // *errorCode: 5 no AAC decoder chosen, 6 no AC-3 decoder chosen (E_FAIL, no text), else 0.
    HRESULT Build(const char* source, const char* output, const CLSID& aacDecoder, const char* aacDecoderName,
                  const CLSID& ac3Decoder, const char* ac3DecoderName, const char* compressor, bool withAudio,
                  bool decodeAudio, bool crop, int32_t* errorCode);
    HRESULT Build(const char* source, const char* output, const OverlayAviBuildSettings& settings,
                  int32_t* missing) override;
    // Frames of the clip; a negative end frame: to the end of the movie.
    HRESULT SetRange(int64_t startFrame, int64_t endFrame);
    HRESULT SetMarkedRange(const OverlayAviMarks& m) override { return SetRange(m.firstFrame, m.lastFrame); }
    // The range's length in 100 ns; E_FAIL before Build.
    HRESULT GetDuration(int64_t* duration) const override;
    // The mode in force; the ".THM" file when its date is the one shown.
    void GetDateSource(int32_t* mode, std::string* companion) const override;
    bool LacksDate() const override { return m_dateSource == 1; }
    HRESULT Run() override;
    HRESULT Stop() override;
    // 100 ns from the range's start; E_FAIL without a graph.
    HRESULT GetProgress(int64_t* position) const override;
    int64_t RangeStart() const { return m_rangeStart; }
    int64_t RangeLength() const { return m_rangeLength; }
    bool UseFileCreationTime(const char* path);
    bool UseFileWriteTime(const char* path);
    // The end events: complete, aborted by the user or by an error. The output is kept once the run
    // has completed.
    int GetEvent(LONG* code, LONG_PTR* param) override;

    bool IsBuilt() const { return m_built; }
    int32_t AudioType() const { return m_audioType; }
    int64_t FrameDuration() const { return m_frameDuration; }
    int64_t MovieDuration() const { return m_movieDuration; }
    int64_t DateBase() const { return m_date; }
    // The picture's shape, reduced: the frame size by the sample aspect (16 and 9 for HD).
    int32_t AspectX() const { return int32_t(PictureWidth() / PictureDivisor()); }
    int32_t AspectY() const { return int32_t(PictureHeight() / PictureDivisor()); }
    bool GetPictureAspect(int32_t* x, int32_t* y) const override
    {
        *x = AspectX();
        *y = AspectY();
        return true;
    }

private:
    int64_t PictureWidth() const { return int64_t(m_width) * std::max(m_aspectX, 1); }
    int64_t PictureHeight() const { return int64_t(m_height) * std::max(m_aspectY, 1); }
    int64_t PictureDivisor() const { return std::max<int64_t>(std::gcd(PictureWidth(), PictureHeight()), 1); }
    struct Decoders {
        CLSID aac = GUID_NULL, ac3 = GUID_NULL;
        std::string aacName, ac3Name;
    };

    HRESULT AddSource() override;
    IBaseFilter* SourceFilter() const override;
    HRESULT ConfigureOverlay(CMP4AlphaTrans& a) override;
    HRESULT AddSound(IBaseFilter* mux, bool* added) override;
    void InterleaveSound(IBaseFilter* mux) override;
    HRESULT FinishBuild() override;
    void ResolveDateSource();
    bool ReadThm();
    HRESULT DecodeAudio(IPin* audio, const CLSID& decoderId, const char* decoderName, bool aac, IPin** decoded);
    // The decoded sound through a null renderer (run once with warmUp), which is then taken out.
    HRESULT ProbeThroughNullRenderer(IPin* decoded, bool warmUp);
    // Deletes an output that the run did not finish.
    void RemoveUnfinishedOutput();

    Mpeg4DemuxNamespace::Mpeg4Demultiplexor* m_pDemux = nullptr;
    IBaseFilter* m_pDemuxFilter = nullptr;
    IMediaSeeking* m_pSeeking = nullptr;
    Decoders m_decoders;
    bool m_withAudio = false, m_decodeAudio = false, m_crop = false;
    int32_t m_errorCode = 0;
    CComPtr<IPin> m_video, m_muxAudio;
    bool m_built = false, m_ran = false, m_completed = false, m_aborted = false;
    int32_t m_audioType = 0;
    int32_t m_width = 0, m_height = 0;
    uint32_t m_rateNum = 0, m_rateDen = 1;
    int32_t m_aspectX = 1, m_aspectY = 1;
    int64_t m_frameDuration = 0, m_firstFrameTime = 0, m_movieDuration = 0;
    int64_t m_rangeStart = 0, m_rangeLength = 0;
    int64_t m_sourceSize = 0;
    int64_t m_date = 0;
    bool m_exposurePresent = false;
    Mp4ExposureValues m_exposure;
    bool m_rateKnown = false;
    double m_rate = 1.0;
};

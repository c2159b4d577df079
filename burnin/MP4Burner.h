#pragma once
// CMP4Burner: the burner of an MP4 or MOV recording (job kind 8). Its source side is the file
// reader and the MP4 demultiplexer, the user's decoder for the source's codec (AVC, HEVC, MPEG-4
// Part 2 or MPEG-2), the colour-space converter and the MP4 layer; the demultiplexer's metadata pin
// feeds the grabber, which fills the hand-over store the layer reads. An MP4 output keeps the
// recording's date, zone, place, camera names and rotation. Progress is the graph's position in
// 100 ns.

#include "burnin/Burner.h"

#include "mp4/Mp4ItemTexts.h"

#include <cstdint>
#include <string>

class CMP4LayerTrans;

// The missing-decoder codes of an MP4/MOV job.
enum : int32_t {
    kMissingAvcDecoder = 1,
    kMissingHevcDecoder = 2,
    kMissingMpeg4Decoder = 3,
    kMissingMpeg2Decoder = 4,
    kMissingAacDecoder = 5,
    kMissingAc3Decoder = 6,
};

// The source's frame duration D (100 ns) and rate N/M made standard for the output type; whether
// DVD output halves the rate, and whether the rate must be converted.
struct Mp4FrameTiming {
    int64_t duration = 0;
    int32_t numerator = 0;
    int32_t denominator = 1;
    bool decimate = false;
    bool rateChange = false;
};
Mp4FrameTiming NormaliseMp4FrameTiming(Mp4FrameTiming timing, int32_t outputType);

class CMP4Burner : public CBurner {
public:
    CMP4Burner();
    ~CMP4Burner() override;

    int32_t GetMetadataSource(std::string* sideFile) override;
    HRESULT GetTotalLength(int64_t* length) override;
    int32_t GetSourceRotation() const override { return m_nRotationDegrees; }
    // Where the frames drawn have reached, not how far the reader has read ahead of them.
    bool GetGraphPosition(int64_t* position) const override;

    // Frames of the source; a negative last frame runs to the end.
    HRESULT ApplyRange(int64_t firstFrame, int64_t lastFrame);
    // The job's range: the points' positions are frames.
    HRESULT ApplyRange(BurnInRangePoint start, BurnInRangePoint stop) override
    {
        return ApplyRange(start.position, stop.position);
    }

protected:
    // decoders: MPEG-2, AVC, HEVC and MPEG-4 video, AAC and AC-3 audio.
    HRESULT LoadSource(const BurnInBuildRequest& request) override;
    HRESULT BuildSourceAudio(IPin* audio) override;
    HRESULT AddVideoDecoder(IPin* video, BurnInVideoDecoder* decoder) override;
    HRESULT AddMetadataGrabber() override;
    bool GetEndOfRunReport(BurnInEndOfRunReport* report) override;
    CLayerOverlayTrans* MakeLayer() override;
    void SetUpLayerTexts() override;
    const char* LayerName() const override { return "MP4 layer"; }

private:
    HRESULT OpenDemux();
    void ResolveDateSource();
    bool ReadThm();
    HRESULT ReadSourceFacts(const BurnInBuildRequest& request, BurnInDecoderChoice* decoder);
    HRESULT BuildMp4Audio(IPin* audio, const BurnInBuildRequest& request);

    IBaseFilter* m_pDemuxFilter = nullptr;
    CMP4LayerTrans* m_pMp4Layer = nullptr;  // the overlay (m_pOverlay holds its reference)
    int64_t m_llRecordingStart = 0;
    std::string m_thmPath;
    bool m_bExposure = false;
    Mp4ExposureValues m_exposure{};
    bool m_bRateKnown = false;
    double m_dRate = 0.0;
    int64_t m_llMovieDuration = 0;
    int64_t m_llTotalLength = 0;
    int32_t m_nZoneMinutes = -1500;
    std::string m_make, m_model;
    // Why the source's sound tracks were left out by the reader; empty when none was.
    std::string m_unreadSound;
    bool m_bRateChange = false;
    BurnInDecoderChoice m_decoderChoice;  // the job's decoder of the source's codec
    // The texts of the decoder's steps, which name the codec.
    std::string m_unsuitableDecoderText, m_decoderToConverterText, m_decoderName;
};

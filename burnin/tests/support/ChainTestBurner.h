#pragma once
// A burner whose source side is the tests' own: a reader of known YUY2 pictures with stereo or
// six-channel PCM (or an AC-3 clip beside it), a pass-through "decoder", the YUY2 to RGB converter
// and an overlay that fills a band in the middle of every picture. Its BuildGraph interleaves
// that side with the output chain in the AVCHD burner's order, so the chain is built as a family
// burner builds it.

#include "burnin/Burner.h"
#include "dshow/base/MediaType.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace chaintest {

enum class Audio { None, Stereo, SixChannels, Ac3 };

// The recording the source side plays.
struct Recording {
    int32_t width = 720;
    int32_t height = 576;
    int32_t rateNumerator = 25;
    int32_t rateDenominator = 1;
    int64_t frameDuration = 400000;
    int32_t frames = 25;
    int32_t pixelAspectX = 64;
    int32_t pixelAspectY = 45;
    int32_t interlace = 0;
    bool noise = false;                     // grain over the gradients, new in every picture
    Audio audio = Audio::None;
    std::filesystem::path ac3Clip;          // Audio::Ac3
    GUID decoderClsid{};                    // the class id the "decoder" reports
    int32_t decoderFailsAt = -1;            // the decoder fails this picture (none: -1)
    bool decoderLeftOut = false;            // the reader feeds the converter, the decoder stays idle
};

// The YUY2 picture (rows top first) of a frame of the recording.
std::vector<uint8_t> SourcePicture(const Recording& recording, int frame);

// The band the overlay fills, in display rows and columns of a picture of that size.
struct Band {
    int left, top, right, bottom;
};
Band OverlayBand(int width, int height);

// Seconds of the recording's pictures.
double Seconds(const Recording& recording);

class CChainTestBurner : public CBurner {
public:
    explicit CChainTestBurner(Recording recording);
    ~CChainTestBurner() override;

    HRESULT BuildGraph(const BurnInBuildRequest& request) override;
    bool GetUnitsProcessed(int64_t* count) const override;

    BurnInFamilyTraits& Traits() { return m_traits; }
    // The report the completion step hands an MP4 output (none unless set).
    void SetEndOfRunReport(const BurnInEndOfRunReport& report);
    // How long each picture of the reader waits before it leaves (for runs a test stops).
    void SetPictureDelay(int milliseconds) { m_pictureDelay = milliseconds; }
    // The names of the graph's filters.
    std::vector<std::string> FilterNames() const;
    // The type of the connection into the named filter's first connected input.
    bool InputType(const char* filter, CMediaType* type) const;

protected:
    bool GetEndOfRunReport(BurnInEndOfRunReport* report) override;

private:
    HRESULT BuildSourceSide(IPin** readerVideo, IBaseFilter** decoder);

    Recording m_recording;
    BurnInEndOfRunReport m_report;
    bool m_hasReport = false;
    int m_pictureDelay = 0;
    IBaseFilter* m_pAudioReader = nullptr;
    IBaseFilter* m_pDecoder = nullptr;
};

} // namespace chaintest

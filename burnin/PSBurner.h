#pragma once
// CPSBurner: the burner of an MPEG-2 program-stream recording (job kind 7): a tapeless camcorder's
// .MOD (its .MOI companion can date it) or another program stream (a .THM companion can). Its source
// side is the program-stream reader, the user's MPEG-2 decoder, the colour-space converter and the
// PS layer; the reader's "Meta" pin feeds the grabber, which fills the store the layer reads.
// Progress counts the source's 98304-byte blocks.

#include "burnin/Mpeg2SourceBurner.h"

#include "core/camera/JpegExif.h"
#include "mpegps/PSMetaMap.h"

#include <cstdint>
#include <string>

class PSDemultiplexor;
class CPSLayerTrans;

class CPSBurner : public CMpeg2SourceBurner {
public:
    CPSBurner();

    // Where the program-stream burner's output chain differs from the AVCHD burner's, and its
    // texts.
    static BurnInFamilyTraits OutputChainTraits();
    ~CPSBurner() override;

    int32_t GetMetadataSource(std::string* sideFile) override;
    bool GetUnitsProcessed(int64_t* count) const override;

    // Byte offsets of the source with their frame indexes; a negative stop runs to the end.
    HRESULT ApplyRange(BurnInRangePoint start, BurnInRangePoint stop) override;

protected:
    // decoders: the MPEG-2 video decoder, then the AC-3 audio decoder.
    HRESULT CheckDecoderChoices(const BurnInBuildRequest& request) override;
    HRESULT LoadSource(const BurnInBuildRequest& request) override;
    const char* ReaderName() const override { return "PS reader"; }
    HRESULT BuildSourceAudio(IPin* audio) override;
    const VideoPathTexts& VideoTexts() const override;
    HRESULT AddMetadataGrabber() override;
    bool GetEndOfRunReport(BurnInEndOfRunReport* report) override;
    CLayerOverlayTrans* MakeLayer() override;
    void SetUpLayerTexts() override;
    const char* LayerName() const override { return "PS layer"; }

private:
    void ResolveDateSource();
    HRESULT BuildPsAudio(IPin* audio, const BurnInDecoderChoice& ac3Decoder);

    CPSMetaMap m_psMap;
    PSDemultiplexor* m_pDemux = nullptr;  // the reader (m_pReader holds its reference)
    CPSLayerTrans* m_pPsLayer = nullptr;  // the overlay (m_pOverlay holds its reference)
    std::string m_make, m_model;
    std::string m_companion;
    JpegExifValues m_thm;
    bool m_bThm = false;
    int64_t m_llDateBase = 0;
    int64_t m_llFirstPts = 0;
    int64_t m_llStreamTicks = 0;
};

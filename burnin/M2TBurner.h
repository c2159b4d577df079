#pragma once
// CM2TBurner: the burner of an HDV tape transfer, job kind 4 (1440x1080) or 5 (1280x720p). Its
// source side is the HDV reader of the kind, the user's MPEG-2 decoder, the colour-space converter
// and the M2T layer; the reader's "Meta" pin feeds the grabber, which fills the store the layer
// reads. The sound is MPEG audio, always decoded. Progress counts frames, found through the
// reader's GOP index.

#include "burnin/Mpeg2SourceBurner.h"

#include "hdv/M2TFrameMetaMap.h"

#include <cstdint>

class HdvDemultiplexor;
class CM2TLayerTrans;

class CM2TBurner : public CMpeg2SourceBurner {
public:
    CM2TBurner();
    ~CM2TBurner() override;

    // Where the HDV burner's output chain differs from the AVCHD burner's, and its texts.
    static BurnInFamilyTraits OutputChainTraits();

    // The 1080 reader repaired a jump of its time stamps.
    bool HasCorruptData() const override;

    // Byte positions of the reader with their frame indexes; a negative stop runs to the end.
    HRESULT ApplyRange(BurnInRangePoint start, BurnInRangePoint stop) override;

protected:
    // decoders: the MPEG-2 video decoder.
    HRESULT LoadSource(const BurnInBuildRequest& request) override;
    const char* ReaderName() const override { return "M2T reader"; }
    const VideoPathTexts& VideoTexts() const override;
    HRESULT AddMetadataGrabber() override;
    bool GetEndOfRunReport(BurnInEndOfRunReport* report) override;
    CLayerOverlayTrans* MakeLayer() override;
    void SetUpLayerTexts() override;
    const char* LayerName() const override { return "M2T layer"; }

private:
    HRESULT OpenReader(const std::string& path, bool is720);
    void ResolveDateSource();
    // The clip's frame (counted from its first) at a byte position, through the GOP index.
    bool FrameAt(int64_t position, int64_t* frame);

    M2TFrameMetaMap m_hdvMap;
    HdvDemultiplexor* m_pDemux = nullptr;   // the reader (m_pReader holds its reference)
    CM2TLayerTrans* m_pM2TLayer = nullptr;  // the overlay (m_pOverlay holds its reference)
    bool m_b720 = false;
    int64_t m_llDateBase = 0;
    int64_t m_llFirstPts = 0;
    int64_t m_llStreamTicks = 0;
};

#pragma once
// CAVCBurner: the burner of an AVCHD clip (job kind 6). Its source side is the AVCHD reader, the
// grabber that takes each access unit's camera data into the hand-over store, the user's AVC
// decoder, the colour-space converter and the AVC layer; the output chain is the frame's. Progress
// counts frames, found through the reader's GOP index.

#include "burnin/Burner.h"

#include <cstdint>
#include <string>

class AVCDemultiplexor;
class CAVCLayerTrans;

class CAVCBurner : public CBurner {
public:
    CAVCBurner();
    ~CAVCBurner() override;

    int32_t GetMetadataSource(std::string* sideFile) override;

    // The range of the job: byte positions of the reader with their frame indexes; a negative
    // stop runs to the end of the clip.
    HRESULT ApplyRange(BurnInRangePoint start, BurnInRangePoint stop) override;

protected:
    // decoders: the AVC video decoder, then the AC-3 audio decoder.
    HRESULT LoadSource(const BurnInBuildRequest& request) override;
    const char* ReaderName() const override { return "AVC reader"; }
    HRESULT BuildSourceAudio(IPin* audio) override;
    HRESULT AddVideoDecoder(IPin* video, BurnInVideoDecoder* decoder) override;
    bool GetEndOfRunReport(BurnInEndOfRunReport* report) override;
    CLayerOverlayTrans* MakeLayer() override;
    void SetUpLayerTexts() override;
    const char* LayerName() const override { return "AVC layer"; }

private:
    HRESULT OpenReader(const std::string& path);
    void ResolveDateSource();
    // The clip's frame (counted from its first) at a byte position, through the GOP index.
    bool FrameAt(int64_t position, int64_t* frame);
    int64_t ClipEnd() const;

    AVCDemultiplexor* m_pDemux = nullptr;  // the reader (m_pReader holds its reference)
    CAVCLayerTrans* m_pAvcLayer = nullptr;  // the overlay (m_pOverlay holds its reference)
    std::string m_playlist;
    int64_t m_llDateBase = 0;
    int64_t m_llFirstPts = 0;
    int64_t m_llClipTicks = 0;
};

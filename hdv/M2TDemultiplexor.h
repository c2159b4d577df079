#pragma once
// M2TDemultiplexor: the source filter of HDV 1080 transport streams (1440x1080 MPEG-2 video on PID
// 0x810, MPEG-1 audio on 0x814, the camera's pack PES on 0x811). Each pack PES carries record 0x44
// keyed to the DTS of the reference picture it describes; the filter pairs it with that picture and
// sends three M2TMetaSample on its "Meta" pin, for the two B pictures shown before the reference
// picture and for the picture itself. Positions are bytes from the first packet.

#include "hdv/HdvDemultiplexor.h"

#include <map>
#include <vector>

// The 1080 pins: the transport-stream pin as it is, with queues of 16 samples.
class M2TDemuxOutputPin : public TsDemuxOutputPin {
public:
    M2TDemuxOutputPin(TsDemultiplexor* filter, CCritSec* lock, HRESULT* phr, LPCSTR name);
};

class M2TDemultiplexor : public HdvDemultiplexor {
public:
    M2TDemultiplexor();
    ~M2TDemultiplexor() override;

    // The end scan: the last GOP, the newest camera pack and the reference pictures after it.
    bool ScanLastGop() override;
    int64_t NewestPackTime() const { return m_newestPackTime; }
    int32_t TrailingCount() const { return m_trailingCount; }

    // Pairing camera packs with pictures (the reader thread's).
    void PairMetaSample(const M2TMetaSample& sample);
    void ReleasePendingMeta();
    void SendTrailingMeta();
    void ClearPendingMeta();
    size_t PendingMetaCount() const { return m_pendingMeta.size(); }

    void OnVideoPinConnected(CByteSeekingOutputPin* pin, IPin* receivePin) override;

protected:
    void CreatePins() override;
    int32_t FrameDurationOf(int32_t frameRateCode) const override { return frameRateCode == 3 ? 3600 : 3003; }
    LONG VideoBufferCount() const override { return 300; }
    LONG AudioBufferCount() const override { return 200; }
    LONG MetaBufferCount() const override { return 100; }
    void VideoFormat(MPEG2VIDEOINFO* info, CMediaType* type) const override;

    void BeginRun(HdvReadRun& run) override;
    void OnReferencePicture(HdvReadRun& run, int64_t dts, int64_t pts, int64_t rawPts, bool gopStart,
                            const BYTE* es, int32_t esLength, int64_t position) override;
    void OnPackPacket(HdvReadRun& run, BYTE* packet, int64_t position) override;
    void EndRange() override { SendTrailingMeta(); }

private:
    struct Picture {
        int64_t adjustedPts;
        int64_t filePts;
    };
    int64_t m_newestPackTime = 0;
    int32_t m_trailingCount = 0;

    std::map<int64_t, Picture> m_frameMap;        // by the DTS of each reference picture
    std::map<int64_t, int64_t> m_positionMap;     // by DTS: the position of the picture's first packet
    std::map<int64_t, std::vector<BYTE>> m_pendingMeta;   // whole samples whose picture has not been read
    int64_t m_previousPosition = 0;
    int64_t m_lastPackTime = 0;
    int64_t m_previousReferencePts = -1;   // adjusted; -1 until a run has sent a reference picture's pack
};

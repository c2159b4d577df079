#pragma once
// M2TDemultiplexor720: the source filter of HDV 720p transport streams (1280x720 MPEG-2 video on PID
// 0x1000, MPEG-1 audio on 0x1002, a camera-pack packet on 0xF02 after each GOP's I picture). The
// camera data of a GOP is one pack packet; the filter sends it as three M2TMetaSample from the I
// picture on, and three more from each later reference picture, the time code counting on from the
// pack's (or the GOP header's). Positions are bytes from the first packet.

#include "hdv/HdvDemultiplexor.h"

// The 720p pins: queues of 10 samples; a sample being filled is sent as it is when the next time
// arrives; no sync points; the 10 s offset for the decoders that want it.
class M2TDemuxOutputPin720 : public TsDemuxOutputPin {
public:
    M2TDemuxOutputPin720(TsDemultiplexor* filter, CCritSec* lock, HRESULT* phr, LPCSTR name);

protected:
    REFERENCE_TIME SampleTime(REFERENCE_TIME t) override;
};

class M2TDemultiplexor720 : public HdvDemultiplexor {
public:
    M2TDemultiplexor720();
    ~M2TDemultiplexor720() override;

    bool ScanLastGop() override;
    // The recorded PTS of the last picture shown, as ScanLastGop found it among the last GOP's
    // pictures (the last GOP's own PTS when it saw none later).
    int64_t LastPicturePts() const { return m_lastPicturePts; }
    // The 32 bits after the GOP header that follows the sequence header at the start of the PES
    // payload; false when there is none.
    static bool ReadGopTimeCode(const BYTE* payload, int32_t length, uint32_t* g);
    // The working sample from the bytes of a pack packet, and the three samples sent from it.
    void PrepareMetaSample(const BYTE* payload, int32_t length);
    void SendMetaTriple(int64_t adjustedPts, int64_t filePts, bool intra);
    const M2TMetaSample& WorkingSample() const { return m_working; }
    int64_t TimecodeFrame() const { return m_timecodeFrame; }
    int32_t TimecodeRateType() const { return m_rateType; }
    void SetGopTimeCode(uint32_t g, int64_t position)
    {
        m_gopTimeCode = g;
        m_gopPosition = position;
    }

    // Positioning: a step is remembered until the next state change, and the current position is
    // the stepped frame's until then, else the chunk the reader reads.
    HRESULT StepFrame(bool forward) override;
    HRESULT StepGop(bool forward) override;
    HRESULT GetCurrentPosition(int64_t* position) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    void OnVideoPinConnected(CByteSeekingOutputPin* pin, IPin* receivePin) override;

protected:
    void CreatePins() override;
    int32_t FrameDurationOf(int32_t frameRateCode) const override;
    LONG VideoBufferCount() const override { return 200; }
    LONG AudioBufferCount() const override { return 100; }
    LONG MetaBufferCount() const override { return 50; }
    void VideoFormat(MPEG2VIDEOINFO* info, CMediaType* type) const override;

    void BeginRun(HdvReadRun& run) override;
    void OnReferencePicture(HdvReadRun& run, int64_t dts, int64_t pts, int64_t rawPts, bool gopStart,
                            const BYTE* es, int32_t esLength, int64_t position) override;
    void OnPackPacket(HdvReadRun& run, BYTE* packet, int64_t position) override;

private:
    M2TMetaSample m_working;
    int32_t m_record13 = -1;        // offset of the time-code record in the working payload
    int64_t m_timecodeFrame = 0;
    int32_t m_rateType = 4;
    bool m_dropFrame = false;
    uint32_t m_gopTimeCode = 0;
    int64_t m_gopPosition = 0;
    int64_t m_gopAdjustedPts = 0, m_gopFilePts = 0;
    bool m_stepped = false;
    int64_t m_lastPicturePts = 0;
};

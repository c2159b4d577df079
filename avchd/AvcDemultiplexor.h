#pragma once
// AVCDemultiplexor: the source filter of an AVCHD clip (.MTS/.M2TS: H.264 on PID 0x1011, AC-3 or
// HDMV LPCM on PID 0x1100). Load learns the packet layout, the first and the last GOP, the
// sequence header and the audio format; the GOP index finds, for any byte position, the GOP that
// holds it and the frames it shows; the reader thread routes the packets to the "Video" and
// "Audio" pins, repairs timestamp jumps and sends each frame's MDPM camera data, in presentation
// order, as an AvcMetaSample on the "Meta" pin. Positions are bytes from the first packet.

#include "avchd/AvcAudioHeader.h"
#include "avchd/AvcMetaSample.h"
#include "core/ts/TsDemultiplexor.h"
#include "core/ts/TsDemuxOutputPin.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

KOBU_DEFINE_GUID(CLSID_AVCDemultiplexor, 0x0AAF4B8B, 0xEC71, 0x4056, 0x94, 0x9F, 0x9E, 0xEA, 0x25, 0x22, 0x17, 0x03);

// Why Load refused a clip; the graphs show "Could not load AVC file (reason %d)".
enum AvcLoadReason : int32_t {
    AvcLoaded = 0,
    AvcCannotOpen = 1,
    AvcTooShort = 2,
    AvcNoPacketLayout = 3,
    AvcSeekFailed = 4,
    AvcNoReadBuffer = 5,
    AvcNoIndexBuffer = 6,
    AvcNoGopStart = 8,
    AvcNoSequenceHeader = 9,
    AvcNoMetaBuffer = 11,
    AvcNoLatestMetaBuffer = 12,
    AvcNoLastGop = 13,
};

// "Could not load AVC file (reason %d)", followed by what stopped the load in words.
std::string AvcLoadFailureText(int32_t reason);

constexpr uint16_t kAvcVideoPid = 0x1011;
constexpr uint16_t kAvcAudioPid = 0x1100;
constexpr int32_t kAvcSmallestFile = 49152;
constexpr int32_t kAvcVideoBufferBytes = 600000;
constexpr int32_t kAvcVideoBuffers = 20;
constexpr int32_t kAvcAudioBuffers = 100;
constexpr int32_t kAvcMetaBuffers = 50;
constexpr int32_t kAvcScanChunks = 512;   // how far the load's scans look (about 25 MB)

// The first GOP scanned by ScanGop.
struct AvcGopScan {
    int32_t frameCount = 0;
    int64_t gopStart = -1;      // -1 when no GOP start was found
    int64_t firstPts = 0;
    int32_t leadingCount = 0;
    int64_t scanEnd = 0;
    int64_t nextGop = 0;
    int64_t nextGopPts = 0;
    int32_t longestVideoRun = 0;
    int32_t longestAudioRun = 0;
};

class AVCDemuxOutputPin : public TsDemuxOutputPin {
public:
    using TsDemuxOutputPin::TsDemuxOutputPin;
    // Armed at the start of each run: the first sample that opens with a delimiter of type 2 is
    // sent as the 5-byte delimiter and the rest, for decoders that want the delimiter apart.
    void ArmDelimiterSplit() { m_splitArmed = true; }

protected:
    IMediaSample* SplitBeforeSend(IMediaSample* sample) override;

private:
    bool m_splitArmed = false;
};

class AVCDemultiplexor : public TsDemultiplexor {
public:
    AVCDemultiplexor();
    ~AVCDemultiplexor() override;

    // Opens the clip and learns its facts; AvcLoaded or the reason it was refused.
    int32_t Load(const char* path);
    HRESULT GetStreamInfo(int32_t* width, int32_t* height, int32_t* aspectX, int32_t* aspectY, int32_t* rateNum,
                          int32_t* rateDen, int32_t* interlaceMode);

    // Settings: the ticks added to every sample time (1 unless a graph sets another), and LPCM
    // turned into little-endian PCM (asked before Load by the graphs that write audio).
    void SetTimestampBias(int64_t ticks) { m_timestampBias = ticks; }
    void SetPcmOutput(bool on) { m_pcmOutput = on; }

    // Facts of the loaded clip.
    int64_t ClipLength() const { return m_duration; }
    int64_t FirstAccessUnitPosition() const { return m_firstGopPosition; }
    int64_t FirstVideoPts() const { return m_firstVideoPts; }
    int64_t LastPts() const { return m_lastGop.lastPts; }
    int64_t LastGopPosition() const { return m_lastGop.position; }
    int32_t LastGopFrameCount() const { return m_lastGop.frameCount; }
    const AvcGopScan& FirstGop() const { return m_firstGop; }
    // The first GOP starts with an IDR picture: the B pictures after it that show before it can
    // refer to nothing else, so they decode and are the clip's first frames. After another I
    // picture they refer to pictures the clip lacks, and no decoder shows them.
    bool FirstGopOpensWithIdr() const { return m_firstGopIdr; }
    bool HasCameraMetadata() const { return m_hasCameraMetadata; }
    const std::vector<BYTE>& SequenceHeader() const { return m_sequenceHeader; }
    int32_t Profile() const { return m_profile; }
    int32_t Level() const { return m_level; }
    int64_t FrameTicksNum() const { return m_frameTicksNum; }
    int64_t FrameTicksDen() const { return m_frameTicksDen; }
    const AvcAudioFormat& Audio() const { return m_audio; }
    int32_t AudioType() const { return m_audio.type; }
    int32_t AudioBufferBytes() const { return m_audioBufferBytes; }
    AVCDemuxOutputPin* OutputPin(PinIndex i) const { return static_cast<AVCDemuxOutputPin*>(Pin(i)); }

    // The steps of Load.
    int32_t ProbePacketSize();
    bool FindFirstAccessUnits(bool* videoFound, bool* audioFound);
    bool ReadFirstGopIdr();
    bool ReadSequenceHeader();
    bool ExtractSequenceHeader(const BYTE* data, int32_t length);
    bool ScanLastGop();
    bool ParseAudioHeader(const BYTE* packet);

    // The GOP index.
    static bool IsGopStartPacket(const BYTE* packet);
    int32_t ScanGop(int64_t position, AvcGopScan* scan);
    bool LocateFrame(int64_t position, TsGopLocation* where) override;
    int64_t GetGopFramePts(int32_t index) override;

    // The camera data of each frame.
    void AddMetaSample(const BYTE* data, int32_t length, int64_t correctedPts, int64_t rawPts, int64_t position);
    void RepeatMetaSample(int32_t pictureType, int64_t correctedPts, int64_t rawPts, int64_t position);
    void ReleaseMetaSamples();
    void ClearMetaSamples();

    void OnVideoPinConnected(CByteSeekingOutputPin* pin, IPin* receivePin) override;
    bool DelimiterSplit() const { return m_delimiterSplit; }

    DWORD ThreadMain() override;

private:
    struct ReadRun;
    void CloseClip();
    void BuildMediaTypes();
    // 100 ns of a corrected PTS relative to the start frame.
    int64_t SampleTime(int64_t pts) const;
    // The packet walk of one chunk; false when the run is to end at once.
    bool WalkChunk(ReadRun& run, BYTE* chunk, int32_t bytes, int32_t firstPacket);
    void WalkVideoPacket(ReadRun& run, BYTE* packet, int64_t position);
    void WalkAudioPacket(ReadRun& run, BYTE* packet, int64_t position);
    void AddPendingMeta(ReadRun& run);
    void EndRun(ReadRun& run, HRESULT error);
    void InsertMetaSample(const AvcMetaSample& sample, int64_t correctedPts);

    // Facts.
    int64_t m_firstVideoPts = 0;
    AvcGopScan m_firstGop;
    bool m_firstGopIdr = false;
    std::set<int64_t> m_firstGopFrames;   // the frame set of the first GOP, which is never scanned again
    bool m_hasCameraMetadata = false;
    std::vector<BYTE> m_sequenceHeader;
    int32_t m_width = 1920, m_height = 1080;
    int32_t m_profile = 77, m_level = 40;
    int32_t m_rateNum = 30000, m_rateDen = 1001;
    int32_t m_interlaceMode = 2;
    int32_t m_aspectX = 1, m_aspectY = 1;
    bool m_picStructPresent = false;
    AvcAudioFormat m_audio;
    int32_t m_audioBufferBytes = 0;
    std::string m_path;

    // Settings.
    int64_t m_timestampBias = 1;
    bool m_pcmOutput = false;
    bool m_delimiterSplit = false;

    // The reader's chunk and the GOP index's own, so a stop position can be set while reading.
    std::unique_ptr<BYTE[]> m_readBuffer;
    std::unique_ptr<BYTE[]> m_indexBuffer;
    std::set<int64_t> m_frameSet;

    // Camera data: the working and the latest sample, the samples waiting for presentation order,
    // the pictures since the last I picture and the position where the batch began.
    std::unique_ptr<AvcMetaSample> m_working;
    std::unique_ptr<AvcMetaSample> m_latest;
    std::map<int64_t, std::unique_ptr<AvcMetaSample>> m_pendingMeta;
    int32_t m_picturesSinceI = 0;
    int64_t m_batchPosition = 0;
};

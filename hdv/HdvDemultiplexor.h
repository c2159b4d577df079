#pragma once
// What the two HDV demultiplexers (M2TDemultiplexor for 1080, M2TDemultiplexor720 for 720p) share:
// loading (packet layout, the first GOP and its sequence header, the last GOP), the GOP index that
// finds for any byte position the GOP holding it and the frames it shows, the media types of the
// "Video", "Audio" and "Meta" pins, and the reader thread's packet walk with its repair of
// timestamp jumps. The variant supplies its PIDs and frame durations, the end scan, and what it
// does with reference pictures and camera packs. Positions are bytes from the first packet.

#include "core/ts/TsDemultiplexor.h"
#include "core/ts/TsDemuxOutputPin.h"
#include "hdv/M2TMetaSample.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

// {610E605C-8D1D-46AB-BA08-5479DFE6DA79}, the class id of both variants.
KOBU_DEFINE_GUID(CLSID_M2TDemultiplexor, 0x610E605C, 0x8D1D, 0x46AB, 0xBA, 0x08, 0x54, 0x79, 0xDF, 0xE6, 0xDA, 0x79);

// Why Load refused a file; the graphs show "Could not load M2T file (reason %d)" with the words of
// HdvLoadFailureText.
enum HdvLoadReason : int32_t {
    HdvLoaded = 0,
    HdvCannotOpen = 1,
    HdvTooShort = 2,
    HdvNoPacketSize = 3,
    HdvSeekFailed = 4,
    HdvNoReadBuffer = 5,
    HdvNoGopStart = 6,
    HdvNoLastGop = 8,
    HdvNoIndexBuffer = 9,
};

// "Could not load <kind> file (reason %d)" (kind "M2T", "M2T 720" or "M2T720", as each graph names
// it), followed by what stopped the load in words.
std::string HdvLoadFailureText(const char* kind, int32_t reason);

constexpr int32_t kHdvSmallestFile = 48128;   // the probe read: 256 packets of 188 bytes
constexpr int32_t kHdvEndScanChunks = 256;
constexpr int32_t kHdvVideoBufferBytes = 8192;

struct HdvStreamPids {
    uint16_t video, audio, pack;
};

// One GOP scanned by ScanGop.
struct HdvGopScan {
    int32_t frameCount = 0;
    int64_t gopStart = -1;        // -1 when no GOP start was met
    int64_t firstPts = 0;
    int32_t leadingCount = 0;
    int64_t scanEnd = 0;
    int64_t nextGop = 0;
    int64_t nextGopPts = -1;      // -1 without a second GOP start
    int32_t longestAudioRun = 0;
};

// The reader thread's state of one run.
struct HdvReadRun {
    int64_t chunkBase = 0;
    int64_t lastReferencePts = -1;
    bool started = false;
    bool videoDone = false, audioDone = false;
    bool audioWaiting = true;
    bool audioUnpaced = false;   // no video pin: the sound starts without waiting for pictures
};

class HdvDemultiplexor : public TsDemultiplexor {
public:
    HdvDemultiplexor(LPCTSTR name, const HdvStreamPids& pids);
    ~HdvDemultiplexor() override;

    // Opens the file and learns its facts; S_OK, with HdvLoaded or the reason it was refused.
    HRESULT Load(const char* path, int32_t* reason);

    // Facts of the loaded file.
    int64_t ClipLength() const { return m_duration; }
    int32_t ChunkSize() const { return m_layout.ChunkSize(); }
    int32_t FrameRateCode() const { return m_frameRateCode; }
    int32_t FrameDuration() const { return m_frameDuration; }
    int32_t ScanType() const { return m_scanType; }
    int64_t SequenceHeaderPts() const { return m_sequenceHeaderPts; }
    const std::vector<BYTE>& SequenceHeader() const { return m_sequenceHeader; }
    const HdvGopScan& FirstGop() const { return m_firstGop; }
    int64_t LastGopPosition() const { return m_lastGop.position; }
    int64_t LastGopPts() const { return m_lastGop.pts; }
    int32_t LastGopFrameCount() const { return m_lastGop.frameCount; }
    // The file's span of timestamps: last GOP PTS less the first GOP's first PTS (90 kHz).
    int64_t PtsSpan() const { return m_lastGop.pts - m_firstGop.firstPts; }
    int32_t LongestAudioRun() const { return m_firstGop.longestAudioRun; }
    int64_t GetTimestampCorrection() const { return m_correction; }
    const HdvStreamPids& Pids() const { return m_pids; }
    bool NoOffset() const { return m_noOffset; }
    int64_t StopPts() const { return m_stopPts; }
    int64_t AudioStopPosition() const { return m_stopGopPosition; }
    int32_t StopFrameIndex() const { return m_stopFrameIndex; }
    int64_t GetStreamTime() { return GetElapsedTime(); }

    // The steps of Load.
    int32_t ProbePacketSize();
    bool FindFirstGop();
    void ParseSequenceHeader(const BYTE* packet);
    virtual bool ScanLastGop() = 0;

    // The GOP index.
    bool IsGopStartPacket(const BYTE* packet) const;
    int32_t ScanGop(int64_t position, HdvGopScan* scan);
    bool LocateFrame(int64_t position, TsGopLocation* where) override;
    int64_t GetGopFramePts(int32_t index) override;

    DWORD ThreadMain() override;

protected:
    // The variant's pins, media types and frame durations.
    virtual void CreatePins() = 0;
    virtual int32_t FrameDurationOf(int32_t frameRateCode) const = 0;
    virtual LONG VideoBufferCount() const = 0;
    virtual LONG AudioBufferCount() const = 0;
    virtual LONG MetaBufferCount() const = 0;
    virtual void VideoFormat(MPEG2VIDEOINFO* info, CMediaType* type) const = 0;

    // The reader's hooks: a run begins, a reference picture (corrected DTS and PTS, the PTS as
    // recorded, whether it opens a GOP, its elementary-stream bytes in the packet), a packet of the
    // pack PID, the end of the range.
    virtual void BeginRun(HdvReadRun& run) = 0;
    virtual void OnReferencePicture(HdvReadRun& run, int64_t dts, int64_t pts, int64_t rawPts, bool gopStart,
                                    const BYTE* es, int32_t esLength, int64_t position) = 0;
    virtual void OnPackPacket(HdvReadRun& run, BYTE* packet, int64_t position) = 0;
    virtual void EndRange() {}

    // 100 ns of a corrected 90 kHz timestamp from the start frame.
    REFERENCE_TIME SampleTime(int64_t pts) const
    {
        return (pts - FrameTicks(m_frameIndex) - m_gopFirstPts) * 1000 / 9;
    }

    const HdvStreamPids m_pids;
    int64_t m_correction = 0;   // added to every timestamp since the last break
    bool m_noOffset = true;     // sample times get no 10 s offset

    std::vector<BYTE> m_sequenceHeader;
    int64_t m_sequenceHeaderPts = 0;
    int32_t m_frameRateCode = 4;
    int32_t m_frameDuration = 3003;
    int32_t m_scanType = 0;     // 0 unknown, 1 interlaced, 2 progressive
    HdvGopScan m_firstGop;
    // The first GOP is closed: the B pictures after its I picture that show before it refer to it
    // alone, so they decode and are its first frames. An open one's refer to a GOP the file lacks.
    bool m_firstGopClosed = false;
    std::set<int64_t> m_firstGopFrames;   // the first GOP's frame set, which is never scanned again
    std::set<int64_t> m_frameSet;
    std::unique_ptr<BYTE[]> m_indexBuffer;   // loading and locating
    std::unique_ptr<BYTE[]> m_readBuffer;    // the reader thread's

private:
    void CloseClip();
    void BuildMediaTypes();
    void SetFrameDuration(int32_t ticks);
    // The packet walk of one chunk; false when the run is to end at once.
    bool WalkChunk(HdvReadRun& run, BYTE* chunk, int32_t bytes, int32_t firstPacket);
    void WalkVideoPacket(HdvReadRun& run, BYTE* packet, int64_t position);
    void WalkAudioPacket(HdvReadRun& run, BYTE* packet, int64_t position);
    void EndRun(HdvReadRun& run, HRESULT error);

    std::string m_path;
};

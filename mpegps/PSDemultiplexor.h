#pragma once
// PSDemultiplexor: the source filter of the MPEG-2 program streams that tapeless camcorders record
// (.MOD, .TOD, .MPG: 2048-byte packs). It opens the file itself, finds the video stream, one audio
// stream and the camera records, indexes the file by GOP, and on a worker thread pushes the video
// elementary stream, the audio stream and one MetaSample307 per picture through its pins "Video",
// "Audio" and "Meta". Every position it takes, keeps and reports is a byte offset into the file,
// also through IMediaSeeking; inside a GOP a frame is addressed by its index in display order.

#include "core/graph/ByteDemultiplexor.h"
#include "mpegps/MetaSample307.h"
#include "mpegps/PsPack.h"
#include "mpegps/PsStreamHeaders.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

class PSDemuxOutputPin;

// {0AAF4B8B-EC71-4056-949F-9EEA25221703}
KOBU_DEFINE_GUID(CLSID_PSDemultiplexor, 0x0AAF4B8B, 0xEC71, 0x4056, 0x94, 0x9F, 0x9E, 0xEA, 0x25, 0x22, 0x17, 0x03);

// The result of Load; the graphs show it as PsLoadFailureText.
enum PsLoadReason : int32_t {
    PsLoaded = 0,
    PsLoadCannotOpen = 1,
    PsLoadTooSmall = 2,
    PsLoadCannotSeek = 4,
    PsLoadNoLoadBuffer = 5,
    PsLoadNoWorkerBuffer = 6,
    PsLoadNoVideo = 7,        // the probe found the audio stream but no usable video
    PsLoadNoAudio = 8,        // the probe found no usable audio stream
    PsLoadNoMetaBuffer = 11,
    PsLoadNoLastGop = 13,
    PsLoadAudioKind = 14,
};

// "Could not load PS file (reason %d)", followed by what stopped the load in words.
std::string PsLoadFailureText(int32_t reason);

// A GOP as a scan or a location finds it.
struct PsGopInfo {
    int64_t startPosition = 0;   // the sequence-header pack that opens it
    int64_t iPosition = 0;       // the pack of its I picture
    int64_t iPts = 0;
    int32_t frameIndex = 0;      // locating only: the frame the position falls on
    int64_t pictureTime = -1;    // locating only: that frame's PTS
    int32_t leadingCount = 0;    // B pictures after the I picture that belong to the GOP before
    int32_t frameCount = 0;
    int64_t endPosition = 0;     // where the scan stopped
    int64_t nextPosition = 0;    // the pack of the next I picture
    int64_t nextIPts = 0;
};

class PSDemultiplexor : public CByteDemultiplexor {
public:
    PSDemultiplexor();
    ~PSDemultiplexor() override;

    // Opens and indexes the file and makes the pins; S_OK always, the outcome in *reason.
    HRESULT Load(const char* path, int32_t* reason);

    void GetStreamInfo(int32_t* width, int32_t* height, int32_t* aspectX, int32_t* aspectY, int32_t* rateNumerator,
                       int32_t* rateDenominator, int32_t* progressive) const;
    std::string GetFirstCameraText() const { return m_cameraText[0]; }
    std::string GetSecondCameraText() const { return m_cameraText[1]; }

    // The worker.
    DWORD ThreadMain() override;

    // Positioning (application thread).
    HRESULT SetStartPosition(int64_t position, int32_t frameIndex);
    HRESULT SetStopPosition(int64_t position, int32_t frameIndex);
    HRESULT StepFrame(bool forward);
    HRESULT StepGop(bool forward);
    HRESULT GoToLastFrame();
    HRESULT GetCurrentPosition(int64_t* position);
    HRESULT Reposition(int64_t start, int64_t stop);
    // IMediaSeeking's SetPositions (the rate travels with the next segments).
    HRESULT SeekToPositions(int64_t start, int64_t stop, double rate) override;
    // The video pin tells which decoder it feeds.
    void OnVideoPinConnected(CByteSeekingOutputPin* pin, IPin* receivePin) override;

    // The GOP index (while no worker runs).
    bool IsSequenceHeaderPack(const BYTE* pack, int32_t available) const;
    // following: the bytes read after the pack (the rest of its block), looked at before the file.
    bool FindPictureType(const BYTE* pack, int32_t available, int64_t position, int32_t* type,
                         const BYTE* following = nullptr, int32_t followingBytes = 0);
    int32_t ScanGop(int64_t position, PsGopInfo* gop);
    bool ScanLastGop();
    bool LocateGop(int64_t position, PsGopInfo* gop);
    int64_t GetGopPictureTime(int32_t index) const;

    // What the graph objects read.
    const PsVideoParams& VideoParams() const { return m_video; }
    const PsAudioParams& AudioParams() const { return m_audio; }
    int32_t AudioKind() const { return m_audio.kind; }
    int32_t FrameTicks() const { return m_video.frameTicks; }
    int64_t FileSize() const { return m_fileSize; }
    int32_t BlockSize() const { return kPsBlockSize; }
    int32_t FrameIndex() const { return m_frameIndex; }
    int32_t FrameCount() const { return m_frameCount; }
    int32_t StopFrame() const { return m_stopFrame; }
    int64_t NextGopPosition() const { return m_nextGopPosition; }
    int64_t GopIPts() const { return m_gopIPts; }
    bool HasCameraRecords() const { return m_cameraRecords; }
    bool UntimedPictures() const { return m_untimedPictures; }
    int64_t FirstVideoPosition() const { return m_firstVideoPosition; }
    int64_t FirstVideoPts() const { return m_firstVideoPts; }
    int64_t FirstIPts() const { return m_firstGop.iPts; }
    const PsGopInfo& FirstGop() const { return m_firstGop; }
    int64_t LastGopIPosition() const { return m_lastGopIPosition; }
    int64_t LastGopIPts() const { return m_lastGopIPts; }
    int32_t LastGopFrameCount() const { return m_lastGopFrameCount; }
    int64_t LastGopLargestPts() const { return m_lastGopLargestPts; }
    const std::vector<int64_t>& PresentationList() const { return m_presentation; }
    PSDemuxOutputPin* Pin(PinIndex i) const;

private:
    using CByteDemultiplexor::Reposition;

    // Reads count bytes at the position; the bytes read (0 at the end of the file). *failed tells a
    // failed read from the end.
    int32_t ReadAt(int64_t position, BYTE* buffer, int32_t count, bool* failed = nullptr);
    void CloseFile();

    // Load's probes.
    void ProbeUntimedPictures();
    bool ProbeStreams(bool* audioFound);
    void ReadCameraNamePacket(const BYTE* pack, const PsPesPacket& pes);
    bool MakeMediaTypes();

    // The backward picture test of the last-GOP scan.
    bool FindPictureTypeBackward(const BYTE* pack, int32_t available, int32_t* type);
    // The first picture start of the packet's payload, no later than `margin` bytes before its end.
    static bool FirstPictureType(const BYTE* pack, const PsPesPacket& pes, int32_t margin, int32_t* type);

    void ApplyLocation(const PsGopInfo& gop);

    // The worker's parts.
    struct Group {
        int64_t correctedPts = 0;
        int64_t streamPts = 0;
        int64_t position = 0;
        int32_t type = 0;
        int32_t count = 0;
    };
    enum class PackResult { Continue, Stopped };
    // followingBytes: how many bytes of the block follow the pack.
    PackResult PackStep(BYTE* pack, int32_t available, int64_t position, int32_t followingBytes);
    void VideoPacket(BYTE* pack, const PsPesPacket& pes, int64_t position, int32_t followingBytes);
    void PrivatePacket(BYTE* pack, const PsPesPacket& pes, int64_t position);
    void MpegAudioPacket(BYTE* pack, const PsPesPacket& pes, int64_t position);
    // Rewrites the packet's time stamps with the continuity offset.
    void ApplyContinuity(BYTE* pack, const PsPesPacket& pes);
    // The audio stop test and the time of a timed audio packet; false when audio ends here.
    bool AudioTime(const BYTE* pack, const PsPesPacket& pes, int64_t position, bool* timed, REFERENCE_TIME* time,
                   bool negativeAllowed);
    void EmitGroup(int64_t endPosition);
    void EndAllStreams();
    REFERENCE_TIME SampleTime(int64_t correctedPts) const;

    HANDLE m_file = nullptr;
    int64_t m_fileSize = 0;
    std::vector<BYTE> m_loadBuffer;
    std::vector<BYTE> m_workerBuffer;

    PsVideoParams m_video;
    PsAudioParams m_audio;

    // The index.
    bool m_untimedPictures = false;
    bool m_cameraRecords = false;
    std::string m_cameraText[2];
    int64_t m_firstVideoPosition = 0;
    int64_t m_firstVideoPts = 0;
    // The first GOP is closed: the B pictures after its I picture that show before it refer to it
    // alone, so they decode and are its first frames. An open one's refer to a GOP the file lacks.
    bool m_firstGopClosed = false;
    PsGopInfo m_firstGop;
    std::vector<int64_t> m_firstGopPresentation;
    int64_t m_lastGopIPosition = 0;
    int64_t m_lastGopIPts = 0;
    int32_t m_lastGopFrameCount = 0;
    int64_t m_lastGopLargestPts = 0;
    BYTE m_carry[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<int64_t> m_presentation;

    // Delivery state; changed only while no worker runs.
    int32_t m_frameIndex = 0;
    int32_t m_frameCount = 1;
    int64_t m_gopIPts = 0;
    int64_t m_nextGopPosition = 0;
    std::atomic<int64_t> m_audioStopPosition{0};
    std::atomic<int64_t> m_stopTime{std::numeric_limits<int64_t>::max()};
    int32_t m_stopFrame = 0;
    std::atomic<int64_t> m_blockPosition{0};

    // The worker's own state.
    int64_t m_continuityOffset = 0;
    int64_t m_previousAnchorTime = 0;
    bool m_havePreviousAnchor = false;
    Group m_group;
    int32_t m_pictureCounter = 0;
    bool m_recordEmitted = false;
    bool m_videoStarted = false, m_videoEnded = false, m_audioEnded = false;
    bool m_audioTimed = false;     // an audio packet with a time went out
    int64_t m_workerStart = 0, m_workerFrameIndex = 0;
    MetaSample307 m_meta;
    bool m_haveMeta = false;
};

#pragma once
// AVIDemultiplexor ("AVI Demux"): the program's own source for DV AVI files of type 1 (one
// interleaved stream) and type 2 (DV video and PCM audio). It reads the header and the whole index
// (OpenDML, else idx1) at Load and offers "Video", "Audio" (type 2 with an audio stream) and
// "Meta", each delivering from a thread of its own; the video thread hands the packs of every frame
// it delivers to "Meta" through a bounded queue. The pins answer IMediaSeeking.

#include "core/base/SemaphoreQueue.h"
#include "dv/AviReadLosses.h"
#include "core/base/Thread.h"
#include "dshow/base/Streams.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

KOBU_DEFINE_GUID(CLSID_AVIDemultiplexor, 0x7577C1E6, 0x29C6, 0x498A, 0xBB, 0xD0, 0x80, 0x42, 0x59, 0x28, 0x44, 0xF7);

// The reasons Load gives; the graphs show them as AviLoadFailureText.
enum AviLoadReason : int32_t {
    AviLoaded = 0,
    AviCannotOpen = 1,
    AviReadFailed = 2,
    AviEndsEarly = 3,
    AviNotRiffAvi = 4,
    AviNotDvLayout = 5,
    AviNoIndex = 6,
    AviNoReadLock = 7,
};

// "Could not load AVI file (reason %d)", followed by what stopped the load in words.
std::string AviLoadFailureText(int32_t reason);

// One chunk of a stream, keyed in the stream's map by its presentation time.
struct AviIndexEntry {
    int64_t offset;   // of the chunk's data; -1 for an empty chunk
    int32_t size;
};

struct AviStreamIndex {
    DWORD chunkId = 0;        // FOURCC
    int64_t added = 0;        // entries inserted into the map
    int64_t withData = 0;     // of those, entries whose size is not 0
    int64_t position = 0;     // frames (video) or bytes (audio) counted while reading
    double rate = 0;
    int64_t start = 0;        // 100 ns
    int64_t duration = 0;     // 100 ns, after the last entry
    int32_t largest = 0;
    std::map<int64_t, AviIndexEntry> map;
};

class AVIDemultiplexor;
class AviMoviList;

class AVIDemuxOutputPin : public CBaseOutputPin, public IMediaSeeking, public thread {
public:
    enum Kind { VideoPin, AudioPin, MetaPin };

    AVIDemuxOutputPin(AVIDemultiplexor* pFilter, HRESULT* phr, LPCSTR pName, Kind kind);
    ~AVIDemuxOutputPin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Run(REFERENCE_TIME) override { return S_OK; }
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

    // IMediaSeeking
    HRESULT GetCapabilities(DWORD* pCapabilities) override;
    HRESULT CheckCapabilities(DWORD* pCapabilities) override;
    HRESULT IsFormatSupported(const GUID* pFormat) override;
    HRESULT QueryPreferredFormat(GUID* pFormat) override;
    HRESULT GetTimeFormat(GUID* pFormat) override;
    HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
    HRESULT SetTimeFormat(const GUID* pFormat) override;
    HRESULT GetDuration(LONGLONG* pDuration) override;
    HRESULT GetStopPosition(LONGLONG* pStop) override;
    HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
    HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                              const GUID* pSourceFormat) override;
    HRESULT SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop, DWORD StopFlags) override;
    HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    HRESULT SetRate(double dRate) override;
    HRESULT GetRate(double* pdRate) override;
    HRESULT GetPreroll(LONGLONG* pllPreroll) override;

    DWORD ThreadMain() override;

    Kind PinKind() const { return m_kind; }
    void SetPinMediaType(const CMediaType& mt) { m_mtPin = mt; }
    void SetBufferSize(LONG size) { m_lBufferSize = size; }
    LONG BufferSize() const { return m_lBufferSize; }

private:
    friend class AVIDemultiplexor;
    DWORD DeliverStream();
    DWORD DeliverMeta();
    // Claims the seeking role for this pin when no pin holds it; true when this pin holds it.
    bool HoldsSeeking();

    AVIDemultiplexor* m_pDemux;
    CMediaType m_mtPin;
    LONG m_lBufferSize = 0;
    Kind m_kind;
};

class AVIDemultiplexor : public CBaseFilter {
public:
    AVIDemultiplexor();
    ~AVIDemultiplexor() override;

    // Opens and indexes the file and makes the pins; reason is one of AviLoadReason. Every reason
    // but 0 comes with a failure code.
    HRESULT Load(const char* path, int32_t* reason);

    // 10,000,000 / frame rate, truncated; 333666 is given as 333667.
    LONGLONG GetFrameDuration() const;
    // The video stream's duration found by Load (the end time of the file), 100 ns.
    LONGLONG GetDuration() const { return m_rtDuration; }
    int32_t GetFileType() const { return m_fileType; }
    double GetFrameRate() const { return m_frameRate; }
    // The frame count of the main header; an OpenDML file may count only its first RIFF there.
    int64_t GetHeaderFrameCount() const;
    // The frames the index holds, dropped ones too.
    int64_t GetTotalFrameCount() const { return m_videoEntries; }
    const AviStreamIndex& GetStreamIndex(int k) const { return m_streams[k & 1]; }
    // The file's own index was missing or unreadable (a recording cut short): Load found the
    // chunks by walking its 'movi' list.
    bool IsIndexRebuilt() const { return m_indexRebuilt; }
    const std::vector<BYTE>& GetVideoFormat() const { return m_videoFormat; }
    const std::vector<BYTE>& GetAudioFormat() const { return m_audioFormat; }
    // A type 2 with a second sound stream, which no pin offers.
    bool HasSecondSoundStream() const { return m_secondSound; }
    // Since the last start from stopped.
    AviReadLosses GetReadLosses() const;

    // Reads the chunk whose data starts at offset into the buffer, skipping phase bytes of it: at
    // most size bytes of the chunk, as long as the chunk's own header says. The bytes read, 0 on
    // any failure. With the index's size of the chunk, the header and the data come in one read
    // whenever the header agrees.
    DWORD ReadChunk(int64_t offset, DWORD phase, BYTE* buffer, DWORD size, DWORD indexedSize = 0);

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;

private:
    friend class AVIDemuxOutputPin;

    struct Segment {
        REFERENCE_TIME current;
        REFERENCE_TIME stop;
        double rate;
        REFERENCE_TIME duration;
    };
    enum class ReadResult { Ok, Short, Failed };

    // Load's steps.
    HRESULT Fail(int32_t reason, int32_t* pReason, DWORD error = 0);
    ReadResult ReadAt(int64_t offset, void* buffer, DWORD count, DWORD* got = nullptr);
    // The chunk's size field into stored and count bytes of its data into buffer, in one read.
    bool ReadWhole(int64_t offset, BYTE* stored, BYTE* buffer, DWORD count);
    bool ReadAudioStreamHeader(int32_t* reason, DWORD* error);
    void SetPinTypes();

    // The index (AVIDemuxIndex.cpp).
    bool ReadIndex();
    // 1 loaded, 0 no 'indx' found, -1 failed.
    int ReadOpenDmlIndex();
    bool ReadIndxChunk(int k, int64_t position, int64_t chunkEnd, int depth);
    // The legacy index, else the chunks of the 'movi' lists (first when the OpenDML index broke).
    bool ReadIdx1Index(bool openDmlBroken);
    bool IndexFromIdx1(int64_t position, const AviMoviList& movi);
    bool ReadIdx1(int64_t position, DWORD size, const AviMoviList& movi);
    bool ValidateStreams();
    bool IndexFromMoviList(const AviMoviList& movi);
    bool ValidateStream(int k, int64_t base);
    void AddEntry(int k, int64_t offset, int32_t size);
    // The stream (0 video, 1 audio) a chunk id of the file names, its chunk id noted when it has
    // none yet; -1 for any other chunk.
    int StreamOfChunk(DWORD id);
    int64_t EntryTime(int k, int64_t position) const;
    void ClearStreams();

    // Seeking and the pin threads.
    Segment GetSegment();
    HRESULT Seek(REFERENCE_TIME position, REFERENCE_TIME stop);
    void SetStop(REFERENCE_TIME stop);
    void SetRate(double rate);
    bool ClaimSeeking(AVIDemuxOutputPin* pPin);
    void ReleaseSeeking(AVIDemuxOutputPin* pPin);
    void DeleteQueuedRecords();
    WAVEFORMATEX AudioFormatHeader() const;
    WORD AudioBlockAlign() const;
    void CountChunk(bool video, int64_t frame, bool read);

    SemaphoreQueue m_metaQueue;
    AviStreamIndex m_streams[2];
    CCritSec m_lock;                   // the filter lock, shared with the pins
    HANDLE m_hFile = nullptr;
    int64_t m_fileSize = 0;
    AVIDemuxOutputPin* m_pVideoPin = nullptr;
    AVIDemuxOutputPin* m_pAudioPin = nullptr;
    AVIDemuxOutputPin* m_pMetaPin = nullptr;
    CRITICAL_SECTION m_readLock{};     // one seek-and-read at a time on the shared handle
    bool m_readLockReady = false;
    int64_t m_moviPosition = 0;
    bool m_indexRebuilt = false;
    int64_t m_videoEntries = 0;
    int64_t m_audioEntries = 0;
    CCritSec m_seekingLock;
    // The segment: guarded by its own lock, which no one holds while waiting for a pin thread.
    CCritSec m_segmentLock;
    REFERENCE_TIME m_rtCurrent = 0;
    REFERENCE_TIME m_rtStop = 0;
    REFERENCE_TIME m_rtDuration = 0;
    double m_dRate = 1.0;
    AVIDemuxOutputPin* m_pSeekingPin = nullptr;
    int32_t m_fileType = 0;
    REFERENCE_TIME m_rtVideoStart = 0;
    REFERENCE_TIME m_rtAudioStart = 0;
    double m_audioRate = 0;
    DWORD m_audioSuggestedBuffer = 0;
    std::vector<BYTE> m_videoFormat;
    std::vector<BYTE> m_audioFormat;
    bool m_secondSound = false;
    mutable CCritSec m_lossLock;
    AviReadLosses m_losses;
    double m_frameRate = 30000.0 / 1001.0;
    BYTE m_fileHeader[164] = {};
};

#pragma once
// Mpeg4Demultiplexor ("MP4 Demux"): the demultiplexer of MP4 and QuickTime MOV files. It sits behind
// the asynchronous file source, parses the box tree once when its input connects, and offers one
// pushing output pin per playable track and, for every file whose video is not DV, a "Meta" pin that
// sends one Mp4MetaSample per video frame in presentation order. Positions are 100-ns media time.

#include "com/ObjIdl.h"
#include "core/base/Thread.h"
#include "core/mp4/GpsLog.h"
#include "core/mp4/Mp4Movie.h"
#include "dshow/base/BaseFilter.h"
#include "mp4/Mp4MetaSample.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

KOBU_DEFINE_GUID(CLSID_Mpeg4Demultiplexor, 0xD468EF5A, 0xC3F6, 0x11DF, 0xAC, 0x8E, 0x27, 0x42, 0xE0, 0xD7, 0x20, 0x85);

// What the MP4/MOV graphs say when the reader cannot describe the movie's video, and why in words.
inline constexpr char kMp4InfoFailureText[] =
    "Failed to get MP4 info\r\n\r\nThe movie's video track could not be described: its sample description is "
    "damaged, or it names no frame rate.";

namespace Mpeg4DemuxNamespace {

class Mpeg4Demultiplexor;

// The input pin reads the file through the upstream pin's IAsyncReader.
class DemuxInputPin : public CBaseInputPin, public AtomReader {
public:
    DemuxInputPin(Mpeg4Demultiplexor* filter, CCritSec* lock, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // AtomReader
    HRESULT Read(int64_t position, int32_t length, BYTE* destination) override;
    int64_t Length() override;
    bool IsBuffered() override { return false; }
    const BYTE* Buffer() override { return nullptr; }
    void BufferRelease() override {}

private:
    Mpeg4Demultiplexor* m_demux;
};

class DemuxOutputPin;

class Mpeg4Demultiplexor : public CBaseFilter, public IPropertyBag {
public:
    Mpeg4Demultiplexor();
    ~Mpeg4Demultiplexor() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // IPropertyBag: "ROTATE" / "ROTATION" give the video's rotation as text.
    HRESULT Read(LPCSTR name, VARIANT* value, IErrorLog* log) override;
    HRESULT Write(LPCSTR, VARIANT*) override { return E_NOTIMPL; }

    // Settings written by the graphs before they run.
    int32_t LateFrameMode = 0;      // 1: late video is skipped by the filter clock
    int32_t AudioChunkSize = 0;     // audio samples larger than this go out in pieces
    int32_t VideoHoldBack = 0;      // video samples held back before delivering
    bool ThrottleMeta = false;      // the video pin waits while the Meta pin lags
    bool MarkVideoPreroll = false;  // video samples before the segment start are marked preroll

    // Accessors, valid once the input connected.
    bool GetFrameRate(double* rate) const;
    // 100 ns since 1601 (0: none) and its source: 0 none, 1 movie header, 2 metadata date.
    int64_t GetRecordingTime(int32_t* source) const;
    bool GetEmbeddedExif(uint32_t values[8]) const;
    int64_t GetFirstFrameTime() const;
    int64_t GetVideoDuration() const;
    // The video samples the file holds: a file cut short lists samples past its end.
    int32_t VideoSamplesInFile() const;
    int32_t GetRotation() const;
    int64_t AverageFrameDuration() const { return m_averageFrameDuration; }
    bool OpenGop() const { return m_openGop; }
    Mp4Track* VideoTrack() const { return m_videoTrack; }
    Mp4Track* MetaTrack() const { return m_metaTrack; }
    const std::shared_ptr<Mp4Movie>& Movie() const { return m_movie; }
    DemuxOutputPin* VideoPin() const { return m_videoPin; }
    DemuxOutputPin* MetaPin() const { return m_metaPin; }
    CGpsLog* GpsLog() const { return m_gpsLog.get(); }
    int64_t MovieDuration() const { return m_movie ? m_movie->duration100ns : 0; }
    // The video track's presentation time of sample n, with its edit list applied.
    int64_t VideoSampleTime(int32_t n) const;

    // What the pins call.
    void GetSegment(int64_t* start, int64_t* stop, double* rate);
    HRESULT SetStop(int64_t stop);
    void StoreRate(double rate);
    HRESULT Seek(int64_t start, int64_t stop, double rate);
    // The pin takes seeking when no pin has it; true when it owns it (now).
    bool TakeSeeking(DemuxOutputPin* pin);
    void GiveUpSeeking(DemuxOutputPin* pin);
    void OnOutputConnected(DemuxOutputPin* pin, IPin* receivePin);
    bool Flushing() const { return m_flushing; }
    void SetLatestAudioTime(int64_t t) { m_latestAudioTime = t; }
    int64_t LatestAudioTime() const { return m_latestAudioTime; }
    HRESULT FilterStreamTime(CRefTime& t) { return StreamTime(t); }
    FILTER_STATE State() const { return m_State; }
    void NotifyError(HRESULT hr) { NotifyEvent(EC_ERRORABORT, hr, 0); }
    bool HevcDependentSlices() const { return m_hevcDependentSlices; }
    int32_t HevcExtraSliceBits() const { return m_hevcExtraSliceBits; }
    bool IsRunning() const { return m_State == State_Running; }

    HRESULT OpenMovie();
    void ReleaseOutputPins();

    // Frame records (Mp4FrameRecords.cpp).
    bool InsertMetaRecord(int64_t key, Mp4FrameRecord* record, bool discontinuity);
    void ReleaseMetaRecords();
    void EndMetaRecords();
    void ClearMetaMap();
    // True while the record keyed by this start time waits for its group to be numbered (video thread).
    bool MetaRecordPending(int64_t key) const { return m_recordMap.count(key) != 0; }
    void ClearMetaQueue();
    // The Meta thread's queue operations: true when the front record is the end marker (removed);
    // the filling of a delivery buffer from the front record (false when the queue is empty).
    bool PopEndMarker();
    bool FillMetaSample(IMediaSample* sample);
    bool MetaQueueEmpty();
    // Signalled whenever records reach the queue; the Meta thread waits on it.
    HANDLE RecordsEvent() const { return m_recordsEvent; }
    HANDLE RoomEvent() const { return m_roomEvent; }
    size_t MetaQueueSize();
    // Lets a waiting video thread go on (Inactive of any pin).
    void OpenThrottle();
    // The camera and GPS values of a frame at time t (100 ns) lasting duration, into the sample.
    void FillCameraValues(Mp4MetaSample& sample, int64_t t, int64_t duration);

private:
    bool ComputeOpenGop(Mp4Track* track);

    CCritSec m_filterLock;
    CCritSec m_seekLock;
    CCritSec m_metaLock;
    DemuxInputPin* m_input = nullptr;
    std::vector<DemuxOutputPin*> m_pins;
    std::vector<std::unique_ptr<DemuxOutputPin>> m_ownedPins;
    std::shared_ptr<Mp4Movie> m_movie;
    Mp4Track* m_videoTrack = nullptr;
    DemuxOutputPin* m_videoPin = nullptr;
    Mp4Track* m_metaTrack = nullptr;
    DemuxOutputPin* m_metaPin = nullptr;
    std::unique_ptr<CGpsLog> m_gpsLog;
    bool m_openGop = false;
    bool m_hevcDependentSlices = false;
    int32_t m_hevcExtraSliceBits = 0;
    int64_t m_videoShift = 0;
    bool m_frameRateFound = false;
    double m_frameRate = 0;
    int64_t m_averageFrameDuration = 0;

    int64_t m_start = 0;
    int64_t m_stop = 0x07FFFFFFFFFFFFFF;
    double m_rate = 1.0;
    DemuxOutputPin* m_seekingPin = nullptr;
    volatile bool m_flushing = false;
    volatile int64_t m_latestAudioTime = 0;

    std::map<int64_t, std::unique_ptr<Mp4FrameRecord>> m_recordMap;
    int64_t m_lastKey = 0;
    std::deque<std::unique_ptr<Mp4FrameRecord>> m_recordQueue;
    HANDLE m_roomEvent = nullptr;
    HANDLE m_recordsEvent = nullptr;
};

// The output pin of one track, or the "Meta" pin (no track). Its thread pushes the track's samples
// from the segment start to its stop.
class DemuxOutputPin : public CBaseOutputPin, public IMediaSeeking, public thread {
public:
    DemuxOutputPin(Mpeg4Demultiplexor* filter, CCritSec* lock, HRESULT* phr, Mp4Track* track, const char* name);
    ~DemuxOutputPin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // A second mono 16-bit PCM track merged into this pin's as the right channel.
    bool JoinSecondTrack(Mp4Track* second);
    Mp4Track* Track() const { return m_track; }
    Mp4Track* SecondTrack() const { return m_second; }
    int32_t NalLengthSize() const { return m_nalLengthSize; }
    bool IsVideo() const;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Notify(IBaseFilter* sender, Quality q) override;

    // Starts the push thread when connected and none runs; stops and joins it.
    void StartThread();
    void StopThread();
    DWORD ThreadMain() override;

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
    HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
    HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    HRESULT SetRate(double dRate) override;
    HRESULT GetRate(double* pdRate) override;
    HRESULT GetPreroll(LONGLONG* pllPreroll) override;

    // The frame's metadata record, built from the stamped video sample (Mp4FrameRecords.cpp).
    void BuildMetaRecord(IMediaSample* sample, int32_t n, int64_t time, int64_t duration, double rate,
                         bool discontinuity);

private:
    DWORD PushTrack();
    DWORD PushMeta();
    // Fills the delivery buffer with sample n: the merged stereo words of both tracks, or the
    // handler's output; the bytes written.
    int32_t FillSample(BYTE* buffer, int32_t capacity, int32_t n, int64_t offset, int32_t size);
    // Sends the bytes after the first chunk of an audio sample in further buffers.
    bool DeliverAudioRest(IMediaSample* first, int32_t bytes, int64_t start, int64_t stop);
    void ReleaseHeldBack();
    void DeliverHeldBack();
    // Delivers the held pictures whose frame records have left for the Meta pin, in order.
    HRESULT DeliverRecordedPictures();
    // The types of the track; with a second track the PCM formats rewritten as stereo.
    bool TrackType(int index, CMediaType* pmt) const;

    Mpeg4Demultiplexor* m_demux;
    Mp4Track* m_track;
    int64_t m_shift = 0;   // Mp4EditMediaShift of the track
    Mp4Track* m_second = nullptr;
    std::vector<BYTE> m_convert[2];
    int32_t m_mergedSize = 0;
    int32_t m_nalLengthSize = 0;
    std::vector<BYTE> m_spareAudio;
    CCritSec m_pinLock;
    int64_t m_lateness = 0;
    std::deque<IMediaSample*> m_heldBack;
};

} // namespace Mpeg4DemuxNamespace

// The presentation time (100 ns) that an edit list cuts from the front of a track's media: the media
// time of its first edit that is not empty (how writers hide the delay of reordered pictures).
int64_t Mp4EditMediaShift(Mp4Track* track);

using Mpeg4DemuxNamespace::Mpeg4Demultiplexor;

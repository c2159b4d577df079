#pragma once
// One camcorder file on disk: its type, the DV frame index, the packs of DV frames and the changes
// between them, time code at the file's rate, and the program's own chunks in DV AVI files.

#include "core/base/VideoFileType.h"
#include "core/camera/DvPackTable.h"
#include "win32/WinError.h"
#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

const char* GetFileTypeShortName(int32_t type);
const char* GetFileTypeLongName(int32_t type);

// The last-error codes of CVideoFile: which kind of step failed. Each failure also keeps its
// HRESULT and the text of the step (CVideoFile::GetLastResult, CVideoFile::GetLastStep).
enum VideoFileError : int32_t {
    VideoFileOk = 0,
    VideoFileOpenFailed = 1,
    VideoFileReadFailed = 2,
    VideoFileShortRead = 3,
    VideoFileWriteFailed = 4,
    VideoFileOutOfMemory = 5,
    VideoFileBadStructure = 6,
    VideoFileCancelled = 7,
};

// Results of CVideoFile::Open besides 0 (success).
enum VideoFileOpenStatus : int32_t {
    OpenStatusOk = 0,
    OpenStatusCannotOpen = 1,    // or, from detection, a seek failed
    OpenStatusReadFailed = 2,
    OpenStatusShortRead = 3,
    OpenStatusUnknownType = 4,
};

// The kinds of change between consecutive frames, by their scene-mask bit.
enum DvChangeKind : uint32_t {
    DvChangeTimecode = 0x1,
    DvChangeBinaryGroup = 0x2,
    DvChangeRecDateTime = 0x10,
    DvChangeShutter = 0x40,
    DvChangeIris = 0x80,
    DvChangeStabiliser = 0x100,
    DvChangeGain = 0x200,
    DvChangeExposure = 0x400,
    DvChangeWhiteBalance = 0x1000,
    DvChangeFocus = 0x4000,
    DvChangeAudioSampling = 0x8000,
    DvChangeAudioLock = 0x10000,
    DvChangeRecStart = 0x20000,
    DvChangeMissingFrame = 0x40000,
};
constexpr int kDvChangeKindCount = 14;
constexpr uint32_t kDvChangeKinds[kDvChangeKindCount] = {
    DvChangeTimecode, DvChangeBinaryGroup, DvChangeRecDateTime, DvChangeShutter, DvChangeIris,
    DvChangeStabiliser, DvChangeGain, DvChangeExposure, DvChangeWhiteBalance, DvChangeFocus,
    DvChangeAudioSampling, DvChangeAudioLock, DvChangeRecStart, DvChangeMissingFrame};
constexpr uint32_t kDefaultSceneMask = DvChangeRecDateTime;
// The instant of a frame without a valid recording date and time.
constexpr int64_t kNoRecordingInstant = -1;

// Seconds since 1970 of a recording date and time read as UTC (the month may lie outside 1..12).
int64_t DvRecordingInstant(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);

// What the packs of one frame say.
class AviMoviList;

struct DvFrameRecord {
    int32_t tcHours = -1, tcMinutes = -1, tcSeconds = -1, tcFrames = -1;
    int32_t year = -1, month = 0, day = 0;
    int32_t hour = -1, minute = 0, second = 0;
    int64_t instant = kNoRecordingInstant;
    int32_t iris = 63;
    int32_t shutter = 0x7FFF;
    int32_t gain = 15;
    int32_t exposure = 15;
    int32_t stabiliser = 15;
    int32_t whiteBalance = 255;
    int32_t focus = 255;
    int32_t audioUnlocked = 15;
    int32_t audioSampling = 7;
    uint32_t binaryGroup = 0xFFFF;
    int32_t recStart = 15;
    bool decoded = false;

    bool HasTimecode() const { return tcHours >= 0; }
    bool HasDateTime() const { return year >= 0 && hour >= 0; }
};

class CVideoFile {
public:
    CVideoFile();
    ~CVideoFile();
    CVideoFile(const CVideoFile&) = delete;
    CVideoFile& operator=(const CVideoFile&) = delete;

    // ---- Opening and typing

    // The handle, or null with the status (VideoFileOpenStatus) and the object closed.
    HANDLE Open(const char* path, bool writable, int32_t* status = nullptr, int32_t* type = nullptr,
                uint32_t* codec = nullptr);
    // Read/write without detection; succeeds only on a RIFF AVI (the file stays open otherwise).
    HANDLE OpenForWriting(const char* path);
    bool Reopen(const char* path, bool writable);
    void Close();
    // The transport-packet size found by detection, times 256; 0 when closed.
    int32_t GetTsChunkSize() const;

    HANDLE GetFileHandle() const { return m_file; }
    bool IsWritable() const { return m_writable; }
    int32_t GetType() const { return m_type; }
    uint32_t GetCodec() const { return m_codec; }
    int64_t GetFileSize() const { return m_fileSize; }
    const BYTE* GetHeader() const { return m_header; }

    // Why the last operation failed, in one record: its last-error code (VideoFileError), its
    // HRESULT and the step that failed. 0, S_OK and "" after a success or a plain "not there".
    int32_t GetLastError() const { return m_lastError; }
    HRESULT GetLastResult() const { return m_lastResult; }
    const char* GetLastStep() const { return m_lastStep; }
    // The last failure in words a user can act on (empty after a success).
    std::string GetFailureText() const;
    // After a failed Open: the file is a recording of a kind this model types, cut short or
    // damaged (GetFailureText says which), rather than a file of another kind.
    bool IsDamagedRecording() const { return m_damaged; }

    // ---- Frame index (DV AVI, raw DV)

    bool BuildFrameIndex();
    // Seeks to the data of frame n; a missing frame gives false with *missing set and error 0.
    bool SeekToFrame(int64_t n, bool* missing = nullptr);
    // SeekToFrame and a read of the frame size into buffer (which holds at least the frame size).
    bool ReadFrame(int64_t n, BYTE* buffer, bool* missing = nullptr);
    // Block-by-block copy of a DV AVI: header, every frame with what follows it, trailer. The
    // buffer holds the largest block.
    bool ReadHeaderBlock(BYTE* buffer, DWORD* size);
    bool ReadNextFrame(BYTE* buffer, DWORD* size);
    bool ReadTrailerBlock(BYTE* buffer, DWORD* size);

    uint32_t GetFrameSize() const { return m_frameSize; }
    int64_t GetFrameCount() const { return m_frameCount; }
    int64_t GetPresentCount() const { return m_presentCount; }
    int64_t GetLargestBlock() const { return m_largestBlock; }
    int64_t GetMoviOffset() const { return m_moviOffset; }
    // The file's own index was missing or unreadable (a recording cut short): the frames were
    // found by walking the chunks of its 'movi' list.
    bool IsIndexRebuilt() const { return m_indexRebuilt; }
    uint32_t GetVideoChunkId() const { return m_videoChunkId; }
    // Offset of frame n's data, -1 when missing or out of range.
    int64_t GetFrameOffset(int64_t n) const;
    const std::vector<int64_t>& GetFrameIndex() const { return m_index; }

    // Rate of the material: 0 until a frame with a VAUX source pack was decoded.
    int32_t GetFieldRate() const { return m_fieldRate; }
    int32_t GetFrameRate() const { return m_frameRate; }
    // The FrameRateType code time codes are counted at.
    int32_t GetFrameRateType() const { return m_rateCode; }
    double GetLinePeriod() const { return m_linePeriod; }

    // ---- Packs of single frames

    bool ReadFrameTimecode(int64_t n, int32_t* hours, int32_t* minutes, int32_t* seconds, int32_t* frames,
                           bool* dropFrame);
    // The first frame's time code read from another file at the offset of this file's first frame.
    bool ReadFrameTimecodeFromFile(HANDLE file, int32_t* hours, int32_t* minutes, int32_t* seconds,
                                   int32_t* frames, bool* dropFrame);
    bool ReadFirstFrameMetadata(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                                int32_t* second, BYTE* timeZone);
    // Wide picture, sampling rate in 100 Hz, bits per sample, audio locked; -1 where unknown.
    bool ReadFrameDate(int64_t n, int32_t* wide, int32_t* samplingRate, int32_t* bitsPerSample,
                         int32_t* locked);

    // Every entry absent.
    void FillPackTable() { m_packs.Reset(); }
    // The packs of a frame of the object's geometry held in memory (the whole sequences inside size).
    void GatherPacks(const BYTE* frame, size_t size);
    // Table -> current record; decides the file's rate on the first frame that tells it.
    void DecodePacks();
    const DvPackTable& GetPackTable() const { return m_packs; }
    DvPackTable& PackTable() { return m_packs; }
    const DvFrameRecord& GetCurrentRecord() const { return m_current; }
    const DvFrameRecord& GetPreviousRecord() const { return m_previous; }

    // ---- Changes and scenes

    // The full scan. progress is a CProgressWnd or anything with its SetPos, PeekAndPump and
    // m_bCancelled; null for none.
    template <class Progress>
    bool ScanWithProgress(Progress* progress);
    bool ScanWithProgress(std::nullptr_t) { return Scan(nullptr); }
    // The full scan on a worker thread: frameDone(n) after each frame, stop() asked after each
    // frame; a stop ends it with VideoFileCancelled and no message.
    bool ScanQuietly(const std::function<void(int64_t)>& frameDone, const std::function<bool()>& stop);
    // One frame given in order on a streaming thread; false when no file is open.
    bool ProcessFrameInMemory(int64_t n, const BYTE* frame, size_t size, int* sceneFlag);
    void MergeChangeSets();
    void ClearMetadataMaps();
    bool GetNextSceneStart(int64_t n, int64_t* frame);
    bool GetPrevSceneStart(int64_t n, int64_t* frame);
    bool IsScanDone() const { return m_scanDone; }

    // The frames where a kind changed (one of DvChangeKind).
    const std::set<int64_t>& GetChangeSet(uint32_t kind) const;
    const std::set<int64_t>& GetAllChanges() const { return m_allChanges; }
    const std::set<int64_t>& GetSceneSet() const { return m_sceneSet; }
    uint32_t GetSceneMask() const { return m_sceneMask; }
    void SetSceneMask(uint32_t mask) { m_sceneMask = mask; }
    int32_t GetCenturyPivot() const { return m_centuryPivot; }
    void SetCenturyPivot(int32_t pivot) { m_centuryPivot = pivot; }
    // Added to every decoded recording date and time.
    void SetTimeShift(bool on, int32_t years, int32_t months, int32_t days, int32_t hours, int32_t minutes,
                      int32_t seconds);

    // Per-frame CSV text written by the scan into an open file (null: none). Time source 2 takes
    // the camera's date; 7 and 8 the file's creation or last-write time; 1 none.
    void SetCsvExport(HANDLE file, int32_t timeSource, int32_t selectionMode, int64_t rangeStart, int64_t rangeEnd,
                      int32_t dateOrder, int32_t dropSeparatorStyle, bool frameNumbers);
    // The same lines handed to sink, which returns false when it could not take them.
    void SetCsvExport(std::function<bool(std::string_view)> sink, int32_t timeSource, int32_t selectionMode,
                      int64_t rangeStart, int64_t rangeEnd, int32_t dateOrder, int32_t dropSeparatorStyle,
                      bool frameNumbers);

    // ---- Time code at the file's rate

    void IncrementTimecode(int32_t& hours, int32_t& minutes, int32_t& seconds, int32_t& frames) const;
    void FramesToTimecode(int64_t count, int32_t& hours, int32_t& minutes, int32_t& seconds, int32_t& frames) const;

    // ---- The program's own chunks (DV AVI)

    // Size of the "INFO" "KoBu" placeholder of the file (0: none); the file is left at its start.
    int64_t FindInfoPlaceholder(HANDLE file);
    bool WriteTdatChunk(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames, bool drop);
    // The list with the time-code text (empty: none) and the reel name, each cut to its field.
    bool WriteTdatChunk(const std::string& timecode, const std::string& reelName);
    // Rewrites the time code of the "Tdat" list in place, or appends a list when none can be read.
    // S_OK; HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED) for a file that is not a DV AVI; otherwise the
    // failure's result, with GetLastError() VideoFileReadFailed for a seek or read and
    // VideoFileWriteFailed for a write. A file cut inside a chunk gets no list (it would sit inside
    // that chunk's data): HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) with VideoFileBadStructure.
    HRESULT RewriteTdatTimecode(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames, bool drop);
    // The "Tdat" list's content after its type, and the list size; null when there is none.
    std::unique_ptr<BYTE[]> ReadTdatChunk(DWORD* listSize);
    // Cached until the file is closed; null when none.
    const char* GetReelName();
    const char* GetTdatTimecode();
    // Leaves the file after the list type.
    bool FindListChunk(uint32_t listType, bool allRiffChunks, DWORD* listSize);
    bool CollectMetadataChunks(int64_t* totalSize);
    bool CopyMetadataChunksTo(HANDLE file);
    bool InsertVideoPropertiesChunk(uint32_t aspectX, uint32_t aspectY, bool interlaced);

private:
    struct ScanProgress {
        virtual ~ScanProgress() = default;
        virtual void SetPos(int percent) = 0;
        virtual bool PumpAndCheckCancelled() = 0;
        virtual void FrameDone(int64_t) {}
        // Whether a cancel is told to the user and how often it is checked.
        virtual bool Quiet() const { return false; }
        virtual int64_t CheckEvery() const { return 20; }
    };
    template <class Progress>
    struct ScanProgressOf final : ScanProgress {
        explicit ScanProgressOf(Progress* p) : progress(p) {}
        void SetPos(int percent) override { progress->SetPos(percent); }
        bool PumpAndCheckCancelled() override
        {
            progress->PeekAndPump();
            return progress->m_bCancelled != 0;
        }
        Progress* progress;
    };

    // Records a failure of the current operation and returns false for the caller to pass on.
    bool Fail(VideoFileError error, const char* step);
    // A failure to find what the file's structure promises (no read failed): last error
    // VideoFileReadFailed as callers expect, with a result that says the file is damaged.
    bool FailStructure(const char* step);
    // Every public operation starts with a clean record.
    void ClearFailure();
    // A refused file that is a recording of a known kind: cut short, or with a broken structure.
    void FailDamaged(const char* step, bool cutShort);
    // After detection refused the file: tells a damaged recording of a known kind by its head
    // (VideoFileDamage.cpp).
    void TellDamage();

    bool Scan(ScanProgress* progress);
    VideoFileOpenStatus Detect();
    bool DetectRawDv();
    bool DetectTransportStream();
    bool ScanTransportStream(const BYTE* head, DWORD got, bool hdv);
    bool DetectProgramStream();
    bool DetectMp4();
    bool BuildRawDvIndex();
    // DV in MOV, through the MP4 box reader (VideoFileMov.cpp).
    bool BuildMovIndex();
    bool BuildAviIndex();
    bool ReadIdx1(int64_t offset, DWORD size, const AviMoviList& movi, int64_t* end);
    bool IndexFromIdx1(int64_t position, const AviMoviList& movi);
    bool IndexFromMoviList(const AviMoviList& movi);
    // *lost is set when a standard index the super index names cannot be read (a cut took it).
    bool ReadOpenDmlIndex(int64_t offset, int depth, bool* lost = nullptr);
    bool ResolveOffsets(int64_t base, int64_t structureEnd);
    // The end of the top-level RIFF chunk that holds position (the file's end when none is found).
    int64_t TopLevelChunkEnd(int64_t position);
    bool ReadAt(int64_t offset, void* buffer, DWORD count);
    bool Seek(int64_t offset);
    void SetGeometryFromFrameSize();
    void DecideRate(const DvPackTable& packs);
    uint32_t CompareRecords(bool* timecodeJump) const;
    void RecordChanges(int64_t n, uint32_t changes);
    bool CsvExportOn() const { return m_csvFile || m_csvSink; }
    bool WriteCsvLines(int64_t n, uint32_t changes);
    std::string CsvFrameLine(int64_t n) const;
    std::string CsvFrameField(int64_t n) const;
    bool ReadTdatItems(const char* preferred, const char* fallback, std::optional<std::string>& cache);
    void ResetState();

    BYTE m_header[164] = {};
    int32_t m_lastError = 0;
    HRESULT m_lastResult = S_OK;
    const char* m_lastStep = "";
    bool m_damaged = false;
    HANDLE m_file = nullptr;
    bool m_writable = false;
    int32_t m_type = 0;
    uint32_t m_codec = 0;
    int64_t m_fileSize = 0;
    int32_t m_packetSize = 0;

    // Frame index and geometry.
    std::vector<int64_t> m_index;
    std::vector<uint32_t> m_entrySizes;   // chunk sizes from the index, while it is built
    int64_t m_frameCount = 0;
    int64_t m_presentCount = 0;
    uint32_t m_frameSize = 0;
    int64_t m_largestBlock = 0;
    int64_t m_moviOffset = 0;
    uint32_t m_videoChunkId = 0;
    int64_t m_copyCursor = 0;
    bool m_indexBuilt = false;
    bool m_indexRebuilt = false;
    int32_t m_fieldRate = 0;
    int32_t m_frameRate = 0;
    int32_t m_rateCode = 2;
    bool m_rateDecided = false;
    double m_linePeriod = 6.4e-05;

    // Packs and records.
    DvPackTable m_packs{};
    DvFrameRecord m_current;
    DvFrameRecord m_previous;

    // Changes.
    std::set<int64_t> m_changes[kDvChangeKindCount];
    std::set<int64_t> m_allChanges;
    std::set<int64_t> m_sceneSet;
    bool m_scanDone = false;
    uint32_t m_sceneMask = kDefaultSceneMask;
    int32_t m_centuryPivot = 90;
    bool m_timeShift = false;
    int32_t m_shift[6] = {};

    // Program chunks.
    std::set<int64_t> m_metaChunks;
    int64_t m_metaChunksSize = 0;
    std::optional<std::string> m_reelName;
    std::optional<std::string> m_tdatTimecode;
    bool m_reelNameRead = false;
    bool m_tdatTimecodeRead = false;

    // CSV export.
    HANDLE m_csvFile = nullptr;
    std::function<bool(std::string_view)> m_csvSink;
    int32_t m_csvTimeSource = 2;
    int32_t m_csvSelection = 0;
    int64_t m_csvRangeStart = 0;
    int64_t m_csvRangeEnd = std::numeric_limits<int64_t>::max();
    int32_t m_csvDateOrder = 0;
    int32_t m_csvDropStyle = 0;
    bool m_csvFrameNumbers = true;
    int64_t m_csvTimeBase = 0;   // seconds since 1970
};

template <class Progress>
bool CVideoFile::ScanWithProgress(Progress* progress)
{
    if (!progress)
        return Scan(nullptr);
    ScanProgressOf<Progress> adapter(progress);
    return Scan(&adapter);
}

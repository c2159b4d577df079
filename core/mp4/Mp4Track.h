#pragma once
// One MP4/MOV track: built from its "trak" box, with the sample index ("stsz", "stsc",
// "stco"/"co64"), the sync-sample table ("stss") and the time table ("stts", "ctts"). Sample
// numbers are 0-based; times are 100-ns units.

#include "core/mp4/Mp4Atom.h"
#include "core/camera/DvStreamInfo.h"
#include "core/mp4/Mp4TrackMetadata.h"
#include "core/mp4/Mp4SampleDescription.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Mp4Movie;

// Sizes, chunks and file offsets of the samples, read in place from the held boxes.
class Mp4SampleIndex {
public:
    // false when a box is missing, of another version, or lists more entries than it holds, or when
    // a chunk run has 0 samples per chunk or runs backwards.
    bool Parse(Mpeg4DemuxNamespace::Atom* stbl);
    int32_t SampleSize(int32_t n) const;
    // File offset of sample n; 0 when its chunk lies beyond the chunk table.
    int64_t GetSampleOffset(int32_t n) const;
    // Chunk of sample n (0-based), the sample's place in it and the number of samples in that chunk.
    bool SampleChunk(int32_t n, int32_t* chunk, int32_t* indexInChunk, int32_t* samplesInChunk) const;
    // File offset of chunk k; 0 beyond the table.
    int64_t ChunkOffset(int32_t chunk) const;
    void SetFixedSampleSize(int32_t size);
    // The samples a file of that length holds whole: samples are written in file order, so the
    // missing ones of a cut file are the last. All of them for a length of 0 or less.
    int32_t SamplesInFile(int64_t fileLength) const;

    // Keeps the box tree alive as long as this index holds boxes of it.
    void KeepTree(std::shared_ptr<Mpeg4DemuxNamespace::Atom> root) { m_tree = std::move(root); }

    int32_t sampleCount = 0;
    int32_t largestSampleSize = 0;
    int32_t constantSampleSize = 0;
    int64_t totalBytes = 0;
    int32_t stscCount = 0;
    int32_t chunkCount = 0;
    bool chunkOffsets64 = false;
    int32_t largestSamplesPerChunk = 0;

private:
    // The samples the chunk tables place: the runs' samples per chunk over the chunks listed.
    int64_t ChunkCapacity() const;

    std::shared_ptr<Mpeg4DemuxNamespace::Atom> m_tree;
    Mpeg4DemuxNamespace::AtomPayloadHold m_stsz, m_stsc, m_stco;
    ByteRange m_sizes, m_chunks, m_offsets;
    // First sample of each "stsc" run, so that a lookup searches the runs instead of walking them.
    std::vector<int64_t> m_runStart;
};

class Mp4SyncTable {
public:
    // No "stss" is fine (every sample is a sync sample); false for a table of another version or
    // one that lists more entries than it holds.
    bool Parse(Mpeg4DemuxNamespace::Atom* stbl);
    int32_t SyncSampleBefore(int32_t n) const;
    int32_t NextSyncSample(int32_t n) const;
    bool IsSyncSample(int32_t n) const;
    bool Present() const { return m_stss.Held(); }
    void KeepTree(std::shared_ptr<Mpeg4DemuxNamespace::Atom> root) { m_tree = std::move(root); }

    int32_t entryCount = 0;

private:
    int32_t EntriesUpTo(int64_t sample) const;

    std::shared_ptr<Mpeg4DemuxNamespace::Atom> m_tree;
    Mpeg4DemuxNamespace::AtomPayloadHold m_stss;
    ByteRange m_entries;
};

// Converts between sample numbers and times. Lookups move a cursor, so sequential access costs a
// constant number of steps; a table is used by one thread at a time.
class Mp4TimeTable {
public:
    // false without "stts", for a time scale of 0 or less, or for tables that list more entries than
    // they hold.
    bool Parse(int32_t timeScale, int64_t startOffset, Mpeg4DemuxNamespace::Atom* stbl);
    int32_t SampleAtTime(int64_t t);
    int64_t TimeOfSample(int32_t n);
    int64_t CompositionOffsetOf(int32_t n);
    int64_t GetSampleDuration(int32_t n, bool* inside = nullptr);
    void GetSampleDurationFraction(int32_t n, int64_t* numerator, int64_t* denominator, bool* inside = nullptr);
    int64_t TotalDuration() const;
    void KeepTree(std::shared_ptr<Mpeg4DemuxNamespace::Atom> root) { m_tree = std::move(root); }

    int32_t timeScale = 0;
    int64_t startOffset = 0;
    int32_t sttsCount = 0;
    int32_t cttsCount = 0;
    // Sum of count × delta over all runs, in time-scale units.
    int64_t totalDuration = 0;

private:
    struct Run {
        int64_t count;
        int64_t num;
        int64_t den;
    };
    Run RunAt(int32_t index) const;
    static int64_t RunLength(const Run& r);
    void Rewind();
    // Moves the cursor to the run holding sample n; false beyond the last run.
    bool SeekSample(int64_t n, Run& run);

    std::shared_ptr<Mpeg4DemuxNamespace::Atom> m_tree;
    Mpeg4DemuxNamespace::AtomPayloadHold m_stts, m_ctts;
    ByteRange m_sttsEntries, m_cttsEntries;
    int64_t m_cursorSample = 0;
    int32_t m_cursorRun = 0;
    int64_t m_cursorTime = 0;
    // Cursor of the composition-offset walk.
    int64_t m_cttsSample = 0;
    int32_t m_cttsEntry = 0;
};

class Mp4Track {
public:
    using Kind = Mp4TrackKind;

    // Builds the track of the "trak" box; on failure TrackBox() is null and the movie skips it.
    // Samples are read through root, which the track's tables keep alive.
    Mp4Track(Mpeg4DemuxNamespace::Atom* trak, Mp4Movie* movie, std::shared_ptr<Mpeg4DemuxNamespace::Atom> root,
             int32_t movieTimeScale, int32_t ordinal);
    ~Mp4Track();
    Mp4Track(const Mp4Track&) = delete;
    Mp4Track& operator=(const Mp4Track&) = delete;

    Mpeg4DemuxNamespace::Atom* TrackBox() const { return m_trackBox; }
    Mp4Movie* Movie() const { return m_movie; }
    Mpeg4DemuxNamespace::Atom* Root() const { return m_root.get(); }
    const std::string& Name() const { return m_name; }
    int32_t Ordinal() const { return m_ordinal; }
    int32_t TimeScale() const { return m_timeScale; }
    Mpeg4DemuxNamespace::Atom* SampleTableBox() const { return m_stbl; }
    const std::shared_ptr<Mp4TrackFormat>& Format() const { return m_format; }
    const std::shared_ptr<Mp4SampleIndex>& Index() const { return m_index; }
    const std::shared_ptr<Mp4SyncTable>& SyncTable() const { return m_sync; }
    const std::shared_ptr<Mp4TimeTable>& TimeTable() const { return m_time; }
    bool PcmChunks() const { return m_pcmChunks; }
    int64_t HeaderDuration() const { return m_headerDuration; }
    int32_t Rotation() const { return m_rotation; }
    int32_t GetKind() const { return m_format ? m_format->kind : Mp4KindNone; }
    // What stopped the build, for diagnostics; empty for a built track.
    const char* FailureStep() const { return m_failure; }

    // Reads sample n (or its first capacity bytes) through the root box.
    HRESULT ReadSample(int32_t n, BYTE* destination, int32_t capacity, int32_t* read);

    // Builds a DV stream information block from a frame and its number of 12,000-byte DIF
    // sequences; false when the frame does not give one.
    using DvInfoBuilder = std::function<bool(const BYTE* frame, int32_t size, int32_t sequences, BYTE dvInfo[32])>;
    // The DV probe of a DV track: samples 0, 1, ... (at most 30) go to the builder until one gives
    // the stream information, which the format keeps; a read failure ends the probe. False when no
    // frame gave it.
    bool ProbeDvInfo(const DvInfoBuilder& build);

    // ---- Timed metadata tracks (Mp4TrackMetadata.cpp; the readers of each kind in Mp4*Reader.cpp)

    bool IsVideo() const { return Mp4IsVideoKind(GetKind()); }
    // Reads length bytes at the offset of sample n; all of them or a failure.
    HRESULT ReadSampleAt(int32_t n, BYTE* destination, int32_t length);
    // Reads sample n (its own size, at most the largest) into the buffer; the bytes read.
    HRESULT ReadMetaSample(int32_t n, std::vector<BYTE>& buffer, int32_t* size);
    // The sample (and, for GPMF, the fix inside it) showing at time t.
    HRESULT MetaPositionAt(int64_t t, int32_t* sample, int32_t* fixIndex);
    // Decides once which kind of data a metadata track carries, and its camera name.
    void DetectMetadataKind();
    const Mp4TrackMetadata& Metadata() const { return m_meta; }

    HRESULT ParseNmeaSample(int32_t n, GpsFixValues* fix);
    HRESULT ReadDateTextSample(int32_t n, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                               int32_t* minute, double* seconds, bool* valid);
    HRESULT ParseRtmdSample(int32_t n, RtmdValues* values, GpsFixValues* fix);
    // The first GPS packet of the samples from the sync sample at or before a up to b.
    HRESULT ReadCammFix(int32_t a, int32_t b, GpsFixValues* fix);
    // S_FALSE when no fix shows at t.
    HRESULT ParseGpmfSample(int64_t t, GpsFixValues* fix);
    HRESULT ParseGpmfGps5(int32_t n, int32_t m, GpsFixValues* fix);
    HRESULT GpmfPositionAt(int64_t t, int32_t* sample, int32_t* fixIndex);
    // The number of GPS5 entries of GPMF sample n (0 when it has none).
    int32_t GpmfFixCount(int32_t n);

    bool IsNmeaTrack();
    bool ProbeDateTextTrack();
    bool IsRtmdTrack();
    bool RtmdHasGps();
    bool ProbeGpmfTrack();
    bool IsCammGpsTrack();
    void ProbeCameraName();

private:
    Mp4TrackMetadata m_meta;

    bool Build(Mpeg4DemuxNamespace::Atom* trak, int32_t movieTimeScale);
    bool Fail(const char* step);

    Mpeg4DemuxNamespace::Atom* m_trackBox = nullptr;
    Mp4Movie* m_movie;
    std::shared_ptr<Mpeg4DemuxNamespace::Atom> m_root;
    std::string m_name;
    int32_t m_ordinal;
    int32_t m_timeScale = 0;
    Mpeg4DemuxNamespace::Atom* m_stbl = nullptr;
    std::shared_ptr<Mp4TrackFormat> m_format;
    std::shared_ptr<Mp4SampleIndex> m_index;
    std::shared_ptr<Mp4SyncTable> m_sync;
    std::shared_ptr<Mp4TimeTable> m_time;
    bool m_pcmChunks = false;
    int64_t m_headerDuration = 0;
    int32_t m_rotation = 0;
    const char* m_failure = "";
};

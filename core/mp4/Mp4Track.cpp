/*
 * Turns the boxes of one MP4 track into tables that answer where a sample lies, how large it is,
 * when it plays and whether it is a sync sample. The constructor runs Build, which reads the track
 * header, edit list and media time scale, parses the sample index, sync table and time table, and
 * then the sample description. ReadSample joins index and file: it asks the index for offset and
 * size and reads through the root atom. Sample numbers are 0-based, while the file's chunk and
 * sync numbers are 1-based. Times handed out are in units of 100 ns. The time table keeps cursors
 * that its queries move, so concurrent queries on one table need a lock outside it.
 */
#include "core/mp4/Mp4Track.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <limits>
#include <vector>

using Mpeg4DemuxNamespace::Atom;
using Mpeg4DemuxNamespace::AtomPayloadHold;

namespace {

// Number of 100 ns units in a second, the unit of the times that Mp4TimeTable returns.
constexpr int64_t kUnitsPerSecond = 10000000;

// Negative values become 0 and large ones INT32_MAX, so a sample number worked out in 64 bits can
// be returned as int32_t without wrapping.
int32_t ClampToInt32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, 0, std::numeric_limits<int32_t>::max()));
}

// Addition overflows only when both operands have the same sign, so the sign of b alone tells
// which limit was passed.
int64_t SaturatingAdd(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

// Here a negative b is what pushes the result upward, so the limits are chosen the other way round
// from SaturatingAdd.
int64_t SaturatingSub(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Sample index

bool Mp4SampleIndex::Parse(Atom* stbl)
{
    // Holds, ranges and counts are cleared together first, so a parse that stops early keeps no
    // table from a previous one.
    m_stsz.Reset();
    m_stsc.Reset();
    m_stco.Reset();
    m_sizes = m_chunks = m_offsets = ByteRange();
    m_runStart.clear();
    sampleCount = largestSampleSize = constantSampleSize = stscCount = chunkCount = largestSamplesPerChunk = 0;
    totalBytes = 0;
    chunkOffsets64 = false;
    if (!stbl)
        return false;

    if (!m_stsz.Hold(stbl->FindChild(Mp4FourCC("stsz"))))
        return false;
    const ByteRange sz = m_stsz.Payload();
    if (!sz.Fits(0, 12) || sz.U8(0) != 0)
        return false;
    // A nonzero size at byte 4 applies to the whole track and no table is read; with 0, a table of
    // 32-bit sizes starts at byte 12.
    const uint32_t constant = sz.BE32(4), count = sz.BE32(8);
    if (count > uint32_t(std::numeric_limits<int32_t>::max()) ||
        constant > uint32_t(std::numeric_limits<int32_t>::max()))
        return false;
    sampleCount = int32_t(count);
    constantSampleSize = int32_t(constant);
    if (constant != 0) {
        largestSampleSize = int32_t(constant);
        totalBytes = int64_t(constant) * count;
    } else {
        if (!sz.TableFits(12, count, 4))
            return false;
        m_sizes = sz.Sub(12, int64_t(count) * 4);
        const BYTE* p = m_sizes.Data();
        uint32_t largest = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t s = ReadBE32(p + 4 * size_t(i));
            largest = std::max(largest, s);
            totalBytes += s;
        }
        // Checking the largest size covers all the others, which lets SampleSize cast a table
        // entry to int32_t without it turning negative.
        if (largest > uint32_t(std::numeric_limits<int32_t>::max()))
            return false;
        largestSampleSize = int32_t(largest);
    }

    if (!m_stsc.Hold(stbl->FindChild(Mp4FourCC("stsc"))))
        return false;
    const ByteRange sc = m_stsc.Payload();
    if (!sc.Fits(0, 8))
        return false;
    const uint32_t runs = sc.BE32(4);
    if (runs > uint32_t(std::numeric_limits<int32_t>::max()) || !sc.TableFits(8, runs, 12))
        return false;
    m_chunks = sc.Sub(8, int64_t(runs) * 12);
    // Chunk numbers in the file start at 1. Starting the comparison at 1 rejects a first chunk of
    // 0, which would give SampleChunk a negative chunk.
    uint32_t previousFirst = 1, previousPerChunk = 0;
    int64_t start = 0;
    m_runStart.reserve(runs);
    for (uint32_t i = 0; i < runs; ++i) {
        const BYTE* e = m_chunks.Data() + 12 * size_t(i);
        const uint32_t first = ReadBE32(e), perChunk = ReadBE32(e + 4);
        // A run of empty chunks would put every later sample at one place, and a run that starts
        // before the previous one would count samples backwards.
        if (first < previousFirst || perChunk == 0 || perChunk > uint32_t(std::numeric_limits<int32_t>::max()))
            return false;
        // The number of samples before a run comes from the run ahead of it: with runs (first 1, 3
        // per chunk) and (first 3, 2 per chunk) the second starts at (3 - 1) * 3 = sample 6. The
        // starts never decrease, which the binary search in SampleChunk relies on.
        if (i > 0)
            start = SaturatingAdd(start, int64_t(first - previousFirst) * previousPerChunk);
        m_runStart.push_back(start);
        previousFirst = first;
        previousPerChunk = perChunk;
        largestSamplesPerChunk = std::max(largestSamplesPerChunk, int32_t(perChunk));
    }
    stscCount = int32_t(runs);

    // The 32-bit table wins when both exist. The flag set here decides the entry width both for
    // the bounds check below and for ChunkOffset.
    Atom* co = stbl->FindChild(Mp4FourCC("stco"));
    if (!co) {
        co = stbl->FindChild(Mp4FourCC("co64"));
        chunkOffsets64 = co != nullptr;
    }
    if (!m_stco.Hold(co))
        return false;
    const ByteRange offs = m_stco.Payload();
    if (!offs.Fits(0, 8))
        return false;
    const uint32_t chunks = offs.BE32(4);
    const int64_t width = chunkOffsets64 ? 8 : 4;
    if (chunks > uint32_t(std::numeric_limits<int32_t>::max()) || !offs.TableFits(8, chunks, width))
        return false;
    m_offsets = offs.Sub(8, int64_t(chunks) * width);
    chunkCount = int32_t(chunks);
    // A sample needs a place in a chunk: a count beyond what the chunk tables hold (a constant size
    // lets a few bytes claim two billion samples) stops at the samples that have one.
    sampleCount = int32_t(std::min<int64_t>(sampleCount, ChunkCapacity()));
    // The first product used the declared count, which the step above may have lowered.
    if (constantSampleSize)
        totalBytes = int64_t(constantSampleSize) * sampleCount;
    return true;
}

// Counts the samples that the chunk runs can place. A run lasts until the next run's first chunk,
// and the last one until the final chunk, hence the exclusive end chunkCount + 1. With 4 chunks
// and runs (1, 3) and (3, 2) this gives 2 * 3 + 2 * 2 = 10. Without runs each chunk holds one
// sample.
int64_t Mp4SampleIndex::ChunkCapacity() const
{
    if (stscCount == 0)
        return chunkCount;
    const BYTE* e = m_chunks.Data();
    int64_t capacity = 0;
    // Counting may stop once the total reaches INT32_MAX, because Parse only takes the minimum of
    // it and a 32-bit count.
    for (int32_t i = 0; i < stscCount && capacity < std::numeric_limits<int32_t>::max(); ++i) {
        const int64_t first = ReadBE32(e + 12 * size_t(i));
        const int64_t end = i + 1 < stscCount ? int64_t(ReadBE32(e + 12 * size_t(i + 1))) : int64_t(chunkCount) + 1;
        // Runs that begin past the last chunk clamp to no chunks instead of lowering the total.
        const int64_t chunks = std::clamp<int64_t>(std::min<int64_t>(end, int64_t(chunkCount) + 1) - first, 0,
                                                   chunkCount);
        capacity = SaturatingAdd(capacity, chunks * int64_t(ReadBE32(e + 12 * size_t(i) + 4)));
    }
    return capacity;
}

// A constant size is returned for any n, even one out of range; only the table path checks n and
// gives 0 outside it.
int32_t Mp4SampleIndex::SampleSize(int32_t n) const
{
    if (constantSampleSize)
        return constantSampleSize;
    if (n >= 0 && n < sampleCount && m_sizes.Data())
        return int32_t(ReadBE32(m_sizes.Data() + 4 * size_t(n)));
    return 0;
}

// Finds the chunk of sample n, its place there and the samples per chunk of its run. It returns
// false when n is negative or its chunk lies beyond the offset table. With runs (1, 3) and (3, 2),
// sample 7 falls in the second run, which starts at 6: chunk 3 - 1 + (7 - 6) / 2 = 2, index 1.
bool Mp4SampleIndex::SampleChunk(int32_t n, int32_t* chunk, int32_t* indexInChunk, int32_t* samplesInChunk) const
{
    *chunk = *indexInChunk = 0;
    *samplesInChunk = 1;
    if (n < 0)
        return false;
    if (stscCount == 0) {
        *chunk = n;
        return n < chunkCount;
    }
    const BYTE* e = m_chunks.Data();
    // The last run starting at or before n (runs of no chunks share their start with the next).
    const auto it = std::upper_bound(m_runStart.begin(), m_runStart.end(), int64_t(n));
    const int32_t i = it == m_runStart.begin() ? 0 : int32_t(it - m_runStart.begin()) - 1;
    const int64_t start = m_runStart[size_t(i)];
    const int64_t f = ReadBE32(e + 12 * size_t(i)), s = ReadBE32(e + 12 * size_t(i) + 4);
    // The division relies on Parse having refused runs with 0 samples per chunk. The chunk becomes
    // 0-based here.
    const int64_t c = f - 1 + (n - start) / s;
    *indexInChunk = int32_t((n - start) % s);
    *samplesInChunk = int32_t(s);
    if (c >= chunkCount)
        return false;
    *chunk = int32_t(c);
    return true;
}

int64_t Mp4SampleIndex::ChunkOffset(int32_t chunk) const
{
    if (chunk < 0 || chunk >= chunkCount)
        return 0;
    const BYTE* p = m_offsets.Data();
    // Clearing the top bit keeps a 64-bit offset from turning negative as int64_t.
    return chunkOffsets64 ? int64_t(ReadBE64(p + 8 * size_t(chunk)) & 0x7FFFFFFFFFFFFFFFull)
                          : int64_t(ReadBE32(p + 4 * size_t(chunk)));
}

// Gives the number of leading samples that lie wholly within fileLength; a length of 0 or less
// gives the full count. The search depends on sample ends rising with n, so that after one sample
// past the end the later ones are past it too.
int32_t Mp4SampleIndex::SamplesInFile(int64_t fileLength) const
{
    if (fileLength <= 0)
        return sampleCount;
    // The first sample that ends past the file, searched for: a table may list two billion samples.
    auto ends = [&](int32_t n) { return SaturatingAdd(GetSampleOffset(n), SampleSize(n)) > fileLength; };
    int32_t lo = 0, hi = sampleCount;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (ends(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Adds the sizes of the samples ahead of n in its chunk to the chunk's offset. With a size table
// the cost grows with the place in the chunk. A sample without a chunk gives 0, which ReadSample
// treats as a failure when there are bytes to read.
int64_t Mp4SampleIndex::GetSampleOffset(int32_t n) const
{
    int32_t chunk, k, perChunk;
    if (!SampleChunk(n, &chunk, &k, &perChunk))
        return 0;
    int64_t before = 0;
    if (constantSampleSize)
        before = int64_t(constantSampleSize) * k;
    else
        for (int32_t i = n - k; i < n; ++i)
            before += SampleSize(i);
    return SaturatingAdd(ChunkOffset(chunk), before);
}

// Replaces the sizes read from the file: from now on SampleSize returns this value and the size
// table is no longer consulted. The largest size becomes that of the fullest chunk, so 4-byte
// samples with 1024 per chunk give 4096. The lower bound of 1 covers a track without chunk runs.
void Mp4SampleIndex::SetFixedSampleSize(int32_t size)
{
    constantSampleSize = size;
    largestSampleSize = ClampToInt32(int64_t(size) * std::max(largestSamplesPerChunk, 1));
}

// ---------------------------------------------------------------------------------------------
// Sync samples

bool Mp4SyncTable::Parse(Atom* stbl)
{
    m_stss.Reset();
    m_entries = ByteRange();
    entryCount = 0;
    Atom* stss = stbl ? stbl->FindChild(Mp4FourCC("stss")) : nullptr;
    // A track without this box still parses; entryCount stays 0 and the queries below then count
    // each sample as a sync sample.
    if (!stss)
        return true;
    if (!m_stss.Hold(stss))
        return false;
    const ByteRange pl = m_stss.Payload();
    if (!pl.Fits(0, 8) || pl.U8(0) != 0)
        return false;
    const uint32_t count = pl.BE32(4);
    if (count > uint32_t(std::numeric_limits<int32_t>::max()) || !pl.TableFits(8, count, 4))
        return false;
    m_entries = pl.Sub(8, int64_t(count) * 4);
    entryCount = int32_t(count);
    return true;
}

// Number of entries (in the table's ascending order) not above the 1-based sample number.
int32_t Mp4SyncTable::EntriesUpTo(int64_t sample) const
{
    int32_t lo = 0, hi = entryCount;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (int64_t(ReadBE32(m_entries.Data() + 4 * size_t(mid))) <= sample)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Last sync sample at or before n. With entries 1, 31 and 61, sample 40 is number 41 in the file,
// two entries are not above it, and the result is 31 - 1 = 30. Before the first entry the result
// is 0.
int32_t Mp4SyncTable::SyncSampleBefore(int32_t n) const
{
    if (entryCount == 0)
        return n;
    const int32_t k = EntriesUpTo(int64_t(n) + 1);
    if (k == 0)
        return 0;
    const int64_t s = int64_t(ReadBE32(m_entries.Data() + 4 * size_t(k - 1))) - 1;
    return s < 0 ? 0 : int32_t(s);
}

// First sync sample after n: with entries 1, 31 and 61, sample 40 gives 60. The result 0 means
// that none follows, which is distinct from a real answer as long as n is not negative. Without a
// table it is n + 1, not checked against the sample count.
int32_t Mp4SyncTable::NextSyncSample(int32_t n) const
{
    if (entryCount == 0)
        return n + 1;
    const int32_t k = EntriesUpTo(int64_t(n) + 1);
    if (k >= entryCount)
        return 0;
    return ClampToInt32(int64_t(ReadBE32(m_entries.Data() + 4 * size_t(k))) - 1);
}

bool Mp4SyncTable::IsSyncSample(int32_t n) const
{
    if (entryCount == 0)
        return true;
    const int32_t k = EntriesUpTo(int64_t(n) + 1);
    return k > 0 && int64_t(ReadBE32(m_entries.Data() + 4 * size_t(k - 1))) == int64_t(n) + 1;
}

// ---------------------------------------------------------------------------------------------
// Time table

bool Mp4TimeTable::Parse(int32_t scale, int64_t start, Atom* stbl)
{
    m_stts.Reset();
    m_ctts.Reset();
    m_sttsEntries = m_cttsEntries = ByteRange();
    sttsCount = cttsCount = 0;
    // This sum is kept in ticks of the media time scale, while startOffset is already in 100 ns
    // units; TotalDuration does the conversion.
    totalDuration = 0;
    timeScale = scale;
    startOffset = start;
    if (!stbl || scale <= 0)
        return false;
    if (!m_stts.Hold(stbl->FindChild(Mp4FourCC("stts"))))
        return false;
    const ByteRange st = m_stts.Payload();
    if (!st.Fits(0, 8))
        return false;
    const uint32_t runs = st.BE32(4);
    if (runs > uint32_t(std::numeric_limits<int32_t>::max()) || !st.TableFits(8, runs, 8))
        return false;
    m_sttsEntries = st.Sub(8, int64_t(runs) * 8);
    sttsCount = int32_t(runs);
    for (int32_t i = 0; i < sttsCount; ++i) {
        const BYTE* e = m_sttsEntries.Data() + 8 * size_t(i);
        // Two 32-bit fields multiply past the signed range.
        const uint64_t run = uint64_t(ReadBE32(e)) * ReadBE32(e + 4);
        totalDuration = SaturatingAdd(totalDuration, int64_t(std::min<uint64_t>(run, INT64_MAX)));
    }

    if (Atom* ctts = stbl->FindChild(Mp4FourCC("ctts"))) {
        if (!m_ctts.Hold(ctts))
            return false;
        const ByteRange ct = m_ctts.Payload();
        if (!ct.Fits(0, 8))
            return false;
        const uint32_t n = ct.BE32(4);
        if (n > uint32_t(std::numeric_limits<int32_t>::max()) || !ct.TableFits(8, n, 8))
            return false;
        m_cttsEntries = ct.Sub(8, int64_t(n) * 8);
        cttsCount = int32_t(n);
    }
    Rewind();
    m_cttsSample = 0;
    m_cttsEntry = 0;
    return true;
}

// Expresses the duration of one sample of the run as a reduced fraction of 100 ns units. For 1001
// ticks at a scale of 30000, 10010000000 / 30000 reduces to 1001000 / 3, so long runs can be timed
// without adding up a rounding error per sample. The product of a 32-bit value and 10000000 fits
// in 64 bits.
Mp4TimeTable::Run Mp4TimeTable::RunAt(int32_t index) const
{
    const BYTE* e = m_sttsEntries.Data() + 8 * size_t(index);
    Run r;
    r.count = ReadBE32(e);
    const uint64_t num = uint64_t(ReadBE32(e + 4)) * kUnitsPerSecond, den = uint64_t(timeScale);
    const uint64_t g = Gcd64(num, den);
    r.num = int64_t(num / g);
    r.den = int64_t(den / g);
    return r;
}

// A run whose samples have no duration is measured as if num were 1, so that it is not given a
// zero numerator.
int64_t Mp4TimeTable::RunLength(const Run& r)
{
    return MulDiv64(r.count, r.num ? r.num : 1, r.den);
}

// The three cursor fields describe one position, the first sample and start time of the current
// run, and must change together.
void Mp4TimeTable::Rewind()
{
    m_cursorSample = 0;
    m_cursorRun = 0;
    m_cursorTime = startOffset;
}

// Moves the cursor to the run that holds n and returns that run; false means n is negative or past
// the last run. Rising sample numbers continue from the current run, while an n before it restarts
// from the first. On success m_cursorSample and m_cursorTime belong to the start of the run, which
// TimeOfSample builds on.
bool Mp4TimeTable::SeekSample(int64_t n, Run& run)
{
    if (n < 0)
        return false;
    if (n < m_cursorSample)
        Rewind();
    while (m_cursorRun < sttsCount) {
        run = RunAt(m_cursorRun);
        if (n < m_cursorSample + run.count)
            return true;
        m_cursorTime = SaturatingAdd(m_cursorTime, RunLength(run));
        m_cursorSample += run.count;
        ++m_cursorRun;
    }
    return false;
}

// Uses a cursor of its own, since these runs need not line up with the duration runs. Samples past
// the table get 0.
int64_t Mp4TimeTable::CompositionOffsetOf(int32_t n)
{
    if (cttsCount == 0 || n < 0)
        return 0;
    if (n < m_cttsSample) {
        m_cttsSample = 0;
        m_cttsEntry = 0;
    }
    while (m_cttsEntry < cttsCount) {
        const BYTE* e = m_cttsEntries.Data() + 8 * size_t(m_cttsEntry);
        const int64_t count = ReadBE32(e);
        // The stored offset is read as signed, so a sample may be shown earlier than its decoding
        // time.
        if (n < m_cttsSample + count)
            return MulDiv64(int32_t(ReadBE32(e + 4)), kUnitsPerSecond, timeScale);
        m_cttsSample += count;
        ++m_cttsEntry;
    }
    return 0;
}

// Shares the cursor with SeekSample and walks whole runs until t falls inside one, then divides
// the time left by the sample duration. Times before startOffset give sample 0.
int32_t Mp4TimeTable::SampleAtTime(int64_t t)
{
    if (t < m_cursorTime) {
        Rewind();
        if (t < startOffset)
            return 0;
    }
    while (m_cursorRun < sttsCount) {
        const Run r = RunAt(m_cursorRun);
        const int64_t d = RunLength(r);
        const int64_t next = m_cursorSample + r.count;
        // The end of the run is shifted by the composition offset of the first sample after it.
        const int64_t e = SaturatingAdd(d, CompositionOffsetOf(ClampToInt32(next)));
        if (t < SaturatingAdd(m_cursorTime, e))
            return ClampToInt32(
                SaturatingAdd(m_cursorSample, r.num ? MulDiv64(SaturatingSub(t, m_cursorTime), r.den, r.num) : 0));
        // A time past the last run is answered from the last unit before that run's end, not
        // refused.
        if (m_cursorRun == sttsCount - 1)
            return ClampToInt32(SaturatingAdd(m_cursorSample, r.num ? MulDiv64(e - 1, r.den, r.num) : 0));
        m_cursorTime = SaturatingAdd(m_cursorTime, d);
        m_cursorSample = next;
        ++m_cursorRun;
    }
    return 0;
}

// Time from the duration runs, startOffset included, plus the composition offset. The whole
// distance from the run's start is scaled at once instead of adding rounded durations. A sample
// outside the table gives 0.
int64_t Mp4TimeTable::TimeOfSample(int32_t n)
{
    Run r;
    if (!SeekSample(n, r))
        return 0;
    const int64_t base = SaturatingAdd(MulDiv64(n - m_cursorSample, r.num, r.den), m_cursorTime);
    return SaturatingAdd(CompositionOffsetOf(n), base);
}

// Drops the fraction: 1001000 / 3 becomes 333666. Callers that add up durations should use
// GetSampleDurationFraction, which keeps it.
int64_t Mp4TimeTable::GetSampleDuration(int32_t n, bool* inside)
{
    Run r;
    const bool in = SeekSample(n, r);
    if (inside)
        *inside = in;
    return in ? r.num / r.den : 0;
}

void Mp4TimeTable::GetSampleDurationFraction(int32_t n, int64_t* numerator, int64_t* denominator, bool* inside)
{
    Run r;
    const bool in = SeekSample(n, r);
    // Outside the table the fraction is 0 / 1, so dividing by the denominator still works.
    if (inside)
        *inside = in;
    *numerator = in ? r.num : 0;
    *denominator = in ? r.den : 1;
}

int64_t Mp4TimeTable::TotalDuration() const
{
    return MulDiv64(totalDuration, kUnitsPerSecond, timeScale);
}

// ---------------------------------------------------------------------------------------------
// Track

Mp4Track::Mp4Track(Atom* trak, Mp4Movie* movie, std::shared_ptr<Atom> root, int32_t movieTimeScale,
                   int32_t ordinal)
    : m_movie(movie), m_root(std::move(root)), m_ordinal(ordinal)
{
    // m_trackBox is set only after a complete build, and ProbeDvInfo tests it for that reason.
    // After a failure some of the tables may already exist.
    if (Build(trak, movieTimeScale))
        m_trackBox = trak;
    else
        m_stbl = nullptr;
}

Mp4Track::~Mp4Track() = default;

// Records the step that stopped the build and returns false, so that Build can leave in one
// statement.
bool Mp4Track::Fail(const char* step)
{
    m_failure = step;
    return false;
}

// Reads at most capacity bytes; a larger sample is cut short and *read holds the shortened size.
// It checks m_index and not m_trackBox because Build already calls it for sample 0 before the
// track is complete.
HRESULT Mp4Track::ReadSample(int32_t n, BYTE* destination, int32_t capacity, int32_t* read)
{
    if (read)
        *read = 0;
    if (!m_index || !m_root || n < 0 || n >= m_index->sampleCount || capacity < 0)
        return E_INVALIDARG;
    const int64_t offset = m_index->GetSampleOffset(n);
    const int32_t size = std::min(m_index->SampleSize(n), capacity);
    if (offset <= 0 && size > 0)
        return E_FAIL;
    HRESULT hr = m_root->Read(offset, size, destination);
    if (SUCCEEDED(hr) && read)
        *read = size;
    return hr;
}

// Offers up to 30 leading samples to the builder and keeps the first result it accepts. A refused
// sample leads to the next one, but a failed read ends the search. The buffer has the largest
// sample size, so no frame is cut short, and dvInfo changes only on success.
bool Mp4Track::ProbeDvInfo(const DvInfoBuilder& build)
{
    if (!m_trackBox || GetKind() != Mp4KindDv || !build)
        return false;
    const int32_t largest = m_index->largestSampleSize;
    if (largest <= 0)
        return false;
    std::vector<BYTE> frame;
    try {
        // The size comes from the file and may approach 2 GB, so a failed allocation ends the
        // probe instead of escaping as an exception.
        frame.resize(size_t(largest));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int32_t n = 0; n < std::min(m_index->sampleCount, 30); ++n) {
        int32_t got = 0;
        if (FAILED(ReadSample(n, frame.data(), largest, &got)))
            return false;
        BYTE info[32];
        if (build(frame.data(), got, got / 12000, info)) {
            std::memcpy(m_format->dvInfo, info, sizeof info);
            return true;
        }
    }
    return false;
}

bool Mp4Track::Build(Atom* trak, int32_t movieTimeScale)
{
    if (!trak)
        return Fail("trak");
    Atom* tkhdBox = trak->FindChild(Mp4FourCC("tkhd"));
    AtomPayloadHold tkhd;
    if (!tkhd.Hold(tkhdBox))
        return Fail("tkhd");
    const ByteRange th = tkhd.Payload();
    const uint8_t tkhdVersion = th.U8(0);
    // The two low flag bits mark a track as enabled and as used in the movie; a track with neither
    // is turned down.
    if (!th.Fits(0, 4) || (th.U8(3) & 3) == 0)
        return Fail("tkhd flags");
    if (tkhdVersion == 1) {
        if (!th.Fits(28, 8))
            return Fail("tkhd");
        // Version 1 stores its times in 64 bits, which moves the duration from byte 20 to byte 28.
        m_headerDuration = int64_t(th.BE64(28) & 0x7FFFFFFFFFFFFFFFull);
    } else {
        if (!th.Fits(20, 4))
            return Fail("tkhd");
        m_headerDuration = int32_t(th.BE32(20));
    }

    // An initial empty edit followed by the whole media delays the track.
    int64_t startOffset = 0;
    if (Atom* elstBox = trak->FindPath({Mp4FourCC("edts"), Mp4FourCC("elst")})) {
        AtomPayloadHold elst;
        if (elst.Hold(elstBox)) {
            const ByteRange el = elst.Payload();
            const uint8_t v = el.U8(0);
            // Only a list of exactly two edits is considered. Other lists, or an unreadable one,
            // leave the offset at 0 without rejecting the track.
            if (el.BE32(4) == 2 && (v == 0 || v == 1)) {
                int64_t duration0, media0, media1;
                if (v == 0) {
                    duration0 = el.BE32(8);
                    media0 = int32_t(el.BE32(12));
                    media1 = int32_t(el.BE32(24));
                } else {
                    duration0 = int64_t(el.BE64(8) & 0x7FFFFFFFFFFFFFFFull);
                    media0 = int64_t(el.BE64(16));
                    // The second entry's media time is at byte 24 with 12-byte entries and at byte
                    // 36 with 20-byte entries.
                    media1 = int64_t(el.BE64(36));
                }
                // An empty edit has media time -1. Its duration counts in the movie's time scale,
                // not the track's: 500 at a scale of 1000 gives 5000000 units, half a second.
                if (!el.Overrun() && media0 == -1 && media1 == 0 && movieTimeScale > 0)
                    startOffset = MulDiv64(duration0, kUnitsPerSecond, movieTimeScale);
            }
        }
    }

    Atom* mdia = trak->FindChild(Mp4FourCC("mdia"));
    if (!mdia)
        return Fail("mdia");
    {
        AtomPayloadHold mdhd;
        if (!mdhd.Hold(mdia->FindChild(Mp4FourCC("mdhd"))))
            return Fail("mdhd");
        const ByteRange md = mdhd.Payload();
        // The 64-bit dates of version 1 push the time scale from byte 12 to byte 20.
        const uint32_t scale = md.U8(0) == 1 ? md.BE32(20) : md.BE32(12);
        if (md.Overrun() || scale == 0 || scale > uint32_t(std::numeric_limits<int32_t>::max()))
            return Fail("mdhd time scale");
        m_timeScale = int32_t(scale);
    }

    m_stbl = mdia->FindPath({Mp4FourCC("minf"), Mp4FourCC("stbl")});
    if (!m_stbl)
        return Fail("stbl");

    m_index = std::make_shared<Mp4SampleIndex>();
    m_index->KeepTree(m_root);
    if (!m_index->Parse(m_stbl))
        return Fail("sample index");
    // The average duration below divides by this count.
    if (m_index->sampleCount == 0)
        return Fail("no samples");

    m_sync = std::make_shared<Mp4SyncTable>();
    m_sync->KeepTree(m_root);
    if (!m_sync->Parse(m_stbl))
        return Fail("stss");

    m_time = std::make_shared<Mp4TimeTable>();
    m_time->KeepTree(m_root);
    if (!m_time->Parse(m_timeScale, startOffset, m_stbl))
        return Fail("time table");

    const int64_t averageDuration = m_time->TotalDuration() / m_index->sampleCount;

    m_format = std::make_shared<Mp4TrackFormat>();
    if (m_index->largestSampleSize > 3) {
        BYTE head[11] = {};
        int32_t got = 0;
        // Looks for the MPEG video sequence header code 00 00 01 B3 at the start of the first
        // sample, unless another start code prefix follows at byte 7. At least 10 bytes are needed
        // because byte 9 is tested. The flag is set before the sample description is parsed.
        if (SUCCEEDED(ReadSample(0, head, sizeof head, &got)) && got >= 10 && head[0] == 0 && head[1] == 0 &&
            head[2] == 1 && head[3] == 0xB3 && !(head[7] == 0 && head[8] == 0 && head[9] == 1))
            m_format->mpeg2Flag = true;
    }

    Atom* stsd = m_stbl->FindChild(Mp4FourCC("stsd"));
    if (!stsd)
        return Fail("stsd");
    uint32_t entries = 0;
    {
        BYTE head[8];
        if (FAILED(stsd->Read(stsd->HeaderSize(), sizeof head, head)) || head[0] != 0)
            return Fail("stsd entries");
        entries = ReadBE32(head + 4);
        if (entries == 0)
            return Fail("stsd entries");
    }
    // The entries begin after the version, flags and count, 8 bytes in all.
    stsd->ScanChildren(8);
    // QuickTime editors may repeat one description (DV from tape captures); repeats must all be there
    // and alike, and the first one describes the track.
    if (entries != 1) {
        if (uint32_t(stsd->ChildCount()) != entries)
            return Fail("stsd entries");
        for (int32_t i = 1; i < stsd->ChildCount(); ++i)
            if (stsd->Child(i)->Type() != stsd->Child(0)->Type())
                return Fail("stsd entries");
    }
    if (!m_format->Parse(averageDuration, stsd->Child(0)))
        return Fail("sample description");

    const int64_t total = m_time->TotalDuration();
    if (total > 0) {
        // Rounds to the nearest byte per second: 1000000 bytes over 20000000 units give 500000.
        // The 128-bit type is needed because the product with 10000000 passes the 64-bit range at
        // about 922 GB.
        const __int128 rate = (__int128(m_index->totalBytes) * kUnitsPerSecond + total / 2) / total;
        m_format->averageByteRate = int32_t(std::min<__int128>(rate, std::numeric_limits<int32_t>::max()));
    }

    if (m_format->kind == Mp4KindPcm) {
        const int32_t s = m_index->SampleSize(0);
        const int32_t blockAlign = m_format->StoredBlockAlign();
        // Such small sizes may count one channel's value, or nothing more than 1, while reading
        // needs whole blocks. For 16-bit stereo with a block of 4 bytes, SampleSize then returns 4
        // and GetSampleOffset steps by 4.
        if ((s == 1 || s == 2 || s == 4) && blockAlign > 0) {
            m_index->SetFixedSampleSize(blockAlign);
            m_pcmChunks = true;
        }
    }

    if (Mp4IsVideoKind(m_format->kind)) {
        const int64_t at = tkhdVersion == 1 ? 52 : 40;
        if (th.Fits(at, 20)) {
            // Matrix values are 16.16 fixed point, so 0x10000 is 1 and 0xFFFF0000 is -1. Anything
            // else becomes 2, which matches none of the cases below, so a scaled or skewed matrix
            // sets no rotation.
            auto unit = [](uint32_t v) -> int {
                switch (v) {
                case 0: return 0;
                case 0x10000: return 1;
                case 0xFFFF0000u: return -1;
                default: return 2;
                }
            };
            // The value at byte 8 of the matrix is the third of its row and plays no part in
            // rotation, so it is skipped.
            const int a = unit(th.BE32(at)), b = unit(th.BE32(at + 4)), c = unit(th.BE32(at + 12)),
                      d = unit(th.BE32(at + 16));
            if (a == 0 && b == 1 && c == -1 && d == 0)
                m_rotation = 90;
            else if (a == 0 && b == -1 && c == 1 && d == 0)
                m_rotation = 270;
            else if (a == -1 && b == 0 && c == 0 && d == -1)
                m_rotation = 180;
        }
    }

    // The number is the track's ordinal and not a count per kind: an audio track with ordinal 1 is
    // named "Audio 2" even when it is the only one.
    const std::string n = std::to_string(m_ordinal + 1);
    if (Mp4IsVideoKind(m_format->kind))
        m_name = "Video " + n;
    else if (Mp4IsAudioKind(m_format->kind))
        m_name = "Audio " + n;
    else
        m_name = n;
    return true;
}

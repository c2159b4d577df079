// The program-stream metadata export: opening and scanning the recording (frame rate, camera
// records, duration), the recording-date sources, and the walk over its packs.

#include "mpegps/PSMetaExport.h"

#include "core/base/FileHelpers.h"
#include "core/camera/AvcDateSource.h"
#include "core/camera/CompanionDates.h"
#include "core/export/ExportTexts.h"
#include "core/export/ScopedCLocale.h"
#include "core/export/MetaCsvLayout.h"
#include "core/text/TimeCode.h"
#include "mpegps/PsCompanionDates.h"
#include "mpegps/PsStreamHeaders.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <new>

namespace {

constexpr int64_t kSmallestFile = kPsBlockSize;
constexpr DWORD kFirstReadBytes = 0xA000;
constexpr int32_t kBackwardBlocks = 256;
// The 33-bit base counts at 90 kHz and each step is 300 ticks of 27 MHz, so the clock starts again
// after about 26.5 hours.
constexpr int64_t kScrWrap = (int64_t(1) << 33) * 300;

bool IsPackStart(const BYTE* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA; }
bool IsStartCode(const BYTE* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

// The 27 MHz system clock reference of an MPEG-2 pack header.
int64_t PackScr(const BYTE* p)
{
    // The base's 33 bits lie in groups of 3, 2, 8, 5, 2, 8 and 5, with marker bits between some of
    // them that the masks and shifts leave out. A base of 90,000 with extension 0 gives
    // 27,000,000, one second.
    const int64_t base = (int64_t((p[4] >> 3) & 7) << 30) | (int64_t(p[4] & 3) << 28) | (int64_t(p[5]) << 20) |
                         (int64_t(p[6] >> 3) << 15) | (int64_t(p[6] & 3) << 13) | (int64_t(p[7]) << 5) | (p[8] >> 3);
    const int64_t extension = (int64_t(p[8] & 3) << 7) | (p[9] >> 1);
    return base * 300 + extension;
}

uint32_t Be32(const BYTE* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// From at (within [0, end)), the time-code word of the GOP header the start codes lead to: zero
// bytes are passed one by one, extensions up to the next start code; false at any other byte or
// start code.
bool GopAfterSequenceHeader(const BYTE* d, int32_t at, int32_t end, uint32_t* word)
{
    while (at + 4 <= end) {
        if (d[at] == 0 && !IsStartCode(d + at)) {
            ++at;
            continue;
        }
        if (!IsStartCode(d + at))
            return false;
        if (d[at + 3] == 0xB8) {
            if (at + 8 > end)
                return false;
            *word = Be32(d + at + 4);
            return true;
        }
        if (d[at + 3] != 0xB5)
            return false;
        int32_t next = at + 4;
        while (next + 3 <= end && !IsStartCode(d + next))
            ++next;
        at = next;
    }
    return false;
}

// The time-code word of the last GOP header in [at, end): the end of the picture before may come
// first in the packet, with its slices' start codes.
bool LastGopHeader(const BYTE* d, int32_t at, int32_t end, uint32_t* word)
{
    for (int32_t i = end - 8; i >= at; --i) {
        if (IsStartCode(d + i) && d[i + 3] == 0xB8) {
            *word = Be32(d + i + 4);
            return true;
        }
    }
    return false;
}

// The word holds a drop-frame bit, 5 bits of hours, 6 of minutes, a marker, 6 of seconds and 6 of
// pictures. 01:02:03 gives 3723; the drop-frame bit is not used.
int64_t TimeCodeSeconds(uint32_t w) { return ((w >> 26) & 0x1F) * 3600 + ((w >> 20) & 0x3F) * 60 + ((w >> 13) & 0x3F); }
int64_t TimeCodePictures(uint32_t w) { return (w >> 7) & 0x3F; }

} // namespace

CPSMetaExport::CPSMetaExport() { dateSource = DateSourceAutomatic; }

CPSMetaExport::~CPSMetaExport()
{
    // The worker reads through m_file and uses this class's members, so it has to end before the
    // handle is closed and the members go.
    StopWorker();
    CloseFile();
}

void CPSMetaExport::CloseFile()
{
    if (m_file)
        CloseHandle(m_file);
    m_file = nullptr;
}

bool CPSMetaExport::ReadAt(int64_t position, BYTE* buffer, DWORD count, DWORD* got)
{
    return ReadInput(m_file, position, buffer, count, got);
}

bool CPSMetaExport::Open(const char* path)
{
    const ScopedCLocale numbers;
    CloseFile();
    ClearError();
    // GetLastError() is evaluated as an argument, before CloseFile runs and could change the
    // system error.
    auto fail = [&](int32_t kind, DWORD error = 0) {
        CloseFile();
        return Fail(kind, error);
    };
    if (!OpenInput(path, &m_file, &m_fileSize))
        return false;
    if (m_fileSize < kSmallestFile)
        return fail(ExportErrorFormat);
    try {
        // One block serves every later read: both scans, the range checks and the walk overwrite
        // it, so no pointer into it outlasts the next ReadAt.
        m_buffer.assign(size_t(kPsBlockSize), 0);
    } catch (const std::bad_alloc&) {
        return fail(ExportErrorMemory);
    }
    DWORD got = 0;
    if (!ReadAt(0, m_buffer.data(), kPsBlockSize, &got))
        return fail(ExportErrorRead, GetLastError());
    if (got < kFirstReadBytes)
        return fail(ExportErrorFormat);
    // The order matters: ScanDuration needs the first clock, time code and frame rate that
    // ScanStream stores, and ResolveDateSource needs m_cameraRecords and m_durationMs.
    if (!ScanStream(got) || !ScanDuration())
        return fail(ExportErrorFormat);
    m_rateType = FrameRateTypeOfDuration(FrameDuration100ns(m_rateNum, m_rateDen), FrameRate2997Drop);
    ResolveDateSource(path);
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(m_file, start, nullptr, FILE_BEGIN))
        return fail(ExportErrorRead, GetLastError());
    m_totalPacks = m_fileSize / kPsPackSize;
    return true;
}

// Goes through the first block pack by pack until a video packet with a time stamp holds a
// sequence header, then takes the rate and the first time code from it. Camera records count only
// in the packs passed up to there; without such a header the recording is refused.
bool CPSMetaExport::ScanStream(DWORD firstBytes)
{
    const BYTE* b = m_buffer.data();
    const int32_t packs = int32_t(firstBytes / kPsPackSize);
    if (packs < 1 || !IsPackStart(b))
        return false;
    m_firstScr = PackScr(b);
    for (int32_t k = 0; k < packs; ++k) {
        const BYTE* pack = b + size_t(k) * kPsPackSize;
        if (!IsPackStart(pack))
            return false;
        if (IsAriDataPack(pack, kPsPackSize))
            m_cameraRecords = true;
        PsPesPacket pes;
        if (!FindPesPacket(pack, kPsPackSize, &pes) || pes.streamId != kPsVideoStream || !pes.HasPts())
            continue;
        const int32_t sequence = FindStartCode(pack, pes.payload, std::min(pes.payload + 48, pes.end - 4), 0xB3);
        if (sequence < 0)
            continue;
        int32_t num = 0, den = 1, ticks = 3003;
        // The frame rate code is the low half of the header's eighth byte. A header cut off by the
        // packet's end gives 0, which is no rate of the standard.
        const int32_t code = sequence + 8 <= pes.end ? pack[sequence + 7] & 0x0F : 0;
        // A rate the standard does not know is taken for NTSC's.
        if (!PsFrameRate(code, &num, &den, &ticks)) {
            num = 30000;
            den = 1001;
            ticks = 3003;
        }
        m_rateNum = num;
        m_rateDen = den;
        m_frameTicks = ticks;
        // Up to its flags the header has 12 bytes. Bit 1 of byte 11 announces a 64-byte intra
        // matrix, which moves the non-intra flag from bit 0 of byte 11 to bit 0 of byte 75. So the
        // header is 12, 76 or 140 bytes long, and the GOP search starts behind it.
        if (sequence + 12 <= pes.end) {
            int32_t length = 12;
            bool nonIntra = pack[sequence + 11] & 1;
            if (pack[sequence + 11] & 2) {
                length += 64;
                nonIntra = sequence + length <= pes.end && (pack[sequence + length - 1] & 1);
            }
            if (nonIntra)
                length += 64;
            GopAfterSequenceHeader(pack, sequence + length, pes.end, &m_firstTimeCode);
        }
        return true;
    }
    return false;
}

bool CPSMetaExport::ScanDuration()
{
    // A cut-off pack at the end is left out, so the blocks read backwards stay aligned to packs:
    // 100,000 bytes hold 48 whole packs, and the search starts at 98,304.
    const int64_t lastPack = (m_fileSize / kPsPackSize - 1) * kPsPackSize;
    int64_t blockEnd = lastPack + kPsPackSize;
    int64_t pictures = 0, lastScr = 0;
    bool haveLastScr = false, found = false;
    uint32_t lastTimeCode = 0;
    bool iPicture = false;
    for (int32_t blocks = 0; blocks < kBackwardBlocks && blockEnd > 0 && !iPicture; ++blocks) {
        const int64_t blockStart = std::max<int64_t>(0, blockEnd - kPsBlockSize);
        DWORD got = 0;
        if (!ReadAt(blockStart, m_buffer.data(), DWORD(blockEnd - blockStart), &got) ||
            got != DWORD(blockEnd - blockStart))
            return false;
        for (int64_t at = int64_t(got) - kPsPackSize; at >= 0 && !iPicture; at -= kPsPackSize) {
            const BYTE* pack = m_buffer.data() + at;
            if (!IsPackStart(pack))
                return false;
            if (!haveLastScr) {
                lastScr = PackScr(pack);
                haveLastScr = true;
            }
            PsPesPacket pes;
            if (!FindPesPacket(pack, kPsPackSize, &pes) || pes.streamId != kPsVideoStream || pes.payloadLength < 6)
                continue;
            const int32_t picture = FindPictureStartCode(pack, pes.payload, pes.end - 6);
            if (picture < 0)
                continue;
            ++pictures;
            if (PictureCodingType(pack + picture) != 1)
                continue;
            iPicture = true;
            // Without the GOP header in the I picture's packet the clock gives the duration.
            found = LastGopHeader(pack, pes.payload, picture, &lastTimeCode);
            if (!found)
                break;
        }
        blockEnd = blockStart;
    }
    // A frame's milliseconds times the rate's numerator, so that the division comes last. With
    // 30000/1001, a last time code of 00:01:00 and 10 pictures, a first of zero and 15 pictures
    // counted, 60,000 + 25 * 1,001,000 / 30,000 gives 60,834 ms.
    const int64_t frameMs1000 = 1000 * m_rateDen;
    int64_t duration = 0;
    if (found)
        duration = (TimeCodeSeconds(lastTimeCode) - TimeCodeSeconds(m_firstTimeCode)) * 1000 +
                   (pictures + TimeCodePictures(lastTimeCode)) * frameMs1000 / m_rateNum -
                   TimeCodePictures(m_firstTimeCode) * frameMs1000 / m_rateNum;
    // Reached without a usable GOP header, and also when the time code went back during the
    // recording, so that the difference is not positive. 27,000 clock ticks are one millisecond.
    if (duration <= 0) {
        int64_t span = lastScr - m_firstScr;
        // The clock wrapped once between the first and the last pack.
        if (span < 0)
            span += kScrWrap;
        duration = span / 27000;
    }
    m_durationMs = duration;
    return true;
}

// A source the owner asked for is not replaced by another: if it cannot be had, the result is
// DateSourceNone. Only the automatic mode tries several, in the order camera record, THM, MOI. The
// result overwrites dateSource, so a second Open starts from it unless the owner sets it again.
void CPSMetaExport::ResolveDateSource(const char* path)
{
    auto thm = [&] { return ReadThmExportDate(path, &m_baseTime, &m_thmCells, &m_thmCues); };
    auto moi = [&] {
        FILETIME date;
        if (!ReadMoiDate(path, &date))
            return false;
        m_baseTime = FileTimeValue(date);
        return true;
    };
    int32_t mode = dateSource;
    bool valid = false;
    switch (mode) {
    case DateSourceEmbedded: valid = m_cameraRecords; break;
    case DateSourceMoi: valid = moi(); break;
    case DateSourceThm: valid = thm(); break;
    case DateSourceCreation: valid = ReadClipCreationTime(path, &m_baseTime); break;
    case DateSourceLastWrite:
        valid = ReadClipLastWriteTime(path, &m_baseTime);
        // A file is last written when its recording ends, so taking off the duration gives the
        // beginning; 10,000 units of 100 ns are a millisecond.
        if (valid && subtractDuration)
            m_baseTime -= m_durationMs * 10000;
        break;
    case DateSourceAutomatic:
        if (m_cameraRecords) {
            mode = DateSourceEmbedded;
            valid = true;
        } else if (thm()) {
            mode = DateSourceThm;
            valid = true;
        } else if (moi()) {
            mode = DateSourceMoi;
            valid = true;
        }
        break;
    default: break;
    }
    dateSource = valid ? mode : int32_t(DateSourceNone);
}

int64_t CPSMetaExport::GetProgress() const
{
    const int64_t packs = m_packIndex.load(std::memory_order_relaxed);
    if (range.startPosition <= 0)
        return packs / kPsPacksPerBlock;
    // With a range start at pack 480, pack 576 gives (576 - 480) / 48 = 2 blocks. Until Walk has
    // set m_packIndex the difference can be negative, which the clamp turns into 0.
    const int64_t v = (packs - range.startPosition / kPsPackSize) / kPsPacksPerBlock;
    return std::clamp<int64_t>(v, 0, m_totalPacks / kPsPacksPerBlock);
}

// The file is closed on success, failure and cancellation alike, so another export needs Open
// first.
bool CPSMetaExport::Export()
{
    const bool ok = Walk();
    CloseFile();
    return ok;
}

// Needed when the walk starts inside the file and may not pass the first picture itself. A first
// block without a video time stamp is no failure: m_haveFirstPts then stays as it was.
bool CPSMetaExport::FindFirstPts()
{
    DWORD got = 0;
    if (!ReadAt(0, m_buffer.data(), kPsBlockSize, &got))
        return Fail(ExportErrorRead, GetLastError());
    for (DWORD at = 0; at + kPsPackSize <= got; at += kPsPackSize) {
        const BYTE* pack = m_buffer.data() + at;
        if (!IsPackStart(pack))
            return Fail(ExportErrorFormat);
        PsPesPacket pes;
        if (FindPesPacket(pack, kPsPackSize, &pes) && pes.streamId == kPsVideoStream && pes.HasPts()) {
            m_firstPts = ReadPesTimestamp(pack + pes.start + kPesPtsOffset);
            m_haveFirstPts = true;
            break;
        }
    }
    return true;
}

// Rounds down to a pack and looks at up to three packs before it: for 10,000 the start is 8,192,
// and a record at 4,096 moves the walk there. The earliest record found wins; -1 stands for a
// failed read.
int64_t CPSMetaExport::WalkStart()
{
    const int64_t start = range.startPosition / kPsPackSize * kPsPackSize;
    const int64_t before = std::max<int64_t>(0, start - 3 * kPsPackSize);
    DWORD got = 0;
    if (!ReadAt(before, m_buffer.data(), DWORD(start - before), &got))
        return -1;
    // The record that belongs to the range's first GOP lies just before it.
    for (DWORD at = 0; at + kPsPackSize <= got; at += kPsPackSize)
        if (IsAriDataPack(m_buffer.data() + at, kPsPackSize))
            return before + at;
    return start;
}

// Compares position with the place of the first sequence header in the file. Open has already
// demanded one in the first block, so one read normally settles it.
bool CPSMetaExport::WalksFirstGop(int64_t position)
{
    for (int64_t block = 0; block <= position; block += kPsBlockSize) {
        DWORD got = 0;
        if (!ReadAt(block, m_buffer.data(), kPsBlockSize, &got) || got < DWORD(kPsPackSize))
            return true;
        for (DWORD at = 0; at + kPsPackSize <= got; at += kPsPackSize) {
            const BYTE* pack = m_buffer.data() + at;
            PsPesPacket pes;
            if (FindPesPacket(pack, kPsPackSize, &pes) && pes.streamId == kPsVideoStream &&
                FindStartCode(pack, pes.payload, pes.end - 4, 0xB3) >= 0)
                return block + at >= position;
        }
    }
    return false;
}

bool CPSMetaExport::Walk()
{
    if (mode == ExportGpsTrack)
        Write(CGpxTrackWriter::Header());
    else if (mode != ExportSubtitles && writeHeader)
        Write(kMetaCsvHeader);
    if (WriteFailed())
        return false;
    int64_t position = 0;
    if (range.startPosition > 0) {
        if (dateSource != DateSourceEmbedded && !FindFirstPts())
            return false;
        position = WalkStart();
        if (position < 0)
            return Fail(ExportErrorRead, GetLastError());
        m_fromFirstGop = WalksFirstGop(position);
    }
    m_packIndex = position / kPsPackSize;
    Step step = Step::Go;
    for (bool more = true; more && step == Step::Go;) {
        DWORD got = 0;
        if (!ReadAt(position, m_buffer.data(), kPsBlockSize, &got))
            return Fail(ExportErrorRead, GetLastError());
        more = got == DWORD(kPsBlockSize);
        for (DWORD at = 0; at < got && step == Step::Go; at += kPsPackSize) {
            const int32_t available = int32_t(std::min<DWORD>(kPsPackSize, got - at));
            const BYTE* pack = m_buffer.data() + at;
            if (available < 4 || !IsPackStart(pack))
                return Fail(ExportErrorFormat);
            step = Pack(pack, available, position + at);
            m_packIndex.fetch_add(1, std::memory_order_relaxed);
            // A cancelled run leaves here, without the pending frames and the closing text.
            if (Cancelled())
                return false;
        }
        position += got;
    }
    if (step == Step::Failed)
        return false;
    if (mode == ExportGpsTrack) {
        Write(m_gpx.End());
    } else {
        // Step::Go here means that the file ended before the range did, so the frames still held
        // back are due; after RangeEnd they are not written here.
        if (step == Step::Go && EmitPending() == Step::Failed)
            return false;
        // The last cue is written whether the file or the range ended.
        if (mode == ExportSubtitles)
            Write(m_cues.Close(FrameMilliseconds(m_exported, m_rateNum, m_rateDen)));
    }
    return !WriteFailed();
}

CPSMetaExport::Step CPSMetaExport::Pack(const BYTE* pack, int32_t available, int64_t position)
{
    PsPesPacket pes;
    // A packet whose lengths overflow the pack is passed over.
    if (!FindPesPacket(pack, available, &pes))
        return Step::Go;
    if (pes.streamId == kPsPrivateStream1) {
        const BYTE* record = AriRecordOf(pack, pes);
        return record ? RecordPack(record, position) : Step::Go;
    }
    // A GPS track is made from the records alone, so its walk skips the picture work.
    if (pes.streamId == kPsVideoStream && mode != ExportGpsTrack)
        return VideoPacket(pack, pes, position);
    return Step::Go;
}

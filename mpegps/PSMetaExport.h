#pragma once
// CPSMetaExport: the camera data of an MPEG-2 program stream of a tapeless camera written to a CSV
// table, SRT subtitles or a GPX track on a worker thread. It reads the 2048-byte packs itself: the
// camera records (private stream 1, "ARI_DATA") and the picture types of the video stream, from
// which it rebuilds the display order of the frames, so that each exported frame carries the record
// the camera stored for it. The date comes from the record, a ".MOI" or ".THM" companion or the
// file's times. Settings and the protocol are the worker's (core/export/MetaExportWorker.h);
// progress counts blocks of 48 packs.

#include "core/export/MetaExportWorker.h"
#include "core/export/SubtitleCueWriter.h"
#include "core/export/ThmExportTexts.h"
#include "mpegps/PsExportValues.h"
#include "mpegps/PsPack.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CPSMetaExport : public CMetaExportWorker {
public:
    CPSMetaExport();
    ~CPSMetaExport() override;

    ExportRange range;

    // Opens and scans the recording and resolves the date source and the frame rate; false with
    // the error kind (1, 2, 5 or 6) and system error set.
    bool Open(const char* path) override;

    // Blocks of 48 packs read so far (counted from the range start when there is one).
    int64_t GetProgress() const override;
    int64_t GetProgressTotal() const override { return m_totalPacks / kPsPacksPerBlock; }
    int64_t GetTotalPacks() const { return m_totalPacks; }

    // Facts of the opened recording.
    int32_t FrameRateType() const { return m_rateType; }
    int64_t DurationMs() const { return m_durationMs; }
    bool HasCameraRecords() const { return m_cameraRecords; }
    int64_t BaseTime() const override { return m_baseTime; }

protected:
    bool IsOpen() const override { return m_file != nullptr; }
    bool Export() override;

private:
    enum class Step { Go, RangeEnd, Failed };

    void CloseFile();
    bool ReadAt(int64_t position, BYTE* buffer, DWORD count, DWORD* got);
    // The scans of Open.
    bool ScanStream(DWORD firstBytes);
    bool ScanDuration();
    void ResolveDateSource(const char* path);

    bool Walk();
    bool FindFirstPts();
    int64_t WalkStart();
    // Whether the walk from position meets the file's first GOP (its sequence header lies there or later).
    bool WalksFirstGop(int64_t position);
    Step Pack(const BYTE* pack, int32_t available, int64_t position);
    Step RecordPack(const BYTE* record, int64_t position);
    Step VideoPacket(const BYTE* pack, const PsPesPacket& pes, int64_t position);
    Step Picture(int32_t type, const BYTE* pack, const PsPesPacket& pes, int64_t position, bool hasPts, int64_t pts);
    Step EmitPending();
    void WriteFrameWithRecord();
    void WriteFrameWithoutRecord();
    void WriteCue(bool open, bool withRecord);
    std::string Progress() const;
    std::string DateText() const;
    std::string TimeText(bool cue) const;
    void TrackPoint(const BYTE* record);

    HANDLE m_file = nullptr;
    std::vector<BYTE> m_buffer;
    int64_t m_fileSize = 0;
    int64_t m_totalPacks = 0;

    // The stream.
    int64_t m_rateNum = 30000, m_rateDen = 1001;
    int64_t m_frameTicks = 3003;    // 90 kHz
    int32_t m_rateType = 4;
    int64_t m_durationMs = 0;
    bool m_cameraRecords = false;
    int64_t m_firstScr = 0;
    uint32_t m_firstTimeCode = 0;
    int64_t m_baseTime = 0;
    ThmExportTexts m_thmCells, m_thmCues;

    // The walk.
    std::atomic<int64_t> m_packIndex{0};
    int64_t m_firstPts = 0;
    bool m_haveFirstPts = false;
    BYTE m_tail[5] = {};
    int32_t m_tailBytes = 0;
    bool m_seenI = false;
    bool m_skipLeading = false;
    bool m_fromFirstGop = true;
    bool m_firstAnchorPending = false;   // the file's first I picture waits with the B pictures kept before it
    int32_t m_anchorType = 0;
    int64_t m_anchorIPosition = -1;
    int64_t m_anchorPts = 0;
    bool m_haveAnchor = false;
    int32_t m_sinceAnchor = 0;
    int32_t m_pending = 0;
    bool m_recordSinceAnchor = false;
    BYTE m_record[kAriRecordSize] = {};
    bool m_haveRecord = false;
    int64_t m_framePosition = -1;
    int32_t m_frameCount = 0;
    int64_t m_exported = 0;
    int64_t m_timeOffset = 0;

    // The frame being written and the one before.
    PsRecordValues m_values, m_previous;
    bool m_dateValid = false;
    SYSTEMTIME m_date{};
    int64_t m_unixTime = 0, m_previousUnixTime = 0;
    CSubtitleCueWriter m_cues;

    // The track.
    PsRecordValues m_fix, m_previousFix;
    bool m_zoneKnown = false;
    int32_t m_zoneMinutes = 0;
};

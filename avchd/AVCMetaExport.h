#pragma once
// CAVCMetaExport: the camera data of one AVCHD clip written to a CSV table, SRT subtitles or a GPX
// track on a worker thread. It reads the transport stream itself: the first packets of each video
// access unit give its MDPM list, the units are put back into presentation order between reference
// pictures, each frame gets its recording date from the chosen source, and an optional range of
// GOP position and frame index limits the frames. Settings and the protocol are the worker's
// (core/export/MetaExportWorker.h); progress counts chunks of 256 packets.

#include "avchd/AvcExportItems.h"
#include "avchd/AvcMetaSample.h"
#include "core/export/MetaExportWorker.h"
#include "core/export/SubtitleCueWriter.h"
#include "core/camera/TsPacketLayout.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CAVCMetaExport : public CMetaExportWorker {
public:
    CAVCMetaExport();
    ~CAVCMetaExport() override;

    ExportRange range;

    // Opens the clip, learns its packet layout and stream facts and resolves the date source;
    // false with the error kind (1, 2, 5 or 6) and system error set.
    bool Open(const char* path) override;

    // The recording-date sources outside the stream: each sets the base date of the first frame.
    bool FindPlaylistDate(const char* path);
    bool UseFileCreationTime(const char* path);
    // The last-write time, minus the clip's duration when subtractDuration is set.
    bool UseFileWriteTime(const char* path);

    // Chunks of 256 packets read so far (counted from the range start when there is one).
    int64_t GetProgress() const override;
    // Total packets / 256.
    int64_t GetProgressTotal() const override { return m_totalPackets / 256; }

    // Facts of the opened clip.
    int32_t FrameRateType() const { return m_rateType; }
    bool IsDropFrame() const { return m_dropFrame; }
    int32_t TimeCodeRate() const { return m_timeCodeRate; }
    int64_t ClipDurationMs() const { return m_durationMs; }
    int64_t BaseTime() const override { return m_baseTime; }
    const std::string& PlaylistPath() const { return m_playlistPath; }
    int32_t PacketSize() const { return m_layout.packetSize; }

protected:
    bool IsOpen() const override { return m_clip != nullptr; }
    bool Export() override;

private:
    enum class Step { Go, RangeEnd, Failed };
    struct Pending {
        int64_t gopPosition = -1;
        MetaTagTable tags;
    };

    void CloseClip();
    bool Read(BYTE* buffer, DWORD count, DWORD* got);
    bool Seek(int64_t position);
    void ResolveDateSource(const char* path);
    void SetRateFacts();
    bool ReadFirstPts();
    bool FindFirstGop();

    bool Walk();
    Step VideoPacket(const BYTE* packet, int64_t counter);
    void AppendPayload(const BYTE* data, int32_t bytes);
    Step EndUnit();
    Step Flush();
    void FrameDate(int64_t key, const Pending& record);
    void WriteFrame();
    void WriteCsvFrame();
    void WriteCsvDateLine();
    void WriteSrtFrameEmbedded();
    void WriteSrtFrameDerived();
    bool DateJumped() const;
    bool TimeCodeBroke() const;
    void NextTimecode(int32_t* h, int32_t* m, int32_t* s, int32_t* f) const;
    std::string FormatCsvLine() const;
    std::string DateText() const;
    std::string TimeText() const;
    std::string Progress() const;
    void ParseGpsFix();
    void WriteGpxPoint();

    HANDLE m_clip = nullptr;
    std::vector<BYTE> m_read;
    std::vector<BYTE> m_unit;
    TsPacketLayout m_layout;
    int64_t m_fileSize = 0;
    int64_t m_totalPackets = 0;

    // The stream.
    int64_t m_rateNum = 30000, m_rateDen = 1001;
    int32_t m_height = 0;
    int64_t m_frameTicks = 3003;   // 90 kHz
    bool m_dropFrame = false;
    int32_t m_rateType = 4;
    int32_t m_timeCodeRate = 30;
    AvcTextContext m_texts;
    bool m_hasCameraMetadata = false;
    bool m_zoneKnown = false;
    int32_t m_zoneSeconds = 0;
    int64_t m_durationMs = 0;
    int64_t m_baseTime = 0;
    std::string m_playlistPath;

    // The walk.
    std::atomic<int64_t> m_packetCounter{0};
    MetaTagTable m_tags;
    std::map<int64_t, Pending> m_pending;   // by presentation time
    int64_t m_lastKey = 0;
    bool m_haveKey = false;
    int64_t m_unitCounter = 0;
    int32_t m_unitBytes = 0;
    int32_t m_unitPackets = 0;
    bool m_collecting = false;
    bool m_unitHasPts = false;
    int64_t m_unitPts = 0;
    int64_t m_lastGop = -1;
    int32_t m_framesSince = 0;
    // The clip's first GOP start as the player's reader finds it (-1: none), whether it is an IDR
    // picture, its key, and whether the walk is still in that GOP: the pictures before it in
    // decoding order never show, nor do its leading pictures unless they follow an IDR picture.
    int64_t m_firstGop = -1;
    bool m_firstGopIdr = false;
    int64_t m_firstGopKey = 0;
    bool m_inFirstGop = false;
    int64_t m_framesWritten = 0;
    int64_t m_firstPts = 0;
    bool m_haveFirstPts = false;
    int64_t m_timeOffset = 0;

    // The frame being written and the one before.
    AvcExportItems m_items, m_previous;
    bool m_dateValid = false, m_previousDateValid = false;
    SYSTEMTIME m_date{};
    int64_t m_unixTime = 0, m_previousUnixTime = 0;
    bool m_firstFrame = true;
    CSubtitleCueWriter m_cues;
    AvcGpsValues m_fix, m_previousFix;
};

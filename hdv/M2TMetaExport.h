#pragma once
// CM2TMetaExport: the camera data of an HDV 1080 tape transfer written to a CSV table or SRT
// subtitles on a worker thread. The tape's reader runs without a clock into two sinks: the "Meta"
// pin's samples give each frame's camera packs, the "Video" pin's tell how far the pictures go.
// The frames are put in the order they are shown, and each gets a row of the metadata exports' table (time code, user bits, date, time and
// the camera settings; HDV carries no GPS) or its share of a cue a recorded second. The date comes
// from the packs or from the file's times. Settings and the protocol are the worker's
// (core/export/MetaExportWorker.h); progress counts units of 256 bytes of the file.

#include "core/camera/DvCameraCells.h"
#include "core/export/MetaExportWorker.h"
#include "core/export/SubtitleCueWriter.h"
#include "hdv/HdvItemTexts.h"
#include "hdv/M2TMetaSample.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CM2TMetaExport : public CMetaExportWorker {
public:
    CM2TMetaExport();
    ~CM2TMetaExport() override;

    // Loads the tape with its reader and resolves the date source; false with the error kind: 1
    // or 2 with the system error, 5, or 6 when the reader refuses the file or a GPS track is asked
    // for.
    bool Open(const char* path) override;

    // Bytes read so far / 256, at most the file's size / 256.
    int64_t GetProgress() const override;
    int64_t GetProgressTotal() const override { return m_fileSize / 256; }
    int64_t GetBytesProcessed() const { return m_bytesDone.load(std::memory_order_relaxed); }
    int64_t GetFramesWritten() const { return m_framesWritten; }

protected:
    explicit CM2TMetaExport(bool is720);
    bool IsOpen() const override;
    bool Export() override;

private:
    class Graph;
    class Sink;
    struct Received {
        M2TMetaSample sample;
        REFERENCE_TIME time = 0;   // the reader's sample time, 100 ns from the first frame shown
    };

    // Every received sample in the order the frames are shown; all of them when flushing.
    void TakeSamples(bool flush);
    void WriteFrame(const M2TMetaSample& sample);
    void WriteRow(const HdvPackSet& set);
    void WriteCue(const HdvPackSet& set);
    // The frame's date and time by the date source; false when it has none.
    bool FrameDate(const HdvPackSet& set, SYSTEMTIME* date, bool* timeValid) const;
    // The time code as a frame count, -1 without one.
    int64_t TimecodeFrame(const HdvPackSet& set) const;
    std::string Progress() const;

    const bool m_is720;
    std::unique_ptr<Graph> m_graph;
    Sink* m_meta = nullptr;    // both held by the graph
    Sink* m_video = nullptr;
    int64_t m_fileSize = 0;
    std::atomic<int64_t> m_bytesDone{0};
    int64_t m_firstPts = 0;
    int32_t m_frameTicks = 3003;   // 90 kHz
    int32_t m_rateType = 4;
    int64_t m_dateBase = 0;        // file times: 100 ns since 1601 of stream time 0

    std::map<REFERENCE_TIME, M2TMetaSample> m_order;   // by sample time
    HdvPackSet m_packs;
    CHdvItemTexts m_texts{HdvTextFlavour::BurnIn};
    int64_t m_framesWritten = 0;

    // The frame before, for the change selections and the cues.
    bool m_previousDate = false;
    int64_t m_previousSeconds = 0;
    int64_t m_previousTimecode = -1;
    DvCameraCodes m_previousCodes;
    std::string m_previousUserBits;
    CSubtitleCueWriter m_cues;
};

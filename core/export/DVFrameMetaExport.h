#pragma once
// CDVFrameMetaExport: the camera data of a DV recording (DV AVI, raw DV, DV in MOV or MP4) written
// to a CSV table on a worker thread: the file model scans the DV frames of its index and writes
// each frame's line through the worker's output. Subtitles show the same texts, a cue for each
// second of the recording date and time. DV carries no GPS, so a GPS track is refused at Open.

#include "core/export/MetaExportWorker.h"
#include "core/export/SubtitleCueWriter.h"
#include "core/videofile/VideoFile.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CDVFrameMetaExport : public CMetaExportWorker {
public:
    // types: the VideoFileType values Open takes.
    explicit CDVFrameMetaExport(std::initializer_list<int32_t> types);
    ~CDVFrameMetaExport() override;

    // The frames exported; Open sets the whole file.
    int64_t firstFrame = 0;
    int64_t lastFrame = -1;

    // Opens the file and indexes its DV frames; false with the error kind: 1 or 2 with the system
    // error, 5, or 6 when it is none of the types or a GPS track is asked for.
    bool Open(const char* path) override;

    int64_t GetProgress() const override { return m_framesDone.load(std::memory_order_relaxed); }
    int64_t GetProgressTotal() const override { return m_totalFrames; }
    int64_t GetFramesWritten() const { return GetProgress(); }
    int64_t GetTotalFrames() const { return m_totalFrames; }

protected:
    bool IsOpen() const override { return m_file != nullptr; }
    bool Export() override;

private:
    // The file model's failure as the export's error kind.
    bool FailFromFile();
    // A frame's line of the scan turned into a cue when its date or time differs from the last.
    bool CueFrame(std::string_view line);
    int64_t CueMilliseconds(int64_t frames) const;

    std::vector<int32_t> m_types;
    std::unique_ptr<CVideoFile> m_file;
    int64_t m_totalFrames = 0;
    std::atomic<int64_t> m_framesDone{0};

    CSubtitleCueWriter m_cues;
    int64_t m_cueFrames = 0;
    std::string m_cueDate, m_cueTime;
};

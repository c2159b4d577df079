#pragma once
// CMP4DVMetaExport: the camera data of DV stored in MOV or MP4 written to a CSV table on a worker
// thread, line for line as a DV AVI's export: the file model scans the DV frames the MOV sample
// index names and writes each frame's line through the worker's output. Subtitles show the same
// texts, a cue for each second of the recording date and time. DV carries no GPS, so a GPS track
// is refused at Open.

#include "core/export/MetaExportWorker.h"
#include "core/export/SubtitleCueWriter.h"
#include "core/videofile/VideoFile.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CMP4DVMetaExport : public CMetaExportWorker {
public:
    CMP4DVMetaExport();
    ~CMP4DVMetaExport() override;

    // The frames exported; Open sets the whole file.
    int64_t firstFrame = 0;
    int64_t lastFrame = -1;

    // Opens the file and indexes its DV frames; false with the error kind: 1 or 2 with the system
    // error, 5, or 6 when it is no DV in MOV/MP4 or a GPS track is asked for.
    bool Open(const char* path);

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

    std::unique_ptr<CVideoFile> m_file;
    int64_t m_totalFrames = 0;
    std::atomic<int64_t> m_framesDone{0};

    CSubtitleCueWriter m_cues;
    int64_t m_cueFrames = 0;
    std::string m_cueDate, m_cueTime;
};

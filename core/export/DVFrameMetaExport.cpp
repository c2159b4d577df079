/*
 * Turns a scan of a DV file's frame index into CSV lines or subtitle cues. Open checks the file's
 * type, builds the index and selects every frame; a narrower range is set after it and before
 * Export. Export configures the scan with a sink that either writes each line as it comes or
 * splits it into cells for a cue. The count of frames done is atomic, so it can be read while the
 * scan runs.
 */
#include "core/export/DVFrameMetaExport.h"

#include "core/export/ExportTexts.h"
#include "core/export/MetaCsvLayout.h"
#include "core/export/SubtitleCueLayout.h"
#include "core/text/Printf.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

CDVFrameMetaExport::CDVFrameMetaExport(std::initializer_list<int32_t> types) : m_types(types) {}

// The worker must end before the members go, because Export uses the file and the cue state.
CDVFrameMetaExport::~CDVFrameMetaExport() { StopWorker(); }

bool CDVFrameMetaExport::FailFromFile()
{
    const HRESULT value = m_file->GetLastResult();
    switch (m_file->GetLastError()) {
    case VideoFileOpenFailed: return Fail(ExportErrorOpen, 0, value);
    case VideoFileReadFailed:
    case VideoFileShortRead: return Fail(ExportErrorRead, 0, value);
    case VideoFileOutOfMemory: return Fail(ExportErrorMemory, 0, value);
    default: return Fail(ExportErrorFormat, 0, value);
    }
}

bool CDVFrameMetaExport::Open(const char* path)
{
    ClearError();
    // The previous file is dropped first, so a failed Open leaves none open.
    m_file.reset();
    m_totalFrames = 0;
    if (mode == ExportGpsTrack || mode < ExportCsvEveryFrame || mode > ExportGpsTrack)
        return Fail(ExportErrorFormat, 0, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    std::unique_ptr<CVideoFile> file(new (std::nothrow) CVideoFile);
    if (!file)
        return Fail(ExportErrorMemory);
    int32_t status = 0, type = 0;
    if (!file->Open(path, false, &status, &type)) {
        // Read at once, before another call can replace it; a zero is exchanged below for a
        // general open or read error.
        const DWORD error = GetLastError();
        if (status == OpenStatusCannotOpen)
            return Fail(ExportErrorOpen, error ? error : DWORD(ERROR_OPEN_FAILED));
        if (status == OpenStatusReadFailed)
            return Fail(ExportErrorRead, error ? error : DWORD(ERROR_READ_FAULT));
        return Fail(ExportErrorFormat);
    }
    if (std::find(m_types.begin(), m_types.end(), type) == m_types.end())
        return Fail(ExportErrorFormat);
    // Handed over before indexing because FailFromFile reads the error from m_file; a failure
    // resets it again.
    m_file = std::move(file);
    if (!m_file->BuildFrameIndex() || m_file->GetFrameCount() <= 0) {
        FailFromFile();
        if (GetErrorKind() == ExportErrorNone)
            Fail(ExportErrorFormat);
        m_file.reset();
        return false;
    }
    m_totalFrames = m_file->GetFrameCount();
    firstFrame = 0;
    // The range includes its last frame: 250 frames give 0 to 249.
    lastFrame = m_totalFrames - 1;
    return true;
}

bool CDVFrameMetaExport::Export()
{
    const bool cues = mode == ExportSubtitles;
    if (!cues && writeHeader && !Write(kDvCsvHeader))
        return false;
    // The camera's own date unless the file's times or none are asked for.
    const int32_t timeSource = dateSource == 1 || dateSource == 7 || dateSource == 8 ? dateSource : 2;
    m_file->SetSceneMask(static_cast<uint32_t>(sceneMask));
    if (adjust.Active())
        m_file->SetTimeShift(true, adjust.years, adjust.months, adjust.days, adjust.hours, adjust.minutes,
                             adjust.seconds);
    // Subtitles take every frame's line and keep a cue while its date and time stay.
    auto sink = cues ? std::function<bool(std::string_view)>([this](std::string_view line) { return CueFrame(line); })
                     : std::function<bool(std::string_view)>([this](std::string_view line) { return Write(line); });
    // Cues need every frame's line whatever the mode, since CueFrame derives its times by counting
    // calls.
    m_file->SetCsvExport(std::move(sink), timeSource, cues ? ExportCsvEveryFrame : mode, firstFrame, lastFrame,
                         dateFormat, dropFrameSemicolons ? 1 : 0, progressAsFrameCount);
    // n counts from 0, so n + 1 frames are done after it.
    const bool ok = m_file->ScanQuietly(
        [this](int64_t n) { m_framesDone.store(n + 1, std::memory_order_relaxed); }, [this] { return Cancelled(); });
    // No later frame ends the last cue, so it is closed at the total length: 250 frames at 25 a
    // second end at 10000 ms.
    if (ok)
        return !cues || Write(m_cues.Close(CueMilliseconds(m_cueFrames)));
    // A cancelled scan or a failed write is not the file's failure, so no file error is recorded.
    if (Cancelled() || WriteFailed())
        return false;
    return FailFromFile();
}

int64_t CDVFrameMetaExport::CueMilliseconds(int64_t frames) const
{
    // The 525/60 system runs at 30000/1001 frames a second.
    return m_file->GetFrameRate() == 30 ? FrameMilliseconds(frames, 30000, 1001) : FrameMilliseconds(frames, 25, 1);
}

bool CDVFrameMetaExport::CueFrame(std::string_view line)
{
    // Otherwise the line end would stay in the last cell.
    if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n")
        line.remove_suffix(2);
    std::vector<std::string> cells;
    for (size_t start = 0;;) {
        const size_t comma = line.find(',', start);
        // Empty cells are kept, so each value stays at its position: "a,,b" gives three cells.
        cells.emplace_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    // progress, time code, user bits, date, time, shutter, iris, stabiliser, gain, exposure, white
    // balance, focus, focus mode, and the audio cells the cues do not show
    cells.resize(13);
    // Counted before the comparison, so frames that open no cue still move the time on.
    const int64_t frame = m_cueFrames++;
    // The first frame opens a cue even when its date and time are empty.
    if (frame > 0 && cells[3] == m_cueDate && cells[4] == m_cueTime)
        return !WriteFailed();
    m_cueDate = cells[3];
    m_cueTime = cells[4];
    CueTexts t;
    t.progress = cells[0];
    t.timeCode = cells[1];
    t.userBits = cells[2];
    t.date = cells[3];
    t.time = cells[4];
    int hour = 0, minute = 0, second = 0;
    // Changes only the shown text, as the comparison uses the raw cell: 00:10:00 becomes
    // 12:10:00AM and 13:05:09 becomes 01:05:09PM. A time that does not parse stays as it is.
    if (twelveHour && std::sscanf(t.time.c_str(), "%d:%d:%d", &hour, &minute, &second) == 3)
        t.time = Printf("%02d:%02d:%02d%s", hour % 12 == 0 ? 12 : hour % 12, minute, second, hour >= 12 ? "PM" : "AM");
    t.shutter = cells[5];
    t.iris = cells[6];
    t.stabiliser = cells[7];
    t.gain = cells[8];
    t.exposure = cells[9];
    t.whiteBalance = cells[10];
    t.focus = cells[11];
    t.focusMode = cells[12];
    // The file times and no date give date-only cues, as the other families do.
    const bool camera = dateSource != 1 && dateSource != 7 && dateSource != 8;
    return Write(m_cues.Open(CueMilliseconds(frame),
                             SubtitleCueLines(subtitleLayout, camera ? CueFlavour::Camera : CueFlavour::DateOnly, t,
                                              decimalDegrees)));
}

// The DV conversions (operations 2, 3 and 4) and the DV audio extraction (operation 5 of DV files).

#include "batch/BatchDialog.h"

#include "batch/BatchDvGraphJob.h"
#include "batch/BatchOperations.h"
#include "core/base/FileHelpers.h"
#include "core/text/StatusText.h"
#include "families/FamilyTable.h"
#include "dv/DVAVIConvertGraph.h"
#include "dv/DVAudioExtractGraph.h"
#include "dv/DVToRawDVGraph.h"
#include "dv/RawDVToAVIGraph.h"
#include "win32/Kernel.h"

#include <algorithm>

// Picks the handler by operation first and by the type's abilities second. A handler that was
// called has dealt with the file, including logging its own failure, so the case returns. Only a
// break reaches the skip line at the end, for example a burn-in on a type that has neither DV
// frames nor a burn-in job.
void CBatchDialog::StartWorker(int32_t type, uint32_t)
{
    switch (m_nOperation) {
    case BatchBurnTimeStamp:
    case BatchBurnMetadata:
        if (FileTypeCan(type, kCanDvFrames | kCanBurnIn)) {
            BurnInDv(m_nOperation == BatchBurnTimeStamp, FileTypeCan(type, kCanMovieTrack));
            return;
        }
        if (FileTypeCan(type, kCanBurnInJob)) {
            if (BurnInUsesJob())
                BurnInWithJob(type, m_nOperation == BatchBurnTimeStamp);
            else
                BurnInOverlay(type, m_nOperation == BatchBurnTimeStamp);
            return;
        }
        break;
    case BatchConvertToType1:
    case BatchConvertToType2: {
        const int32_t target = m_nOperation == BatchConvertToType1 ? 1 : 2;
        // Files that can be rewritten as DV AVI already have an AVI around their frames; the rest
        // are taken as raw DV and get a new one.
        if (FileTypeCan(type, kCanDvAviRewrite))
            ConvertDvAviType(target);
        else
            ConvertRawDvToAvi(target);
        return;
    }
    case BatchConvertToRawDv:
        ConvertDvAviToRawDv(type);
        return;
    case BatchExtractAudio:
        // The order matters: the plain kCanExtractAudio test further down would also accept DV and
        // movie files, so the narrower combinations have to come first.
        if (FileTypeCan(type, kCanDvFrames | kCanExtractAudio)) {
            ExtractDvAudio(type);
            return;
        }
        if (FileTypeCan(type, kCanExtractAudio | kCanMovieTrack)) {
            ExtractMp4Audio();
            return;
        }
        if (FileTypeCan(type, kCanExtractAudio)) {
            ExtractStreamAudio(type);
            return;
        }
        break;
    case BatchModifyDvMetadata:
        ModifyDvMetadata();
        return;
    case BatchFixAspectRatio:
        FixAspectRatio();
        return;
    case BatchSplitDvAvi:
        SplitDvAvi();
        return;
    case BatchFixPremiereTimecode:
        FixPremiereStartTimecode();
        return;
    case BatchAppendStartDate:
    case BatchSetDateCreated:
    case BatchSetDateModified:
        ApplyStartDateTime(type);
        return;
    case BatchExportMetadata:
    case BatchExportSubtitles:
    case BatchExportGpsTrack:
        ExportMetadata(type);
        return;
    default:
        break;
    }
    // Operations land one by one; until then the file is passed over in so many words.
    AppendLog(std::string("File skipped - \"") + m_strOperationName + "\" is not available in this version");
}

// GetFileExtension points just past the dot, so one more character is taken off: in "clip.avi" it
// points at index 5 and the first 4 characters remain. A null pointer means there is no extension
// and the path is returned whole.
std::string CBatchDialog::WithoutExtension(const std::string& path)
{
    const char* extension = GetFileExtension(path.c_str());
    return extension ? path.substr(0, static_cast<size_t>(extension - path.c_str()) - 1) : path;
}

// The suffix replaces the extension and brings its own, so "-conv.avi" turns "clip.dv" into
// "clip-conv.avi" before the name is made unique.
std::string CBatchDialog::MakeBatchOutputName(const char* suffix) const
{
    return MakeUniqueFilePath(WithoutExtension(MakeBatchOutputPath()) + suffix);
}

// Common last step of the DV conversions and the DV audio extraction. It takes the job over in
// every case: on success it goes to m_job, on failure it is destroyed and the output deleted.
// Callers have nothing left to clean up and may ignore the result. m_strOutputPath must already
// name the output, as the log line and the deletes use it.
bool CBatchDialog::StartDvGraphJob(std::unique_ptr<CBatchDvGraphJob> job, LONGLONG duration)
{
    if (duration <= 0) {
        // The job goes before the delete, because its graph may still hold the output open.
        job.reset();
        DeleteFileIfWritable(m_strOutputPath.c_str());
        AppendLog("ERROR: Failed to get duration of file");
        return false;
    }
    m_nProgressTotal = duration;
    // Duration per unit of file weight, never below 1: a duration of 900 with weight 300 gives 3,
    // and one of 100 gives 0, raised to 1.
    m_nProgressScale = std::max<int64_t>(duration / std::max<int64_t>(m_nFileWeight, 1), 1);
    AppendLog("Output file: " + m_strOutputPath);
    StartJobTimer();
    std::string failure;
    if (!job->Start(failure)) {
        StopJobTimer();
        job.reset();
        // A run that never started leaves nothing behind.
        DeleteFileIfWritable(m_strOutputPath.c_str());
        AppendLog("ERROR: " + failure);
        return false;
    }
    m_job = std::move(job);
    m_bJobRunning = true;
    return true;
}

// m_file stays open from the collecting of the chunks until the job's end callback has copied
// them, so it must not be reused for another input in between.
void CBatchDialog::ConvertDvAviType(int32_t targetType)
{
    m_strOutputPath = MakeBatchOutputName("-conv.avi");
    // The input's camera chunks are gathered before the build, so the new file carries them.
    int64_t chunksSize = 0;
    // Not being able to open the input here, or to collect its chunks, does not end the
    // conversion: it goes on with a size of 0.
    if (!m_file.Open(m_strInputPath.c_str(), false) || !m_file.CollectMetadataChunks(&chunksSize))
        chunksSize = 0;
    auto graph = std::make_unique<CDVAVIConvertGraph>();
    // The graph is about to move into the job; this reference serves until then for the settings,
    // the error text and the duration.
    CDVAVIConvertGraph& convert = *graph;
    convert.m_hNotifyWnd = m_hWnd;
    convert.m_uNotifyMsg = WM_BATCH_JOB_DONE;
    // The chunk size goes into the build because the chunks themselves are written only after the
    // graph has finished.
    const HRESULT hr = convert.Build(m_strInputPath.c_str(), m_strOutputPath.c_str(), targetType, chunksSize);
    if (FAILED(hr)) {
        AppendLog("ERROR: " + GraphFailureText("Build failed", convert.GetErrorText(), hr));
        graph.reset();
        m_file.Close();
        DeleteFileIfWritable(m_strOutputPath.c_str());
        return;
    }
    const LONGLONG duration = convert.GetDuration();
    const std::string output = m_strOutputPath;
    // The callback keeps its own copy of the output path, as m_strOutputPath changes with the next
    // file. It also uses the dialog's m_file, so the dialog must outlive the job. An unfinished
    // conversion copies nothing but still closes the input.
    auto job = std::make_unique<CBatchDvGraphJob>(std::move(graph), "Conversion Complete", [this, output](bool done) {
        if (done) {
            // Opened without sharing, so this succeeds only when nobody else has the new file
            // open. If it fails, the converted file is kept without the chunks.
            HANDLE file = CreateFile(output.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                m_file.CopyMetadataChunksTo(file);
                CloseHandle(file);
            }
        }
        m_file.Close();
    });
    StartDvGraphJob(std::move(job), duration);
}

// Unlike ConvertDvAviType, this leaves m_file alone: raw DV is given to the graph by path, and the
// finishing step works on the new AVI only.
void CBatchDialog::ConvertRawDvToAvi(int32_t targetType)
{
    m_strOutputPath = MakeBatchOutputName("-conv.avi");
    auto graph = std::make_unique<CRawDVToAVIGraph>();
    CRawDVToAVIGraph& convert = *graph;
    convert.m_hNotifyWnd = m_hWnd;
    convert.m_uNotifyMsg = WM_BATCH_JOB_DONE;
    const HRESULT hr = convert.Build(m_strInputPath.c_str(), m_strOutputPath.c_str(), targetType);
    if (FAILED(hr)) {
        AppendLog("ERROR: " + GraphFailureText("Build failed", convert.GetErrorText(), hr));
        graph.reset();
        DeleteFileIfWritable(m_strOutputPath.c_str());
        return;
    }
    const LONGLONG duration = convert.GetDuration();
    const std::string output = m_strOutputPath;
    auto job = std::make_unique<CBatchDvGraphJob>(std::move(graph), "Conversion Complete", [output](bool done) {
        // An unfinished file is left as it is, without a time-code chunk.
        if (!done)
            return;
        // The first frame's time code becomes the new file's time-code chunk.
        CVideoFile converted;
        if (converted.Open(output.c_str(), true)) {
            int32_t h = 0, m = 0, s = 0, f = 0;
            bool drop = false;
            // If frame 0 has no readable time code, no chunk is written, rather than one made of
            // the zeros set above.
            if (converted.ReadFrameTimecode(0, &h, &m, &s, &f, &drop))
                converted.WriteTdatChunk(h, m, s, f, drop);
            converted.Close();
        }
    });
    StartDvGraphJob(std::move(job), duration);
}

// The output is created here and the graph is given the handle instead of a path, so closing it is
// this code's duty and not the graph's. Once the job exists, its end callback does that.
void CBatchDialog::ConvertDvAviToRawDv(int32_t sourceType)
{
    m_strOutputPath = MakeBatchOutputName("-conv.dv");
    HANDLE file = CreateFile(m_strOutputPath.c_str(), GENERIC_WRITE | GENERIC_READ, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        AppendLog("ERROR: Failed to create output file - " + GetLastErrorText());
        return;
    }
    auto graph = std::make_unique<CDVToRawDVGraph>();
    CDVToRawDVGraph& convert = *graph;
    convert.m_hNotifyWnd = m_hWnd;
    convert.m_uNotifyMsg = WM_BATCH_JOB_DONE;
    const HRESULT hr = convert.Build(m_strInputPath.c_str(), file, sourceType);
    if (FAILED(hr)) {
        graph.reset();
        CloseHandle(file);
        DeleteFileIfWritable(m_strOutputPath.c_str());
        AppendLog("ERROR: " + GraphFailureText("Build failed", convert.GetErrorText(), hr));
        return;
    }
    const LONGLONG duration = convert.GetDuration();
    // The graph appends to the handle: it is closed before the output is kept or deleted.
    auto job = std::make_unique<CBatchDvGraphJob>(std::move(graph), "Conversion Complete",
                                                  [file](bool) { CloseHandle(file); });
    StartDvGraphJob(std::move(job), duration);
}

// Needs no end callback, as the graph is given the path and the finished WAV file gets no further
// step.
void CBatchDialog::ExtractDvAudio(int32_t sourceType)
{
    m_strOutputPath = MakeBatchOutputName(".wav");
    auto graph = std::make_unique<CDVAudioExtractGraph>();
    CDVAudioExtractGraph& extract = *graph;
    extract.m_hNotifyWnd = m_hWnd;
    extract.m_uNotifyMsg = WM_BATCH_JOB_DONE;
    // Raw DV is the DV file without an AVI around its frames.
    const HRESULT hr =
        extract.Build(m_strInputPath.c_str(), m_strOutputPath.c_str(), !FileTypeCan(sourceType, kCanDvAviRewrite));
    if (FAILED(hr)) {
        // A file without audio fails the build too, but it is logged as skipped and not as an
        // error. Both answers come from the graph, so they are read before it is released.
        if (extract.HasNoAudio()) {
            AppendLog("File skipped - file does not have an audio stream");
        } else {
            AppendLog("ERROR: " + GraphFailureText("Build failed", extract.GetErrorText(), hr));
        }
        graph.reset();
        DeleteFileIfWritable(m_strOutputPath.c_str());
        return;
    }
    const LONGLONG duration = extract.GetDuration();
    StartDvGraphJob(std::make_unique<CBatchDvGraphJob>(std::move(graph), "Audio Extraction Complete"), duration);
}

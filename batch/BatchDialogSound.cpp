// The sound extraction of HDV, AVCHD, program-stream and MP4/MOV recordings (operation 5).

#include "batch/BatchDialog.h"

#include "batch/BatchDvGraphJob.h"
#include "batch/BatchLogText.h"
#include "batch/BatchMp4SoundGraph.h"
#include "batch/BatchSoundGraphJob.h"
#include "batch/BatchThreadJob.h"
#include "core/base/FileHelpers.h"
#include "core/camera/StreamProbe.h"
#include "core/graph/SoundExtractGraph.h"
#include "core/text/StatusText.h"
#include "core/mp4/Mp4RawReader.h"
#include "families/FamilyTable.h"
#include "mp4/MP4RawAudioJob.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <new>

namespace {

// Builds the graph and, with its length, starts it as the window's job; false (the output
// deleted and the reason logged) when any step fails.
bool StartSoundGraph(CBatchDialog& dlg, std::unique_ptr<ISoundExtractGraph> graph, int32_t type,
                     std::unique_ptr<CBatchJob>& slot, int64_t& total,
                     const char* noLength = "ERROR: Failed to get duration of file")
{
    ISoundExtractGraph& sound = *graph;
    // Set before the build, so the graph knows its window from the start; the message leads to
    // OnJobFinished.
    sound.SetNotify(dlg.m_hWnd, WM_BATCH_JOB_DONE);
    const HRESULT hr = sound.Build(dlg.m_strInputPath.c_str(), dlg.m_strOutputPath.c_str(), type);
    if (FAILED(hr)) {
        // The failure text comes from the graph, so it is logged before the graph is released. The
        // release in turn comes before the deletion, so that the graph no longer holds the output.
        dlg.AppendLog("ERROR: " + GraphFailureText("Build failed", sound.LastError(), hr));
        graph.reset();
        DeleteFileIfWritable(dlg.m_strOutputPath.c_str());
        return false;
    }
    total = 0;
    // Progress is measured against this length, so a graph without one, or with a length of zero,
    // is not started. The caller chooses whether that reads as an error or as a skipped file.
    if (FAILED(sound.GetDuration(&total)) || total <= 0) {
        graph.reset();
        DeleteFileIfWritable(dlg.m_strOutputPath.c_str());
        dlg.AppendLog(noLength);
        return false;
    }
    dlg.AppendLog("Output file: " + dlg.m_strOutputPath);
    auto job = std::make_unique<CBatchSoundGraphJob>(std::move(graph));
    HRESULT run = S_OK;
    if (!job->Start(run)) {
        // Taken from the graph inside the job, so it must be built before the job is reset.
        const std::string text = GraphFailureText("Run failed", job->Get().LastError(), run);
        job.reset();
        DeleteFileIfWritable(dlg.m_strOutputPath.c_str());
        dlg.AppendLog("ERROR: " + text);
        return false;
    }
    // The window's job is filled only after a successful start; the caller then sets the progress
    // values and m_bJobRunning.
    slot = std::move(job);
    return true;
}

std::string RawAudioFailureText(const CMP4RawAudioJob& job)
{
    return WorkerFailureText(job.GetErrorKind(), job.GetSystemError(), "Failed to extract audio");
}

} // namespace

// Finds the audio type first and chooses the method from it. PCM of either byte order goes through
// a sound graph into a .wav file, AAC and AC-3 through a thread job into .aac or .ac3, and other
// types are refused. Returns before m_bJobRunning is set leave it to OnNextFile to go on to the
// next file.
void CBatchDialog::ExtractMp4Audio()
{
    int32_t audio = Mp4AudioNone;
    {
        // Opened only to learn the audio type. The handle is closed before the extraction opens
        // the same path again.
        HANDLE file = CreateFile(m_strInputPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            AppendLog("ERROR: Failed to open input file - " + GetLastErrorText());
            return;
        }
        std::unique_ptr<Mpeg4DemuxNamespace::CMP4RawReader> reader(new (std::nothrow)
                                                                       Mpeg4DemuxNamespace::CMP4RawReader);
        if (!reader) {
            CloseHandle(file);
            AppendLog("ERROR: Failed to create reader");
            return;
        }
        const HRESULT opened = reader->Open(file, m_strInputPath.c_str());
        if (FAILED(opened)) {
            // The reader works on this handle, so it is destroyed before the handle is closed,
            // here and on the normal path.
            reader.reset();
            CloseHandle(file);
            AppendLog("ERROR: Failed to open reader");
            return;
        }
        audio = reader->GetAudioType();
        reader.reset();
        CloseHandle(file);
    }
    if (audio == Mp4AudioNone) {
        AppendLog("File skipped - file does not have an audio track");
        return;
    }
    if (audio == Mp4AudioPcmLittleEndian || audio == Mp4AudioPcmBigEndian) {
        m_strOutputPath = MakeBatchOutputName(".wav");
        int64_t total = 0;
        // Started ahead of the graph, so every failure must stop it again.
        StartJobTimer();
        if (!StartSoundGraph(*this, std::make_unique<CBatchMp4SoundGraph>(), VideoFileMp4, m_job, total,
                             "File skipped - File has zero duration")) {
            StopJobTimer();
            return;
        }
        m_nProgressTotal = total;
        // Length per unit of file weight: a total of 6000 and a weight of 200 give 30. Both limits
        // of 1 matter, one against a zero weight and the other against a total smaller than the
        // weight.
        m_nProgressScale = std::max<int64_t>(total / std::max<int64_t>(m_nFileWeight, 1), 1);
        m_bJobRunning = true;
        return;
    }
    if (audio != Mp4AudioAac && audio != Mp4AudioAc3) {
        AppendLog("ERROR: Unknown audio type");
        return;
    }
    m_strOutputPath = MakeBatchOutputName(audio == Mp4AudioAac ? ".aac" : ".ac3");
    std::unique_ptr<CMP4RawAudioJob> dump(new (std::nothrow) CMP4RawAudioJob);
    if (!dump)
        return;
    if (!dump->Open(m_strInputPath.c_str())) {
        AppendLog("ERROR: Failed to open file" + OpenFailureSuffix(dump->GetErrorKind(), dump->GetSystemError()));
        return;
    }
    // Checked before the output is created, so a file without a length leaves nothing behind.
    const int64_t total = dump->GetProgressTotal();
    if (total <= 0) {
        AppendLog("ERROR: Failed to get duration of file");
        return;
    }
    AppendLog("Output file: " + m_strOutputPath);
    HANDLE output = CreateWriteFile(m_strOutputPath.c_str());
    // Failure is tested as null here, unlike the INVALID_HANDLE_VALUE that CreateFile returns.
    if (!output) {
        AppendLog("ERROR: Failed to open output file - " + GetLastErrorText());
        return;
    }
    // The job gets the handle, the window and the message before it starts, since its thread works
    // with them. The handle is not closed in this method after that.
    dump->outputFile = output;
    dump->ownerWindow = m_hWnd;
    dump->completionMessage = WM_BATCH_THREAD_DONE;
    m_nProgressTotal = total;
    m_nProgressScale = std::max<int64_t>(total / std::max<int64_t>(m_nFileWeight, 1), 1);
    // Keeps access to the job after the pointer moves into the wrapper; it must not be used once
    // the wrapper is reset.
    CMP4RawAudioJob& started = *dump;
    auto job = std::make_unique<CBatchThreadJob<CMP4RawAudioJob>>(
        std::move(dump), "Audio Extraction Complete", [](const CMP4RawAudioJob& j) { return j.GetProgress(); },
        RawAudioFailureText);
    StartJobTimer();
    if (!started.Start()) {
        StopJobTimer();
        // The line is completed before the reset below, which destroys the job that holds the
        // system error. The output was already created, so it is deleted as well.
        std::string line = "ERROR: Failed to run exporter";
        if (started.GetSystemError() != 0)
            line += " - " + SystemErrorText(started.GetSystemError());
        job.reset();
        DeleteFileIfWritable(m_strOutputPath.c_str());
        AppendLog(line);
        return;
    }
    m_job = std::move(job);
    m_bJobRunning = true;
}

// The type must belong to a known family that can create a sound graph, because neither is checked
// here.
void CBatchDialog::ExtractStreamAudio(int32_t type)
{
    const FamilyDescription& family = *FindFamily(type);
    const char* suffix = ".wav";
    // The probe is optional. A family without one goes straight to a .wav file with no check of
    // the coding.
    if (family.probeSoundCoding) {
        HANDLE file = CreateFile(m_strInputPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            AppendLog("ERROR: Failed to open input file - " + GetLastErrorText());
            return;
        }
        int32_t coding = 0;
        const bool found = family.probeSoundCoding(file, &coding);
        CloseHandle(file);
        if (!found) {
            AppendLog(std::string("ERROR: Failed to get audio type - ") + kReasonNoKnownSound);
            return;
        }
        // AC-3 is accepted first, whatever the family's own coding is. Another coding must equal
        // soundWavCoding, except that a value of 0 there accepts any coding the probe found.
        if (coding == ProbeAudioAc3) {
            suffix = ".ac3";
        } else if (family.soundWavCoding != 0 && coding != family.soundWavCoding) {
            AppendLog("ERROR: Unknown audio type");
            return;
        }
    }
    m_strOutputPath = MakeBatchOutputName(suffix);
    int64_t total = 0;
    StartJobTimer();
    // On failure the reason is already logged and the output deleted, so only the timer is left to
    // stop.
    if (!StartSoundGraph(*this, family.createSoundGraph(), type, m_job, total)) {
        StopJobTimer();
        return;
    }
    m_nProgressTotal = total;
    m_nProgressScale = std::max<int64_t>(total / std::max<int64_t>(m_nFileWeight, 1), 1);
    // Tells OnNextFile to wait for the job's completion message instead of posting the next file
    // itself.
    m_bJobRunning = true;
}

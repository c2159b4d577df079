// The burn-in operations (0 "Burn-in Time Stamp", 1 "Burn-in Metadata"): for DV AVI and DV in MOV
// the DV burn-in engine draws the camera data into each frame of a new "-burn.avi" or "-burn.mov";
// HDV, AVCHD, program-stream and MP4/MOV files go to the burn-in program, which writes the output
// type the burn-in options name.

#include "batch/BatchDialog.h"

#include "app/common/BurnInJob.h"
#include "app/common/BurnInSettingsFromOptions.h"
#include "app/common/OptionValues.h"
#include "batch/BatchBurnInJob.h"
#include "batch/BatchDvGraphJob.h"
#include "batch/BatchOperations.h"
#include "core/base/BurnInOutputTypes.h"
#include "core/base/FileHelpers.h"
#include "core/base/RegistryQueries.h"
#include "batch/BatchLogText.h"
#include "core/text/StatusText.h"
#include "dv/DVBurnInGraph.h"
#include "dv/MP4DVBurnGraph.h"
#include "families/FamilyTable.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

constexpr uint32_t kTimeStampItems = 0x30;   // the recording time and date
constexpr LONG kBadPictureSize = 0x8001;

// The engine as the batch's job: a graph whose position is its stream time and whose end event
// ends it; the window's input file is closed with it.
class CBatchDvBurnJob : public CBatchJob {
public:
    // Takes over the engine but only refers to the file, which must outlive the job.
    CBatchDvBurnJob(std::unique_ptr<CDvBurnEngine> engine, std::string completionText, CVideoFile& file)
        : m_engine(std::move(engine)), m_completionText(std::move(completionText)), m_file(file)
    {
    }
    // Dropping the job is enough to stop a running graph and close the input, which the failure
    // path of BurnInDv relies on.
    ~CBatchDvBurnJob() override { Stop(); }

    Kind GetKind() const override { return Kind::Graph; }
    bool IsRunning() override { return m_running; }
    // The position is the engine's own time, not weight units, so it is comparable with the total
    // duration stored as the progress total. When the engine can't tell, the caller's position is
    // left untouched.
    bool GetPosition(int64_t& position, bool& inWeightUnits) override
    {
        LONGLONG value = 0;
        inWeightUnits = false;
        if (FAILED(m_engine->GetCurrentPosition(&value)))
            return false;
        position = value;
        return true;
    }
    // Asks the engine for its present state, whereas m_running only records that Run was accepted
    // and Stop has not been called since.
    bool IsGraphRunning() override
    {
        OAFilterState state = State_Stopped;
        return SUCCEEDED(m_engine->GetState(&state)) && state == State_Running;
    }
    // Returns false, with both outputs untouched, until the engine reports an end event. The job
    // is then stopped and its input closed before the result is handed over. Only a bad picture
    // size and EC_ERRORABORT count as failure; for the latter the event's first parameter is the
    // HRESULT to be shown. Other end codes succeed with the completion text.
    bool TestEnded(bool& succeeded, std::string& text) override
    {
        LONG code = 0;
        LONG_PTR param = 0;
        if (!m_engine->CheckCompletion(&code, &param))
            return false;
        Stop();
        succeeded = code != kBadPictureSize && code != EC_ERRORABORT;
        text = code == kBadPictureSize    ? FormatDecoderEventText(code, param)
               : code == EC_ERRORABORT ? FormatStatusCode(static_cast<HRESULT>(param))
                                       : m_completionText;
        return true;
    }
    // May be called repeatedly: the flag keeps the engine from being stopped twice. The file is
    // closed outside that test because Build has been given it even when Run never succeeded.
    void Stop() override
    {
        if (m_running) {
            m_engine->Stop();
            m_running = false;
        }
        m_file.Close();
    }
    // Hands the HRESULT back as well, since the caller puts it in the log line when the run is
    // refused.
    bool Start(HRESULT& hr)
    {
        hr = m_engine->Run();
        m_running = SUCCEEDED(hr);
        return m_running;
    }
    CDvBurnEngine& Engine() { return *m_engine; }

private:
    std::unique_ptr<CDvBurnEngine> m_engine;
    std::string m_completionText;
    CVideoFile& m_file;
    bool m_running = false;
};

// Takes the rotation option's codes, not degrees. Option 0 means automatic and does not get here,
// as both callers test for it first.
const char* RotationText(int32_t rotation)
{
    switch (rotation) {
    case 1: return "None";
    case 2: return "90 deg CCW";
    case 3: return "180 deg";
    case 4: return "90 deg CW";
    default: return "unrecognized";
    }
}

// Takes the degrees from the job's status block, counted counterclockwise, so 270 reads as 90
// clockwise. Mixing this up with RotationText would print "unrecognized" for nearly every value.
const char* DegreesText(int32_t degrees)
{
    switch (degrees) {
    case 0: return "None";
    case 90: return "90 deg CCW";
    case 180: return "180 deg";
    case 270: return "90 deg CW";
    default: return "unrecognized";
    }
}

// E_FAIL says nothing beyond "failed", so its code is left out. Another result is appended in hex,
// such as " (0x80070005)" for access denied; that is 13 characters and a terminator, within the 16
// of the buffer.
std::string WithStatus(std::string text, HRESULT hr)
{
    if (hr != E_FAIL) {
        char code[16];
        std::snprintf(code, sizeof code, " (0x%08x)", static_cast<unsigned>(hr));
        text += code;
    }
    return text;
}

} // namespace

// Runs in a fixed order: load the logo, pass the settings, build, check the length, then start.
// Until the job takes over, each failure after the build has to release the engine, close the
// input and delete the output itself.
void CBatchDialog::BurnInDv(bool timeStamp, bool dvInMov)
{
    const COptionValues& o = *m_pOptions;
    m_strOutputPath = MakeBatchOutputName(dvInMov ? "-burn.mov" : "-burn.avi");
    // The time stamp operation ignores the items chosen in the options and draws its fixed set;
    // the metadata operation uses the options' own mask.
    const uint32_t items = timeStamp ? kTimeStampItems : static_cast<uint32_t>(o.BurnItem);
    std::unique_ptr<CDvBurnEngine> engine;
    if (dvInMov)
        engine.reset(new (std::nothrow) CMP4DVBurnGraph());
    else
        engine.reset(new (std::nothrow) CDVBurnInGraph());
    if (!engine) {
        AppendLog("ERROR: Failed to create filter graph (memory)");
        return;
    }
    const BurnInSettings settings = BurnInSettingsFromOptions(o, items, dvInMov ? o.MsDVMOV : o.MsDVAVI);
    // A logo that can't be used ends the file here, before the build is given the output path, so
    // there is nothing to clean up.
    if (!LogLogoImageError(engine->Overlay().LoadLogo(settings), o.BurnLogoPath.GetString()))
        return;
    engine->TakeSettings(settings);
    engine->m_hNotifyWnd = m_hWnd;
    engine->m_uNotifyMsg = WM_BATCH_JOB_DONE;
    // The casts are unchecked and hold only because the same dvInMov flag chose the class created
    // above. A new engine type has to be added in both places.
    const HRESULT built = dvInMov ? static_cast<CMP4DVBurnGraph&>(*engine).Build(m_strInputPath.c_str(),
                                                                                  m_strOutputPath.c_str(), &m_file)
                                  : static_cast<CDVBurnInGraph&>(*engine).Build(m_strInputPath.c_str(),
                                                                                m_strOutputPath.c_str(), &m_file);
    if (FAILED(built)) {
        // The text is put together while the engine still exists, because its error text goes away
        // with it.
        const std::string text = GraphFailureText("Build failed", engine->GetErrorText(), built);
        engine.reset();
        m_file.Close();
        // Nothing was written yet.
        DeleteFileIfWritable(m_strOutputPath.c_str());
        AppendLog("ERROR: " + text);
        return;
    }
    const int64_t total = engine->GetTotalDuration();
    // A length of zero would leave progress with nothing to measure against. The build has already
    // had the output path, so the file is deleted here too.
    if (total <= 0) {
        engine.reset();
        m_file.Close();
        DeleteFileIfWritable(m_strOutputPath.c_str());
        AppendLog("File skipped - File has zero duration");
        return;
    }
    m_nProgressTotal = total;
    // Stream time per unit of file weight: a duration of 600 with weight 200 gives 3. Both maxima
    // keep the divisor and the result at 1 or more.
    m_nProgressScale = std::max<int64_t>(total / std::max<int64_t>(m_nFileWeight, 1), 1);
    LogMetadataSource(dvInMov ? o.MsDVMOV : o.MsDVAVI, std::string());
    if (o.BurnRotT != 0)
        AppendLog(std::string("Rotation: ") + RotationText(o.BurnRotT) + " (manual)");
    AppendLog("Output file: " + m_strOutputPath);
    // The job owns the engine from here and the local pointer is empty, which is why the failure
    // path below goes through job->Engine().
    auto job = std::make_unique<CBatchDvBurnJob>(
        std::move(engine), timeStamp ? "Burn-in Time Stamp Complete" : "Burn-in Complete", m_file);
    StartJobTimer();
    HRESULT hr = S_OK;
    if (!job->Start(hr)) {
        StopJobTimer();
        const std::string text = GraphFailureText("Run failed", job->Engine().GetErrorText(), hr);
        // Destroying the job also closes m_file through Stop, so no separate close is needed
        // before the output is deleted.
        job.reset();
        DeleteFileIfWritable(m_strOutputPath.c_str());
        AppendLog("ERROR: " + text);
        return;
    }
    m_job = std::move(job);
    m_bJobRunning = true;
}

// An empty string means the length is usable and the progress fields are set; otherwise the string
// is the log line and progress is left as it was. The HRESULT is judged first, because a duration
// from a failed call means nothing.
std::string CBatchDialog::TakeBurnInLength(HRESULT hr, int64_t duration)
{
    if (FAILED(hr))
        return "ERROR: Failed to get duration of file";
    if (duration <= 0)
        return "File skipped - File has zero duration";
    m_nProgressTotal = duration;
    m_nProgressScale = std::max<int64_t>(duration / std::max<int64_t>(m_nFileWeight, 1), 1);
    return {};
}

// Output settings that make an overlay AVI are handled by BurnInOverlay instead; StartWorker picks
// the path by this answer.
bool CBatchDialog::BurnInUsesJob() const
{
    const COptionValues& o = *m_pOptions;
    return !BurnInWritesOverlayAvi(o.BurnFType, o.BurnTBG);
}

// The job goes through two stages: Start and WaitGraphBuilt bring up the graph, then Run begins
// the burn-in. Source, length, rotation and encoder are queried in between, as they are known only
// once the graph is built. The dialog takes the job over at the very end, so an earlier return
// leaves m_job and m_bJobRunning alone.
void CBatchDialog::BurnInWithJob(int32_t type, bool timeStamp)
{
    const COptionValues& o = *m_pOptions;
    const std::string output = MakeBatchOutputName(BurnInOutputSuffix(o.BurnFType));
    m_strOutputPath = output;
    const uint32_t items = timeStamp ? kTimeStampItems : static_cast<uint32_t>(o.BurnItem);
    std::unique_ptr<CBurnInJob> job(new (std::nothrow) CBurnInJob());
    if (!job) {
        AppendLog("ERROR: Failed to create filter graph (memory)");
        return;
    }
    // The job has not been started at this point, so there is no output to delete.
    if (FAILED(job->SetJobData(m_strInputPath.c_str(), type, output.c_str(), static_cast<int32_t>(items), o))) {
        job.reset();
        AppendLog("ERROR: Failed to set filter graph data");
        return;
    }
    // The window and its messages are set before Start, so the job knows whom to tell from its
    // first moment.
    job->SetOwner(m_hWnd, WM_BATCH_JOB_DONE, WM_BATCH_BURNIN_FAILED);
    HRESULT hr = job->Start();
    if (FAILED(hr)) {
        const std::string text = WithStatus("ERROR: Failed to create job - " + job->GetErrorText(), hr);
        job.reset();
        DeleteFileIfWritable(output.c_str());
        AppendLog(text);
        return;
    }
    // Whatever ends the file from here removes what the program may have begun.
    auto drop = [&](const std::string& line) {
        // The job is released before the delete, since a job still alive could hold the output
        // open. It is null afterwards, so callers must return at once and must pass a line that no
        // longer depends on it.
        job.reset();
        DeleteFileIfWritable(output.c_str());
        AppendLog(line);
    };
    const FamilyDescription& family = *FindFamily(type);
    // The MP4 reader's job: its length is asked for and its rotation read from the movie.
    const bool movie = FileTypeCan(type, kCanMovieTrack);
    if (FAILED(job->WaitGraphBuilt())) {
        BurnInJobResult result;
        const BurnInStatusBlock* status = job->StatusBlock();
        const int32_t missing = status ? status->buildFailureDetail : 0;
        // The most specific reason wins: the result of a task that failed, then a missing decoder
        // where the family reports one and the detail is above 0, and last the general exit error.
        std::string reason;
        if (job->HasFailed() && job->GetResult(&result))
            reason = BurnInTaskExitText(result);
        else if (family.burnInReportsMissingDecoder && missing > 0)
            reason = MakeMissingDecoderText(missing);
        else
            job->FormatExitError(&reason);
        drop("ERROR: Build failed - " + reason);
        return;
    }
    int32_t source = 0;
    std::string sideFile;
    const bool sourceKnown = SUCCEEDED(job->GetMetadataSource(&source, &sideFile));
    // Source 1 stands for metadata not found, and only families marked for it skip the file. If
    // the source can't be read, the burn-in goes on with source 0.
    if (family.metadataNotFoundSkip && sourceKnown && source == 1) {
        drop(MetadataNotFoundLine(type));
        return;
    }
    int64_t duration = 0;
    hr = movie ? job->QueryDuration(&duration) : job->GetDuration(&duration);
    if (const std::string unusable = TakeBurnInLength(hr, duration); !unusable.empty()) {
        drop(unusable);
        return;
    }
    LogMetadataSource(source, sideFile);
    if (movie) {
        const BurnInStatusBlock* status = job->StatusBlock();
        // For movies the log shows the rotation the job reports, even when it was chosen
        // automatically; without a status block 0 is used and prints "None". Other types get a
        // line only for a manual choice.
        AppendLog(std::string("Rotation: ") + DegreesText(status ? status->outputRotation : 0) +
                  (o.BurnRotT == 0 ? " (auto)" : " (manual)"));
    } else if (o.BurnRotT != 0) {
        AppendLog(std::string("Rotation: ") + RotationText(o.BurnRotT) + " (manual)");
    }
    // Stays empty when the output type has no encoder to name, and then no encoder line is logged.
    char line[96] = {};
    const BurnInOutputTypeRow& outputType = BurnInOutputTypeOf(o.BurnFType);
    if (outputType.makerSoftwareEncoder) {
        int32_t value = 0;
        bool flag = false;
        job->GetEncoderInfo(&value, &flag);
        // The maker's encoder answers S_FALSE (the flag) when no QuickSync hardware opened and it
        // encodes in software through libavcodec: the log names that encoder, not Intel's.
        if (flag)
            std::snprintf(line, sizeof line, "Encoder: %s (software)", outputType.makerSoftwareEncoder);
        else
            std::snprintf(line, sizeof line, "Encoder: Intel,%d,%d", value, IsEngineeringModeSet() ? 1 : 0);
    } else if (const BurnInJobBlock* words = job->JobBlock(); outputType.cineformQuality && words) {
        // The output type's row holds a pointer to a member, which picks the field of the job
        // block with the quality; a null one means the type has no such setting.
        std::snprintf(line, sizeof line, "Encoder: Cineform,%s",
                      GetQualityName(words->*outputType.cineformQuality).c_str());
    }
    if (line[0])
        AppendLog(line);
    AppendLog("Output file: " + output);
    StartJobTimer();
    hr = job->Run();
    if (FAILED(hr)) {
        StopJobTimer();
        BurnInJobResult result;
        std::string reason;
        // A failed task already has a result to explain it. Otherwise the exit error is read first
        // and the program is then asked to stop, before drop releases the job.
        if (job->HasFailed() && job->GetResult(&result)) {
            reason = BurnInTaskExitText(result);
        } else {
            job->FormatExitError(&reason);
            job->RequestStop();
        }
        drop("ERROR:  Run failed - " + reason);
        return;
    }
    // The batch job gets its own copy of the output path and becomes the owner; drop must not be
    // used after this.
    m_job = std::make_unique<CBatchBurnInJob>(std::move(job), type, o, output,
                                              timeStamp ? "Burn-in Time Stamp Complete" : "Burn-in Complete");
    m_bJobRunning = true;
}

// The burn-in operations (0 "Burn-in Time Stamp", 1 "Burn-in Metadata") of DV AVI and DV in MOV:
// the DV burn-in engine draws the camera data into each frame of a new "-burn.avi" or "-burn.mov".

#include "batch/BatchDialog.h"

#include "app/common/DvBurnSettings.h"
#include "app/common/OptionValues.h"
#include "batch/BatchDvGraphJob.h"
#include "batch/BatchOperations.h"
#include "core/base/FileHelpers.h"
#include "core/text/StatusText.h"
#include "dv/DVBurnInGraph.h"
#include "dv/MP4DVBurnGraph.h"

#include <algorithm>
#include <new>

namespace {

constexpr uint32_t kTimeStampItems = 0x30;   // the recording time and date
constexpr LONG kBadPictureSize = 0x8001;

// The engine as the batch's job: a graph whose position is its stream time and whose end event
// ends it; the window's input file is closed with it.
class CBatchDvBurnJob : public CBatchJob {
public:
    CBatchDvBurnJob(std::unique_ptr<CDvBurnEngine> engine, std::string completionText, CVideoFile& file)
        : m_engine(std::move(engine)), m_completionText(std::move(completionText)), m_file(file)
    {
    }
    ~CBatchDvBurnJob() override { Stop(); }

    Kind GetKind() const override { return Kind::Graph; }
    bool IsRunning() override { return m_running; }
    bool GetPosition(int64_t& position, bool& inWeightUnits) override
    {
        LONGLONG value = 0;
        inWeightUnits = false;
        if (FAILED(m_engine->GetCurrentPosition(&value)))
            return false;
        position = value;
        return true;
    }
    bool IsGraphRunning() override
    {
        OAFilterState state = State_Stopped;
        return SUCCEEDED(m_engine->GetState(&state)) && state == State_Running;
    }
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
    void Stop() override
    {
        if (m_running) {
            m_engine->Stop();
            m_running = false;
        }
        m_file.Close();
    }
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

} // namespace

void CBatchDialog::BurnInDv(bool timeStamp, bool dvInMov)
{
    const COptionValues& o = *m_pOptions;
    m_strOutputPath = MakeBatchOutputName(dvInMov ? "-burn.mov" : "-burn.avi");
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
    if (!LogLogoImageError(LoadDvBurnLogo(engine->Overlay(), o), o.BurnLogoPath.GetString()))
        return;
    PushDvBurnSettings(*engine, o, items, dvInMov);
    engine->m_hNotifyWnd = m_hWnd;
    engine->m_uNotifyMsg = WM_BATCH_JOB_DONE;
    const HRESULT built = dvInMov ? static_cast<CMP4DVBurnGraph&>(*engine).Build(m_strInputPath.c_str(),
                                                                                  m_strOutputPath.c_str(), &m_file)
                                  : static_cast<CDVBurnInGraph&>(*engine).Build(m_strInputPath.c_str(),
                                                                                m_strOutputPath.c_str(), &m_file);
    if (FAILED(built)) {
        const std::string text = GraphFailureText("Build failed", engine->GetErrorText(), built);
        engine.reset();
        m_file.Close();
        // Nothing was written yet.
        DeleteFileIfWritable(m_strOutputPath.c_str());
        AppendLog("ERROR: " + text);
        return;
    }
    const int64_t total = engine->GetTotalDuration();
    if (total <= 0) {
        engine.reset();
        m_file.Close();
        DeleteFileIfWritable(m_strOutputPath.c_str());
        AppendLog("File skipped - File has zero duration");
        return;
    }
    m_nProgressTotal = total;
    m_nProgressScale = std::max<int64_t>(total / std::max<int64_t>(m_nFileWeight, 1), 1);
    LogMetadataSource(dvInMov ? o.MsDVMOV : o.MsDVAVI, std::string());
    if (o.BurnRotT != 0)
        AppendLog(std::string("Rotation: ") + RotationText(o.BurnRotT) + " (manual)");
    AppendLog("Output file: " + m_strOutputPath);
    auto job = std::make_unique<CBatchDvBurnJob>(
        std::move(engine), timeStamp ? "Burn-in Time Stamp Complete" : "Burn-in Complete", m_file);
    StartJobTimer();
    HRESULT hr = S_OK;
    if (!job->Start(hr)) {
        StopJobTimer();
        const std::string text = GraphFailureText("Run failed", job->Engine().GetErrorText(), hr);
        job.reset();
        DeleteFileIfWritable(m_strOutputPath.c_str());
        AppendLog("ERROR: " + text);
        return;
    }
    m_job = std::move(job);
    m_bJobRunning = true;
}

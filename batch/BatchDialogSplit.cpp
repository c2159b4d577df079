// "Split DV AVI File" (operation 8): CDVSplitter cuts the DV AVI into one file a scene, named from
// the output folder and the input's name; files it finished stay when the run is aborted or fails.

#include "batch/BatchDialog.h"

#include "app/common/OptionValues.h"
#include "batch/BatchDvGraphJob.h"
#include "capture/split/DVSplitter.h"
#include "core/base/FileHelpers.h"
#include "core/text/StatusText.h"

#include <algorithm>
#include <new>

namespace {

// Owns the splitter and keeps the outcome between two calls: Notified writes m_ended, m_succeeded
// and m_text, and TestEnded later hands them to the batch.
class CBatchSplitJob : public CBatchJob {
public:
    explicit CBatchSplitJob(std::unique_ptr<CDVSplitter> splitter) : m_splitter(std::move(splitter)) {}

    Kind GetKind() const override { return Kind::Splitter; }
    bool IsRunning() override { return m_running; }
    bool GetPosition(int64_t& position, bool& inWeightUnits) override
    {
        LONGLONG at = 0;
        inWeightUnits = false;
        if (FAILED(m_splitter->GetCurrentPosition(&at)))
            return false;
        position = at;
        return true;
    }
    bool IsGraphRunning() override { return m_splitter->m_bRunning; }
    // Only records what the graph event led to. m_running stays true until TestEnded collects the
    // result, and an event that neither fails nor finishes the split changes nothing. A failed
    // HRESULT wins even if finished was set.
    void Notified(intptr_t graph) override
    {
        bool finished = false;
        const HRESULT hr = m_splitter->OnGraphNotify(static_cast<LPARAM>(graph), &finished);
        if (FAILED(hr)) {
            m_ended = true;
            m_succeeded = false;
            m_text = std::string(m_splitter->GetErrorText()) + " - " + FormatStatusCode(hr);
        } else if (finished) {
            m_ended = true;
            m_succeeded = true;
            const std::string leftOut = m_splitter->LeftOutText();
            m_text = leftOut.empty() ? "Split Complete" : "Split Complete - " + leftOut;
        }
    }
    bool TestEnded(bool& succeeded, std::string& text) override
    {
        if (!m_ended)
            return false;
        m_running = false;
        succeeded = m_succeeded;
        text = m_text;
        return true;
    }
    // Deleting the splitter stops its graphs; the file being written goes, finished ones stay.
    void Stop() override { m_running = false; }

    bool Start(HRESULT& hr)
    {
        hr = m_splitter->Run();
        m_running = SUCCEEDED(hr);
        return m_running;
    }
    CDVSplitter& Get() { return *m_splitter; }

private:
    std::unique_ptr<CDVSplitter> m_splitter;
    bool m_running = false;
    bool m_ended = false;
    bool m_succeeded = false;
    std::string m_text;
};

} // namespace

void CBatchDialog::SplitDvAvi()
{
    // The split files are named from this path; it is never a file of its own, and nothing is
    // deleted by it on failure or abort.
    const std::string output = MakeBatchOutputPath();
    m_strOutputPath.clear();
    std::unique_ptr<CDVSplitter> splitter(new (std::nothrow) CDVSplitter);
    if (!splitter) {
        AppendLog("ERROR: Failed to create filter graph (memory)");
        return;
    }
    const COptionValues& o = *m_pOptions;
    const int32_t trigger = o.SplitTrig;
    // Only the threshold belonging to the chosen trigger is passed: with SplitTc 5 and SplitTod
    // 30, trigger 1 gives 5, trigger 2 gives 30 and any other trigger gives 0.
    const int32_t threshold = trigger == 1 ? o.SplitTc : trigger == 2 ? o.SplitTod : 0;
    splitter->SetOptions(o.SplitSeq, trigger, threshold, o.SplitDelay, o.CentThresh);
    splitter->m_hNotifyWnd = m_hWnd;
    splitter->m_uNotifyMsg = WM_BATCH_JOB_DONE;
    const std::string stem = WithoutExtension(output);
    HRESULT hr = splitter->Split(m_strInputPath.c_str(), stem.c_str());
    if (FAILED(hr)) {
        // The error text and m_bFailed are read before reset(), which destroys the splitter
        // holding them. m_bFailed decides whether the log line adds that no split files were
        // created.
        const std::string text = splitter->GetErrorText();
        const bool none = splitter->m_bFailed;
        splitter.reset();
        AppendLog(std::string("ERROR: Build failed") + (none ? ", no split files created - " : " - ") + text);
        return;
    }
    const int64_t total = splitter->GetTotalFrames();
    if (total <= 0) {
        AppendLog("ERROR: Failed to get duration of file");
        return;
    }
    m_nProgressTotal = total;
    // Frames per unit of file weight: 9000 frames over weight 300 give 30. The inner max avoids a
    // division by zero, and the outer one keeps the scale at 1 or more, as when 100 frames over
    // weight 300 would round down to 0.
    m_nProgressScale = std::max<int64_t>(total / std::max<int64_t>(m_nFileWeight, 1), 1);
    // An empty reel name is filled from the input's name, cut to 8 bytes, so Holiday2004 becomes
    // Holiday2.
    if (m_strReelName.empty()) {
        m_strReelName = GetFileNamePart(m_strInputPath.c_str());
        if (m_strReelName.size() > 8)
            m_strReelName.resize(8);
    }
    splitter->SetReelName(m_strReelName);
    AppendLog("Output stem: " + stem);
    // The splitter pointer is null after this move, so later error text has to come through
    // job->Get().
    auto job = std::make_unique<CBatchSplitJob>(std::move(splitter));
    StartJobTimer();
    if (!job->Start(hr)) {
        StopJobTimer();
        const std::string text = GraphFailureText("Run failed", job->Get().GetErrorText(), hr);
        job.reset();
        AppendLog("ERROR: " + text);
        return;
    }
    // m_job is set only once the run has started; a failed start stops the timer and destroys the
    // local job.
    m_job = std::move(job);
    m_bJobRunning = true;
}

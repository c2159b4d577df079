// "Fix Aspect Ratio of MOD/MPEG-2 PS files" (operation 7): a copy of the program stream whose
// sequence headers and camera flag say 16:9 or 4:3, named "-16x9." or "-4x3." with the input's
// extension.

#include "batch/BatchDialog.h"

#include "batch/BatchLogText.h"
#include "batch/BatchThreadJob.h"
#include "core/base/FileHelpers.h"
#include "core/text/StatusText.h"
#include "mpegps/PSAspectFixer.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <new>

namespace {

// Both the total and the running position are divided by this, so progress counts in blocks of 48
// packs: 4800 packs give 100 units. An input of fewer than 48 packs comes to 0 units and is
// refused below.
constexpr int64_t kPacksPerUnit = 48;

// Finding no video is tested first and gets its own reason; other failures take the common worker
// text.
std::string FixFailureText(const CPSAspectFixer& fixer)
{
    if (fixer.FoundNoVideo())
        return std::string("Failed to fix aspect ratio - ") + kReasonNoVideoToFix;
    return WorkerFailureText(fixer.GetErrorKind(), fixer.GetSystemError(), "Failed to fix aspect ratio");
}

} // namespace

void CBatchDialog::FixAspectRatio()
{
    const bool wide = m_nAspectChoice != 0;
    const std::string path = MakeBatchOutputPath();
    const std::string stem = WithoutExtension(path);
    // The stem ends before the dot, so the extension keeps it: "clip.mpg" splits into "clip" and
    // ".mpg". Without an extension this is empty and the name just ends in the suffix.
    const std::string extension = path.substr(stem.size());
    AppendLog(std::string("Fixing aspect ratio to ") + (wide ? "16x9" : "4x3") + " ...");
    m_strOutputPath = MakeUniqueFilePath(stem + (wide ? "-16x9" : "-4x3") + extension);
    std::unique_ptr<CPSAspectFixer> fixer(new (std::nothrow) CPSAspectFixer);
    if (!fixer)
        return;
    if (!fixer->Open(m_strInputPath.c_str())) {
        AppendLog("ERROR: Failed to open file" + OpenFailureSuffix(fixer->GetErrorKind(), fixer->GetSystemError()));
        return;
    }
    const int64_t total = fixer->GetPacksTotal() / kPacksPerUnit;
    if (total <= 0) {
        AppendLog("ERROR: Failed to get duration of file");
        return;
    }
    m_nProgressTotal = total;
    // Units of progress per unit of file weight, at least 1. A total of 1000 with weight 40 gives
    // 25; a total of 10 gives 0, raised to 1. The inner maximum keeps a zero weight from dividing.
    m_nProgressScale = std::max<int64_t>(total / std::max<int64_t>(m_nFileWeight, 1), 1);
    AppendLog("Output file: " + m_strOutputPath);
    fixer->m_wide = wide;
    fixer->m_hOwner = m_hWnd;
    fixer->m_uMessage = WM_BATCH_THREAD_DONE;
    // The hook gets a plain function and the address of the dialog's own std::function, so that
    // member must stay in place while the fixer can call it.
    if (m_aspectFixStep)
        fixer->SetStepHook([](void* step, int64_t n) { (*static_cast<std::function<void(int64_t)>*>(step))(n); },
                           &m_aspectFixStep);
    // Taken before the pointer moves into the job; it is valid only as long as the job lives.
    CPSAspectFixer& started = *fixer;
    auto job = std::make_unique<CBatchThreadJob<CPSAspectFixer>>(
        std::move(fixer), "Fix aspect ratio complete",
        [](const CPSAspectFixer& f) { return f.GetPacksDone() / kPacksPerUnit; }, FixFailureText);
    StartJobTimer();
    if (!started.Start(m_strOutputPath.c_str())) {
        StopJobTimer();
        std::string line = started.GetErrorKind() == 4 ? "ERROR: Failed to open output file" : "ERROR: Failed to run fixer";
        if (started.GetSystemError() != 0)
            line += " - " + SystemErrorText(started.GetSystemError());
        job.reset();
        AppendLog(line);
        return;
    }
    m_job = std::move(job);
    m_bJobRunning = true;
}

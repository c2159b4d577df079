// A batch run as a command, whole process: the batch window (off screen) takes sixteen 5-second PAL
// DV AVI files of type 2 through one operation into an output folder, as a user's run would.
//
//   bench_batch --op=convert|audio|burn [--folder=DIR]
//       convert: "Convert DV file to DV AVI Type 1"; audio: "Extract Audio"; burn: "Burn-in Time
//       Stamp" (DV in process). The inputs are DIR/batch-in/clip-NN.avi (made when missing), the
//       outputs go to DIR/batch-out (emptied first); prints the inputs' folder after "input: ".
//
// Peers (bench/run pairs them): a shell loop of the ffmpeg command doing the same for each file.

#include "DvBenchFile.h"
#include "app/common/OptionValues.h"
#include "batch/BatchDialog.h"
#include "batch/BatchHost.h"
#include "resources/BatchDialogIds.h"
#include "ui/UiTest.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 16;
constexpr int64_t kFramesPerFile = 125;   // 5 s of PAL

// The main window's part: its options as they stand, no sheets, no taskbar.
class BenchHost : public IBatchHost {
public:
    COptionValues& BatchOptions() override { return options; }
    void SaveBatchOptions() override {}
    bool IsOptionsSheetOpen() const override { return false; }
    bool RunBatchOptionsSheet(OptionsOpener, const OptionsPageSetContext&, HWND) override { return true; }
    void ChooseBatchDefaultDecoders() override {}
    bool CheckMpeg2Decoder(HWND) override { return true; }
    bool CheckAvcDecoder(HWND) override { return true; }
    bool CheckHevcDecoder(HWND) override { return true; }
    bool CheckMpeg4Decoder(HWND) override { return true; }
    bool CheckAc3Decoder(HWND) override { return true; }
    bool CheckAacDecoder(HWND) override { return true; }
    bool CheckBatchLogoFile(HWND) override { return true; }
    void SetBatchSceneThreshold(uint32_t) override {}
    void SetBatchTaskbarProgress(uint64_t) override {}
    bool FatalExceptionRaised() const override { return false; }
    void BatchWindowClosed() override {}

    COptionValues options;
};

const char* OperationText(const std::string& op)
{
    if (op == "convert")
        return "Convert DV file to DV AVI Type 1";
    if (op == "audio")
        return "Extract Audio";
    if (op == "burn")
        return "Burn-in Time Stamp";
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    std::string op;
    fs::path folder = "build/bench";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--op=", 5) == 0)
            op = argv[i] + 5;
        else if (std::strncmp(argv[i], "--folder=", 9) == 0)
            folder = argv[i] + 9;
    }
    const char* operation = OperationText(op);
    if (!operation) {
        std::fprintf(stderr, "usage: bench_batch --op=convert|audio|burn [--folder=DIR]\n");
        return 2;
    }
    const fs::path in = folder / "batch-in", out = folder / "batch-out";
    fs::create_directories(in);
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "clip-%02d.avi", i);
        if (!fs::exists(in / name) && !dvbench::MakeDvAvi(in / name, kFramesPerFile, fixtures::DvContainer::Avi2))
            return 1;
    }
    std::printf("input: %s\n", fs::absolute(in).c_str());
    std::fflush(stdout);
    fs::remove_all(out);
    fs::create_directories(out);

    char config[] = "/tmp/kobu-bench-XXXXXX";
    if (!mkdtemp(config))
        return 1;
    setenv("KOBU_CONFIG_DIR", config, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int result = 0;
    {
        QApplication qt(argc, argv);
        CWinApp app("KOBU Pro 7");
        app.SetRegistryKey("KOBU");
        BenchHost host;
        ReadOptionValues(host.options, 0, 0);
        auto* dlg = new CBatchDialog(&host);
        dlg->m_pOptions = &host.options;
        if (!dlg->Create(CBatchDialog::kDialogId, nullptr))
            return 1;
        for (const auto& entry : fs::directory_iterator(in))
            dlg->AddPath(entry.path().string());
        dlg->m_cboOperation.SetCurSel(dlg->m_cboOperation.FindStringExact(-1, operation));
        dlg->m_strOutputFolder = fs::absolute(out).string();
        dlg->m_edtFolder.SetWindowText(dlg->m_strOutputFolder.c_str());
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BATCH_START, BN_CLICKED));
        // The run is a chain of posted messages and a timer on this thread.
        while (dlg->IsRunning()) {
            KobuUiPump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        int outputs = 0;
        for (const auto& entry : fs::directory_iterator(out))
            outputs += entry.path().extension() != ".txt";
        if (outputs != kFiles) {
            std::fprintf(stderr, "%d of %d outputs written\n", outputs, kFiles);
            result = 1;
        }
        dlg->DestroyWindow();
        KobuUiPump();
    }
    fs::remove_all(config);
    return result;
}

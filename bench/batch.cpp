// A batch run as a command, whole process: the batch window (off screen) takes sixteen 5-second PAL
// DV AVI files of type 2 through one operation into an output folder, as a user's run would.
//
//   bench_batch --op=convert|audio|burn|burn-avchd [--folder=DIR] [--inputs-only]
//       convert: "Convert DV file to DV AVI Type 1"; audio: "Extract Audio"; burn: "Burn-in Time
//       Stamp" (DV in process). The inputs are DIR/batch-in/clip-NN.avi (made when missing), the
//       outputs go to DIR/batch-out (emptied first); prints the inputs' folder after "input: ".
//       burn-avchd: "Burn-in Time Stamp" of sixteen 5-second 1080p AVCHD clips with camera data
//       (DIR/batch-in-avchd/clip-NN.mts) into MP4 with AVC through kobubi-32, which is why this
//       command lives in the program folder. --inputs-only makes the inputs and stops.
//
// Peers (bench/run pairs them): a shell loop of the ffmpeg command doing the same for each file,
// and a loop of the engine alone on each file (what the batch adds per file).

#include "AvchdBenchClip.h"
#include "DvBenchFile.h"
#include "app/common/OptionValues.h"
#include "batch/BatchDialog.h"
#include "batch/BatchHost.h"
#include "codecs/CodecIds.h"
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
    if (op == "burn" || op == "burn-avchd")
        return "Burn-in Time Stamp";
    return nullptr;
}

bool MakeAvchd(const fs::path& path)
{
    // 2.5 s encoded, twice over: 150 pictures.
    return benchclip::MakeAvchd1080p(path, 75, 2);
}

} // namespace

int main(int argc, char** argv)
{
    std::string op;
    fs::path folder = "build/bench";
    bool inputsOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--inputs-only") == 0)
            inputsOnly = true;
        else if (std::strncmp(argv[i], "--op=", 5) == 0)
            op = argv[i] + 5;
        else if (std::strncmp(argv[i], "--folder=", 9) == 0)
            folder = argv[i] + 9;
    }
    const char* operation = OperationText(op);
    if (!operation) {
        std::fprintf(stderr, "usage: bench_batch --op=convert|audio|burn|burn-avchd [--folder=DIR] [--inputs-only]\n");
        return 2;
    }
    const bool avchd = op == "burn-avchd";
    const fs::path in = folder / (avchd ? "batch-in-avchd" : "batch-in"), out = folder / "batch-out";
    fs::create_directories(in);
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, avchd ? "clip-%02d.mts" : "clip-%02d.avi", i);
        if (fs::exists(in / name))
            continue;
        if (avchd ? !MakeAvchd(in / name)
                  : !dvbench::MakeDvAvi(in / name, kFramesPerFile, fixtures::DvContainer::Avi2))
            return 1;
    }
    std::printf("input: %s\n", fs::absolute(in).c_str());
    std::fflush(stdout);
    if (inputsOnly)
        return 0;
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
        if (avchd) {
            host.options.BurnTBG = false;   // the peer draws no box behind the texts
            host.options.BurnFType = 5;     // MP4 with AVC
        }
        // The program's own decoders, as a new user's main window chooses them.
        host.options.Mpeg2Guid = CLSID_KobuMpeg2VideoDecoder;
        host.options.AvcVGuid = CLSID_KobuH264VideoDecoder;
        host.options.Ac3AGuid = CLSID_KobuAc3AudioDecoder;
        host.options.AacAGuid = CLSID_KobuAacAudioDecoder;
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

// The "Capture DV" window over the virtual camera: the preview and every status field while a deck
// plays, the transport by buttons and keys, a capture with Split Now and dropped frames, the
// removal box when the camera is unplugged, and with no device a disabled Capture and no box.

#include "CaptureEngineSupport.h"

#include "app/common/OptionValues.h"
#include "capture/CaptureDialog.h"
#include "capture/CaptureHost.h"
#include "platform/capture/CaptureDeviceList.h"
#include "resources/CaptureDialogIds.h"
#include "ui/UiTest.h"
#include "win32/MessageBox.h"
#include "win32/Registry.h"

#include <QImage>
#include <QtTest/QTest>

#include <cerrno>
#include <cstring>
#include <regex>

// The capture options page's controls (its ids header and this window's share a name).
constexpr int kPageAviType1 = 1082;   // IDC_CAPTURE_AVI_TYPE1
constexpr int kPageUseSplitter = 1206; // IDC_CAPTURE_SPLIT

using namespace capturetest;

namespace capturewindowtest {

class FakeCaptureHost : public ICaptureHost {
public:
    void SetCaptureVolume(int position) override { volumes.push_back(position); }
    void SetCaptureMute(int muted) override { mutes.push_back(muted); }
    void SaveCaptureOptions() override { ++saves; }
    void CaptureWindowClosed() override { closed = true; }

    std::vector<int> volumes;
    std::vector<int> mutes;
    int saves = 0;
    bool closed = false;
};

std::string Text(HWND dlg, int id)
{
    char text[512] = {};
    GetDlgItemText(dlg, id, text, sizeof text);
    return text;
}

class TestCaptureDialog : public CCaptureDialog {
public:
    using CCaptureDialog::CCaptureDialog;
    using CCaptureDialog::PreTranslateMessage;
    using CCaptureDialog::m_sldVolume;

    uint64_t freeMegabytes = 500000;

    void SetReelName(const std::string& reel) { m_strReelName = reel; }
    CSize InitialSize() const { return m_initialSize; }

    // What a field shows: the flicker-free ones paint their own text.
    std::string Shown(int id)
    {
        for (CNoFlickerStatic* field : {&m_stcMode, &m_stcSignal, &m_stcTimecode, &m_stcDateTime, &m_stcDropped,
                                        &m_stcDuration})
            if (field->GetDlgCtrlID() == id)
                return field->m_strText.GetString();
        return Text(m_hWnd, id);
    }

protected:
    bool FreeMegabytes(uint64_t* megabytes) override
    {
        *megabytes = freeMegabytes;
        return true;
    }
    void ShowHelp() override {}
};

class CaptureWindowUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        KobuClearUiTestRecords();
        KobuClearRecordedMessageBoxes();
        RegDeleteTree(HKEY_CURRENT_USER, "Software\\KOBU");
        app = std::make_unique<CWinApp>("KOBU Pro 7");
        app->SetRegistryKey("KOBU");
        dir = fixtures::ScratchDir(testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "out");
        options.Renderer = 2;
        options.DateFormat = 3;
        options.CentThresh = 90;
        options.SplitSeq = 1;
        options.SplitTrig = 1;
        options.SplitTc = 1;
        options.SplitTod = 1;
        options.CapAvi = 2;
        options.CapSplit = true;
        options.CapSNF = 10;
    }
    void TearDown() override
    {
        if (dlg && !host.closed && IsWindow(dlg->m_hWnd)) {
            if (dlg->IsCapturing())
                Click(IDC_CAPTURE_START);
            dlg->SendMessage(WM_CLOSE);
        }
        KobuUiPump();
        plugged.reset();
        CaptureDeviceList::Refresh();
        app.reset();
        RegDeleteTree(HKEY_CURRENT_USER, "Software\\KOBU");
    }

    void Plug(const fs::path& tape, const std::string& script = "")
    {
        plugged = std::make_unique<VirtualDv>(tape, script);
        CaptureDeviceList::Refresh();
    }

    void Open(const std::string& capturePath = "")
    {
        dlg = new TestCaptureDialog(&host);
        dlg->m_pOptions = &options;
        if (!capturePath.empty())
            dlg->SetCapturePath(capturePath);
        dlg->SetVolumeRange(0, 65535, 30000);
        ASSERT_TRUE(dlg->Create(CCaptureDialog::kDialogId, nullptr));
        dlg->ShowWindow(SW_SHOW);
        KobuUiPump();
    }

    void Click(int id) { dlg->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED)); }
    std::string Field(int id) { return dlg->Shown(id); }
    bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(dlg->m_hWnd, id)) != FALSE; }

    bool WaitFor(const std::function<bool()>& done, int seconds = 30)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            KobuUiPump();
        }
        return true;
    }
    // The deck's own mode once no transport command runs (-1 while one does).
    long DeviceMode()
    {
        if (!dlg->Session())
            return -1;
        int frameMs = 0, signal = 0;
        CDVCaptureGraph& graph = *dlg->Session()->Graph();
        CComPtr<IAMExtTransport> transport;
        long mode = -1;
        if (graph.GetTapeFormat(&frameMs, &signal) == CDVCaptureGraph::kCommandRunning || !graph.Device() ||
            FAILED(graph.Device()->QueryInterface(IID_PPV_ARGS(&transport))) || FAILED(transport->get_Mode(&mode)))
            return -1;
        return mode;
    }

    void Key(int vk)
    {
        MSG msg{};
        msg.hwnd = dlg->m_hWnd;
        msg.message = WM_KEYDOWN;
        msg.wParam = WPARAM(vk);
        EXPECT_TRUE(dlg->PreTranslateMessage(&msg)) << vk;
        KobuUiPump();
    }

    QImage Shot(const char* name)
    {
        KobuUiPump();
        const std::string path = KobuScreenshotPath(name);
        EXPECT_TRUE(KobuSaveWindowScreenshot(dlg->m_hWnd, path));
        return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    }

    std::vector<std::string> BoxTexts()
    {
        std::vector<std::string> texts;
        for (const auto& box : KobuRecordedMessageBoxes())
            texts.push_back(box.caption + ": " + box.text);
        return texts;
    }

    std::unique_ptr<CWinApp> app;
    fs::path dir;
    COptionValues options;
    FakeCaptureHost host;
    TestCaptureDialog* dlg = nullptr;
    std::unique_ptr<VirtualDv> plugged;
};

} // namespace capturewindowtest

using capturewindowtest::CaptureWindowUi;
using capturewindowtest::FakeCaptureHost;
using capturewindowtest::TestCaptureDialog;
using capturewindowtest::Text;

TEST_F(CaptureWindowUi, WithNoDeviceCaptureIsDisabledAndNoBoxShows)
{
    unsetenv("KOBU_VIRTUAL_DV");
    CaptureDeviceList::Refresh();
    Open();
    EXPECT_EQ(SendDlgItemMessage(dlg->m_hWnd, IDC_CAPTURE_DEVICE, CB_GETCOUNT, 0, 0), 0);
    EXPECT_FALSE(Enabled(IDC_CAPTURE_START));
    for (int id : {IDC_CAPTURE_PLAY, IDC_CAPTURE_STOP, IDC_CAPTURE_REWIND, IDC_CAPTURE_FWD_FRAME})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(IDC_CAPTURE_BROWSE));
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty()) << BoxTexts()[0];
    EXPECT_EQ(Field(IDC_CAPTURE_DROPPED), "0");
    EXPECT_EQ(Field(IDC_CAPTURE_MODE), "");
    Shot("capture-window-no-device.png");
}

TEST_F(CaptureWindowUi, ADeckPlaysInThePreviewWithEveryStatusFieldAndCapturesAFilePerSplit)
{
    const fs::path tape = SceneFile(dir, {At(200, 10, 0)});
    Plug(tape);
    Open();
    ASSERT_EQ(SendDlgItemMessage(dlg->m_hWnd, IDC_CAPTURE_DEVICE, CB_GETCOUNT, 0, 0), 1);
    char device[256] = {};
    SendDlgItemMessage(dlg->m_hWnd, IDC_CAPTURE_DEVICE, CB_GETLBTEXT,
                       SendDlgItemMessage(dlg->m_hWnd, IDC_CAPTURE_DEVICE, CB_GETCURSEL, 0, 0), LPARAM(device));
    EXPECT_EQ(std::string(device).rfind("Virtual DV deck (tape.avi", 0), 0u) << device;
    ASSERT_TRUE(Enabled(IDC_CAPTURE_START));
    ASSERT_TRUE(WaitFor([&] { return Field(IDC_CAPTURE_MODE) == "VCR"; }));
    EXPECT_TRUE(WaitFor([&] { return Field(IDC_CAPTURE_SIGNAL) == "PAL"; }));
    EXPECT_TRUE(Enabled(IDC_CAPTURE_PLAY));
    EXPECT_TRUE(std::regex_match(Field(IDC_CAPTURE_DISK_FREE), std::regex(R"([0-9,.]+ MB \([0-9.]+ hours\))")))
        << Field(IDC_CAPTURE_DISK_FREE);

    Click(IDC_CAPTURE_PLAY);
    ASSERT_TRUE(WaitFor([&] { return DeviceMode() == ED_MODE_PLAY; }));
    ASSERT_TRUE(WaitFor([&] { return !Field(IDC_CAPTURE_TIMECODE).empty() && !Field(IDC_CAPTURE_DATETIME).empty(); }));
    EXPECT_TRUE(std::regex_match(Field(IDC_CAPTURE_TIMECODE), std::regex(R"(10:00:[0-9]{2}:[0-9]{2})")))
        << Field(IDC_CAPTURE_TIMECODE);
    EXPECT_TRUE(std::regex_match(Field(IDC_CAPTURE_DATETIME), std::regex(R"(20[0-9]{2}-[0-9]{2}-[0-9]{2}  [0-9:]{8})")))
        << Field(IDC_CAPTURE_DATETIME);

    // Without a path, no capture.
    KobuClearRecordedMessageBoxes();
    Click(IDC_CAPTURE_START);
    ASSERT_EQ(KobuRecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], "Error!: A Capture file pathname is required");
    EXPECT_FALSE(dlg->IsCapturing());

    dlg->SetCapturePath((dir / "out" / "tape.avi").string());
    Click(IDC_CAPTURE_START);
    ASSERT_TRUE(dlg->IsCapturing()) << BoxTexts().size();
    EXPECT_EQ(Field(IDC_CAPTURE_START), "Stop Capture");
    for (int id : {IDC_CAPTURE_OPTIONS, IDC_CAPTURE_BROWSE, IDC_CAPTURE_CLOSE, IDC_CAPTURE_USE_SPLITTER})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(IDC_CAPTURE_SPLIT_NOW));
    // The field counts whole seconds of the 8-second tape; a busy machine may show a second only
    // after the next has come.
    ASSERT_TRUE(WaitFor([&] {
        const std::string shown = Field(IDC_CAPTURE_DURATION);
        return shown.size() == 8 && shown.rfind("00:00:0", 0) == 0 && shown[7] >= '1' && shown[7] <= '8';
    })) << Field(IDC_CAPTURE_DURATION);
    EXPECT_FALSE(Field(IDC_CAPTURE_FILE_PATH).empty());
    EXPECT_FALSE(Field(IDC_CAPTURE_LOG_FILE).empty());
    const QImage shot = Shot("capture-window-deck-capturing.png");

    // The preview shows the tape's picture (ffmpeg's test pattern), not a black area.
    CRect preview;
    GetWindowRect(GetDlgItem(dlg->m_hWnd, IDC_CAPTURE_PREVIEW), &preview);
    dlg->ScreenToClient(&preview);
    CRect client;
    dlg->GetClientRect(&client);
    CRect window;
    dlg->GetWindowRect(&window);
    const int dx = (shot.width() - client.Width()) / 2, dy = shot.height() - client.Height() - dx;
    int bright = 0;
    for (int y = preview.top + 4; y < preview.bottom - 4; y += 4)
        for (int x = preview.left + 4; x < preview.right - 4; x += 4)
            bright += qGray(shot.pixel(x + dx, y + dy)) > 60;
    EXPECT_GT(bright, 100) << "the preview is black";

    // Closing while capturing keeps the window.
    KobuClearRecordedMessageBoxes();
    dlg->SendMessage(WM_CLOSE);
    ASSERT_EQ(KobuRecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(KobuRecordedMessageBoxes()[0].caption, "Capture is in progress");
    EXPECT_TRUE(IsWindow(dlg->m_hWnd));

    Click(IDC_CAPTURE_SPLIT_NOW);
    ASSERT_TRUE(WaitFor([&] { return Field(IDC_CAPTURE_FILE_NUMBER) == "2"; }));
    Click(IDC_CAPTURE_START);
    ASSERT_TRUE(WaitFor([&] { return !dlg->IsCapturing() && Field(IDC_CAPTURE_START) == "Capture"; }));
    EXPECT_TRUE(Enabled(IDC_CAPTURE_CLOSE));
    EXPECT_TRUE(WaitFor([&] { return CapturedFiles(dir / "out").size() == 2; }));
    const auto files = CapturedFiles(dir / "out");
    ASSERT_EQ(files.size(), 2u);
    for (const auto& file : files)
        EXPECT_GT(ProbedFrames(file), 0) << file;
    // The deck paused when the capture stopped.
    EXPECT_TRUE(WaitFor([&] { return DeviceMode() == ED_MODE_FREEZE; }));
}

TEST_F(CaptureWindowUi, TheKeysDriveTheDeck)
{
    const fs::path tape = SceneFile(dir, {At(200, 10, 0)});
    Plug(tape);
    Open();
    ASSERT_TRUE(WaitFor([&] { return Field(IDC_CAPTURE_MODE) == "VCR" && Enabled(IDC_CAPTURE_PLAY); }));
    Key(VK_SPACE);
    ASSERT_TRUE(WaitFor([&] { return DeviceMode() == ED_MODE_PLAY; }));
    Key(VK_SPACE);
    ASSERT_TRUE(WaitFor([&] { return DeviceMode() == ED_MODE_FREEZE; }));
    Key('F');
    ASSERT_TRUE(WaitFor([&] { return DeviceMode() == ED_MODE_FF || DeviceMode() == ED_MODE_STOP; }));
    Key(VK_OEM_PERIOD);
    ASSERT_TRUE(WaitFor([&] { return DeviceMode() == ED_MODE_STOP; }));
    // Rewinding reaches the start of the tape, where the deck stops. Waiting for that leaves the
    // whole tape for the play below: from near the end it would stop again within a few frames,
    // too soon for a loaded machine to see it playing.
    Key('R');
    ASSERT_TRUE(WaitFor([&] { return DeviceMode() == ED_MODE_REW || DeviceMode() == ED_MODE_STOP; }));
    ASSERT_TRUE(WaitFor([&] { return DeviceMode() == ED_MODE_STOP; }));
    Key('S');
    ASSERT_TRUE(WaitFor([&] { return DeviceMode() == ED_MODE_STOP; }));
    // The buttons do the same.
    Click(IDC_CAPTURE_PLAY);
    ASSERT_TRUE(WaitFor([&] { return DeviceMode() == ED_MODE_PLAY; }));
    Click(IDC_CAPTURE_TRANSPORT_PAUSE);
    ASSERT_TRUE(WaitFor([&] { return DeviceMode() == ED_MODE_FREEZE; }));
    Click(IDC_CAPTURE_FWD_FRAME);
    ASSERT_TRUE(WaitFor([&] { return DeviceMode() == ED_MODE_STEP_FWD; }));
    Click(IDC_CAPTURE_STOP);
    ASSERT_TRUE(WaitFor([&] { return DeviceMode() == ED_MODE_STOP; }));
    Click(IDC_CAPTURE_REWIND);
    ASSERT_TRUE(WaitFor([&] { return DeviceMode() == ED_MODE_REW || DeviceMode() == ED_MODE_STOP; }));
    Shot("capture-window-deck-keys.png");
}

TEST_F(CaptureWindowUi, DroppedFramesAreCountedAndAFullDiskIsRefused)
{
    const fs::path tape = SceneFile(dir, {At(100, 10, 0)});
    Plug(tape, "drop@40+3");
    Open();
    ASSERT_TRUE(WaitFor([&] { return Field(IDC_CAPTURE_MODE) == "VCR"; }));
    dlg->SetCapturePath((dir / "out" / "tape.avi").string());

    dlg->freeMegabytes = 19;
    KobuClearRecordedMessageBoxes();
    Click(IDC_CAPTURE_START);
    ASSERT_EQ(KobuRecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], "Error!: Insufficient disk space available");
    EXPECT_FALSE(dlg->IsCapturing());

    dlg->freeMegabytes = 500000;
    // The graph hears of the deck's play through the deck's notice. When a loaded machine delivers
    // that after the first frames, the capture lets two seconds of them settle the deck unused and
    // the loss among them goes uncounted: such a run proves nothing, so once the deck has stopped
    // at the tape's end the capture is made again (Capture plays the tape from its start).
    for (int attempt = 1;; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        Click(IDC_CAPTURE_START);
        ASSERT_TRUE(dlg->IsCapturing());
        ASSERT_TRUE(WaitFor([&] { return Field(IDC_CAPTURE_DROPPED) == "3" || DeviceMode() == ED_MODE_STOP; }));
        const std::string dropped = Field(IDC_CAPTURE_DROPPED);
        if (dlg->IsCapturing())
            Click(IDC_CAPTURE_START);
        ASSERT_TRUE(WaitFor([&] { return !dlg->IsCapturing(); }));
        if (dropped == "3" || attempt == 5) {
            EXPECT_EQ(dropped, "3");
            break;
        }
    }
}

TEST_F(CaptureWindowUi, UnpluggingTheCameraShowsTheRemovalBox)
{
    const fs::path tape = SceneFile(dir, {At(100, 10, 0)});
    Plug(tape, "camera,unplug@30");
    Open();
    ASSERT_TRUE(WaitFor([&] { return Field(IDC_CAPTURE_MODE) == "Camera"; }));
    EXPECT_EQ(Field(IDC_CAPTURE_SIGNAL), "No tape");
    EXPECT_FALSE(Enabled(IDC_CAPTURE_PLAY)) << "a camera has no transport";
    dlg->SetCapturePath((dir / "out" / "cam.avi").string());
    KobuClearRecordedMessageBoxes();
    Click(IDC_CAPTURE_START);
    ASSERT_TRUE(dlg->IsCapturing());
    ASSERT_TRUE(WaitFor([&] { return !KobuRecordedMessageBoxes().empty(); }));
    EXPECT_EQ(BoxTexts()[0], "Device removed or unplugged: Currently used Capture device has been removed.");
    EXPECT_FALSE(dlg->IsCapturing());
    EXPECT_FALSE(Enabled(IDC_CAPTURE_START));
    EXPECT_TRUE(Enabled(IDC_CAPTURE_CLOSE));
    // The file captured before the camera went stays.
    const auto files = CapturedFiles(dir / "out");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_GT(ProbedFrames(files[0]), 0);
}

TEST_F(CaptureWindowUi, TheNoFramesWatchdogStopsTheCaptureAndTheDeck)
{
    const fs::path tape = SceneFile(dir, {At(200, 10, 0)});
    // Late enough that frames are written even when the deck's first frames settle its play.
    Plug(tape, "stall@150");
    options.CapSTrig = 2;
    options.CapSNF = 2;
    Open();
    ASSERT_TRUE(WaitFor([&] { return Field(IDC_CAPTURE_MODE) == "VCR"; }));
    dlg->SetCapturePath((dir / "out" / "tape.avi").string());
    Click(IDC_CAPTURE_START);
    ASSERT_TRUE(dlg->IsCapturing());
    // The deck was told to play; after the stall two unchanged ticks stop the capture and the deck.
    ASSERT_TRUE(WaitFor([&] { return !dlg->IsCapturing(); }));
    EXPECT_TRUE(WaitFor([&] { return DeviceMode() == ED_MODE_STOP; }));
    EXPECT_EQ(Field(IDC_CAPTURE_START), "Capture");
    const auto files = CapturedFiles(dir / "out");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_GT(ProbedFrames(files[0]), 0);
    EXPECT_LE(ProbedFrames(files[0]), 150);
}

TEST_F(CaptureWindowUi, ACameraSwitchedToRecordStartsAndPausesTheCaptureWhenSlaved)
{
    const fs::path tape = SceneFile(dir, {At(100, 10, 0)});
    Plug(tape, "camera,record@10,recpause@60");
    options.CapSlaveCam = true;
    Open((dir / "out" / "cam.avi").string());
    EXPECT_EQ(IsDlgButtonChecked(dlg->m_hWnd, IDC_CAPTURE_SLAVE), BST_CHECKED);
    ASSERT_TRUE(WaitFor([&] { return dlg->IsCapturing(); }));
    ASSERT_TRUE(WaitFor([&] { return dlg->IsPaused(); }));
    EXPECT_EQ(Field(IDC_CAPTURE_PAUSE), "Resume");
    Click(IDC_CAPTURE_START);
    ASSERT_TRUE(WaitFor([&] { return !dlg->IsCapturing(); }));
    const auto files = CapturedFiles(dir / "out");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_GT(ProbedFrames(files[0]), 0);
}

TEST_F(CaptureWindowUi, BrowseTakesThePathAndReelFromTheFileDialogAndACancelKeepsThem)
{
    const std::string first = (dir / "out" / "first.avi").string();
    Open(first);
    dlg->SetReelName("Tape 7");
    KobuQueueFileDialogAnswer({});
    Click(IDC_CAPTURE_BROWSE);
    EXPECT_EQ(Text(dlg->m_hWnd, IDC_CAPTURE_PATH), first);
    KobuQueueFileDialogAnswer({(dir / "out" / "wedding").string()});
    Click(IDC_CAPTURE_BROWSE);
    EXPECT_EQ(Text(dlg->m_hWnd, IDC_CAPTURE_PATH), (dir / "out" / "wedding.avi").string());
    EXPECT_EQ(Text(dlg->m_hWnd, IDC_CAPTURE_REEL), "Tape 7");
    const auto dialogs = KobuRecordedFileDialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].title, "Set capture file name");
}

// A path typed into "Capture path" (clicked into, typed, Capture clicked) is the one the capture
// writes to; the deck's letter keys do not take the letters typed. A folder that is not there is
// told with the reason, and nothing is captured.
TEST_F(CaptureWindowUi, APathTypedIntoTheFieldIsTheOneCapturedTo)
{
    const fs::path tape = SceneFile(dir, {At(100, 10, 0)});
    Plug(tape);
    Open((dir / "out" / "browsed.avi").string());
    ASSERT_TRUE(WaitFor([&] { return Field(IDC_CAPTURE_MODE) == "VCR" && Enabled(IDC_CAPTURE_START); }));
    const HWND edit = GetDlgItem(dlg->m_hWnd, IDC_CAPTURE_PATH);
    // Each key is taken before the next comes, as a person types.
    const auto typeInto = [&](const std::string& text) {
        KobuTestClick(edit);
        QWidget* field = KobuWidgetOf(edit);
        const auto key = [field](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(field, k, modifiers);
            KobuUiPump();
        };
        key(Qt::Key_End);
        key(Qt::Key_Home, Qt::ShiftModifier);
        key(Qt::Key_Delete);
        for (char c : text) {
            QTest::keyClick(field, c);
            KobuUiPump();
        }
    };

    const fs::path missing = dir / "no such folder" / "tape.avi";
    typeInto(missing.string());
    EXPECT_EQ(Text(dlg->m_hWnd, IDC_CAPTURE_PATH), missing.string());
    KobuClearRecordedMessageBoxes();
    KobuTestClick(GetDlgItem(dlg->m_hWnd, IDC_CAPTURE_START));
    ASSERT_EQ(KobuRecordedMessageBoxes().size(), 1u) << "a capture that cannot start is not told";
    EXPECT_EQ(BoxTexts()[0], "Error!: Failed to create log file\n\n" + missing.string() + "\n\n" + std::strerror(ENOENT));
    EXPECT_FALSE(dlg->IsCapturing());
    EXPECT_FALSE(fs::exists(missing.parent_path()));

    const fs::path typed = dir / "out" / "Surf Reel.avi";
    ASSERT_TRUE(WaitFor([&] { return DeviceMode() >= 0; }));
    const long mode = DeviceMode();
    typeInto(typed.string());
    EXPECT_EQ(Text(dlg->m_hWnd, IDC_CAPTURE_PATH), typed.string());
    WaitFor([] { return false; }, 1);   // a second for a command the letters might have sent the deck
    EXPECT_EQ(DeviceMode(), mode) << "the letters typed moved the deck";
    Shot("capture-window-typed-path.png");
    KobuTestClick(GetDlgItem(dlg->m_hWnd, IDC_CAPTURE_START));
    ASSERT_TRUE(dlg->IsCapturing()) << (BoxTexts().empty() ? "" : BoxTexts()[0]);
    EXPECT_FALSE(Enabled(IDC_CAPTURE_PATH)) << "the path can change while a capture runs";
    ASSERT_TRUE(WaitFor([&] { return !Field(IDC_CAPTURE_FILE_PATH).empty(); }));
    ASSERT_TRUE(WaitFor([&] { return Field(IDC_CAPTURE_DURATION) >= "00:00:01"; }));
    Shot("capture-window-typed-path-capturing.png");
    KobuTestClick(GetDlgItem(dlg->m_hWnd, IDC_CAPTURE_START));
    ASSERT_TRUE(WaitFor([&] { return !dlg->IsCapturing(); }));
    EXPECT_TRUE(Enabled(IDC_CAPTURE_PATH));
    ASSERT_TRUE(WaitFor([&] { return !CapturedFiles(dir / "out").empty(); }));
    const auto files = CapturedFiles(dir / "out");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("Surf Reel", 0), 0u) << files[0];
    EXPECT_GT(ProbedFrames(files[0]), 0);
    EXPECT_FALSE(fs::exists(dir / "out" / "browsed.log"));
}

// OK on the Options sheet stores the pages' values, shows them in the window's check boxes and
// has the main window save them; Cancel changes nothing.
TEST_F(CaptureWindowUi, TheOptionsSheetStoresWhatItsPagesSayOnlyOnOk)
{
    Open((dir / "out" / "cap.avi").string());
    ASSERT_EQ(IsDlgButtonChecked(dlg->m_hWnd, IDC_CAPTURE_USE_SPLITTER), BST_CHECKED);
    const auto change = [](HWND sheet, int button) {
        KobuUiPump();
        KobuTestClick(KobuFindChildById(sheet, kPageAviType1));
        KobuTestClick(KobuFindChildById(sheet, kPageUseSplitter));
        KobuTestClick(GetDlgItem(sheet, button));
    };
    KobuOnNextModal([&](HWND sheet) { change(sheet, IDCANCEL); });
    Click(IDC_CAPTURE_OPTIONS);
    EXPECT_EQ(options.CapAvi, 2);
    EXPECT_TRUE(options.CapSplit);
    EXPECT_EQ(host.saves, 0);
    EXPECT_EQ(IsDlgButtonChecked(dlg->m_hWnd, IDC_CAPTURE_USE_SPLITTER), BST_CHECKED);

    KobuOnNextModal([&](HWND sheet) { change(sheet, IDOK); });
    Click(IDC_CAPTURE_OPTIONS);
    EXPECT_EQ(options.CapAvi, 1);
    EXPECT_FALSE(options.CapSplit);
    EXPECT_EQ(host.saves, 1);
    EXPECT_EQ(IsDlgButtonChecked(dlg->m_hWnd, IDC_CAPTURE_USE_SPLITTER), BST_UNCHECKED);
}

// The volume slider and the mute button hand their values to the main window; without a volume
// range from it both stay still.
TEST_F(CaptureWindowUi, TheVolumeAndMuteGoToTheMainWindow)
{
    Open((dir / "out" / "cap.avi").string());
    CSliderCtrl& slider = dlg->m_sldVolume;
    EXPECT_EQ(slider.GetPos(), 30000);
    slider.SetPos(12000);
    dlg->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 12000), LPARAM(slider.m_hWnd));
    EXPECT_EQ(host.volumes, std::vector<int>{12000});
    Click(IDC_CAPTURE_MUTE);
    Click(IDC_CAPTURE_MUTE);
    EXPECT_EQ(host.mutes, (std::vector<int>{1, 0}));
    dlg->SendMessage(WM_CLOSE);
    KobuUiPump();

    host = FakeCaptureHost();
    dlg = new TestCaptureDialog(&host);
    dlg->m_pOptions = &options;
    dlg->SetVolumeRange(0, 0, 0);
    ASSERT_TRUE(dlg->Create(CCaptureDialog::kDialogId, nullptr));
    KobuUiPump();
    EXPECT_FALSE(Enabled(IDC_CAPTURE_VOLUME));
    Click(IDC_CAPTURE_MUTE);
    EXPECT_TRUE(host.mutes.empty());
}

// The window comes back where it was closed, its height kept, pulled onto the screen; a stored
// place it could not be seen at, or a height below its own, is not taken.
TEST_F(CaptureWindowUi, TheStoredPlacementComesBackOnTheScreen)
{
    Open();
    const CSize size = dlg->InitialSize();
    dlg->SendMessage(WM_CLOSE);
    KobuUiPump();
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_GT(screenWidth, size.cx + 60);
    ASSERT_GT(screenHeight, size.cy + 60);
    struct Case {
        const char* name;
        int x, y, height;
        bool taken;
        int wantX, wantY, wantHeight;
    };
    const Case cases[] = {
        {"as stored", 30, 40, size.cy + 20, true, 30, 40, size.cy + 20},
        {"off the left and top", -50, -30, size.cy, true, 0, 0, size.cy},
        {"past the right edge", screenWidth - 40, 10, size.cy, true, screenWidth - size.cx, 10, size.cy},
        {"taller than the screen", 10, 10, screenHeight + 100, true, 10, 0, screenHeight},
        {"beyond the right", screenWidth - 10, 10, size.cy, false, 0, 0, 0},
        {"lower than its own height", 10, 10, size.cy - 1, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->WriteProfileInt("Options", "RCWx", c.x);
        app->WriteProfileInt("Options", "RCWy", c.y);
        app->WriteProfileInt("Options", "RCWh", c.height);
        host = FakeCaptureHost();
        Open();
        CRect r;
        dlg->GetWindowRect(&r);
        if (c.taken) {
            // A window put at the screen's edge may be nudged in by its frame.
            EXPECT_NEAR(r.left, c.wantX, 2);
            EXPECT_NEAR(r.top, c.wantY, 2);
            EXPECT_EQ(r.Height(), c.wantHeight);
        } else {
            EXPECT_EQ(r.Height(), size.cy);
        }
        EXPECT_EQ(r.Width(), size.cx);
        dlg->SendMessage(WM_CLOSE);
        KobuUiPump();
        // Closing stores where it was.
        EXPECT_EQ(app->GetProfileInt("Options", "RCWx", -9), r.left);
        EXPECT_EQ(app->GetProfileInt("Options", "RCWy", -9), r.top);
        EXPECT_EQ(app->GetProfileInt("Options", "RCWh", -9), r.Height());
    }
}

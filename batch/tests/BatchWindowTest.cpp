// The batch window: its list, operation and folder, START's refusals and confirmations.

#include "BatchWindowFixture.h"

#include "batch/BatchOperations.h"
#include "core/base/BurnInOutputType.h"
#include "fixtures/AvchdClipWriter.h"
#include "fixtures/HdvClipWriter.h"
#include "fixtures/PsWriter.h"

#include <set>

using namespace batchtest;

// Adds nothing to the fixture; it gives the tests here a suite name of their own.
class BatchWindowUi : public BatchWindowFixture {};

TEST_F(BatchWindowUi, OpensWithTheOperationsAndKeepsTheChoice)
{
    // Both values have to be in the profile before Open, since the window picks them up while it
    // opens. The folder must exist, which SetUp has seen to; a missing one is dropped, as the
    // second half of the test shows.
    app->WriteProfileString("Options", "BatchOp", "Extract Audio");
    app->WriteProfileString("Options", "BatchFolder", out.string().c_str());
    Open();
    ASSERT_EQ(dlg->m_cboOperation.GetCount(), kBatchOperationCount);
    // Walks the combo box and the operation table side by side, so the order counts as well as the
    // texts. The item data must hold the operation's code, not its row.
    for (int i = 0; i < kBatchOperationCount; ++i) {
        CString text;
        dlg->m_cboOperation.GetLBText(i, text);
        EXPECT_STREQ(text.GetString(), kBatchOperationList[i].text);
        EXPECT_EQ(static_cast<int32_t>(dlg->m_cboOperation.GetItemData(i)), kBatchOperationList[i].code);
    }
    CString selected;
    dlg->m_cboOperation.GetLBText(dlg->m_cboOperation.GetCurSel(), selected);
    EXPECT_STREQ(selected.GetString(), "Extract Audio");
    EXPECT_EQ(ItemText(dlg->m_hWnd, IDC_BATCH_FOLDER), out.string());
    EXPECT_FALSE(dlg->m_btnAbort.IsWindowEnabled());

    SelectOperation("Split DV AVI File");
    // Closing is what stores the choice: the combo box was changed after opening, and the profile
    // is read back once the window has gone.
    dlg->SendMessage(WM_CLOSE);
    KobuUiPump();
    EXPECT_TRUE(host.closed);
    EXPECT_STREQ(app->GetProfileString("Options", "BatchOp", "").GetString(), "Split DV AVI File");

    // A text not in the list, and a folder that is gone, leave the first item and no folder.
    host.closed = false;
    app->WriteProfileString("Options", "BatchOp", "Make Coffee");
    // This folder is named but not created, so the stored path leads nowhere.
    app->WriteProfileString("Options", "BatchFolder", (dir / "gone").string().c_str());
    Open();
    EXPECT_EQ(dlg->m_cboOperation.GetCurSel(), 0);
    EXPECT_EQ(ItemText(dlg->m_hWnd, IDC_BATCH_FOLDER), "");
    // Enter and Esc leave it open; Help opens the page.
    dlg->SendMessage(WM_COMMAND, IDOK);
    // IDCANCEL is what Esc sends to a dialog. The window must still exist afterwards, unlike after
    // the WM_CLOSE above.
    dlg->SendMessage(WM_COMMAND, IDCANCEL);
    EXPECT_TRUE(IsWindow(dlg->m_hWnd));
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BATCH_HELP, BN_CLICKED));
    EXPECT_EQ(dlg->helpShown, 1);
}

TEST_F(BatchWindowUi, TakesRecognisedFilesOnceByDropAndByAdd)
{
    Open();
    const fs::path type1 = Dv("one.avi", fixtures::DvContainer::Avi1);
    const fs::path type2 = Dv("two.avi", fixtures::DvContainer::Avi2);
    const fs::path raw = Dv("three.dv", fixtures::DvContainer::Raw);
    const fs::path text = dir / "notes.txt";
    std::ofstream(text) << "not a recording";
    const fs::path folder = dir / "folder";
    // An empty folder serves as an unrecognised item in the drops below, next to the text file
    // used for Add.
    fs::create_directories(folder);

    // Three items are dropped and two are listed, so the folder is the one failure that the
    // message box counts.
    Drop({folder.string(), type1.string(), type2.string()});
    ASSERT_EQ(dlg->m_lstFiles.GetItemCount(), 2);
    EXPECT_STREQ(dlg->m_lstFiles.GetItemText(0, 1).GetString(), "DV AVI 1");
    EXPECT_STREQ(dlg->m_lstFiles.GetItemText(1, 1).GetString(), "DV AVI 2");
    EXPECT_TRUE(dlg->m_lstFiles.GetCheck(0));
    const std::string size = dlg->m_lstFiles.GetItemText(0, 2).GetString();
    // Looks at the last four characters, the space and the unit, so the test does not depend on
    // the exact file size. substr would throw on a text shorter than that.
    EXPECT_EQ(size.substr(size.size() - 4), " KiB");
    auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 tests for a beginning: it returns 0 on a match there and npos
    // otherwise. The rest of the message stays free to vary. Note the small "file" here against "1
    // File" for the Add button below.
    EXPECT_EQ(boxes[0].text.rfind("1 file was not added as it was not a recognised DV AVI", 0), 0u);
    EXPECT_NE(boxes[0].text.find("only camera-original files are supported by KOBU Pro."), std::string::npos);
    EXPECT_EQ(boxes[0].helpId, 1002u);
    EXPECT_EQ(boxes[0].caption, "Error!");

    // The same files again: nothing added, nothing said.
    KobuClearRecordedMessageBoxes();
    Drop({type1.string(), type2.string()});
    EXPECT_EQ(dlg->m_lstFiles.GetItemCount(), 2);
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty());

    // With nothing else in the drop, the message carries no count: "File was not added" instead of
    // "1 file was not added". The box records were cleared before the silent drop above, so this
    // is the first one since.
    Drop({folder.string()});
    ASSERT_EQ(KobuRecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(KobuRecordedMessageBoxes()[0].text.rfind("File was not added as it was not a recognised DV AVI, Raw DV, "
                                                       "HDV M2T, AVCHD MTS/M2TS, MPEG-2 PS, MP4 or MOV type.\r\n\r\n",
                                                       0),
              0u);

    // Add: one listed, one text file, one new: one row more and the capitalised one-failure text.
    KobuClearRecordedMessageBoxes();
    // The answer must be queued before the command, because the file dialog opens and returns
    // inside the handler. Of its three paths only raw is new and recognised, so the list grows
    // from 2 rows to 3.
    KobuQueueFileDialogAnswer({type1.string(), text.string(), raw.string()});
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BATCH_ADD, BN_CLICKED));
    KobuUiPump();
    EXPECT_EQ(dlg->m_lstFiles.GetItemCount(), 3);
    ASSERT_EQ(KobuRecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(KobuRecordedMessageBoxes()[0].text.rfind("1 File was not added", 0), 0u);
    const auto dialogs = KobuRecordedFileDialogs();
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.back().title,
              "Batch processing: Select DV AVI, Raw DV, HDV M2T, AVCHD M2TS/MTS, MPEG-2 PS, MP4 or MOV file");
    EXPECT_TRUE(dialogs.back().multiple);

    // Un-check All, Check All, Remove of the selected rows, Delete in the list.
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BATCH_UNCHECK_ALL, BN_CLICKED));
    // Row 2 is the last of the three, so a command that stopped short of the end would show here.
    EXPECT_FALSE(dlg->m_lstFiles.GetCheck(2));
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BATCH_CHECK_ALL, BN_CLICKED));
    EXPECT_TRUE(dlg->m_lstFiles.GetCheck(2));
    // Selects the first and last rows and leaves the middle one. Removing row 0 moves the others
    // up, so a removal that kept using the old index 2 would miss its row; two.avi must be the one
    // left.
    dlg->m_lstFiles.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    dlg->m_lstFiles.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BATCH_REMOVE, BN_CLICKED));
    ASSERT_EQ(dlg->m_lstFiles.GetItemCount(), 1);
    EXPECT_EQ(std::string(dlg->m_lstFiles.GetItemText(0, 0).GetString()), type2.string());
    EXPECT_TRUE(KobuSaveWindowScreenshot(dlg->m_hWnd, KobuScreenshotPath("batch-window-idle.png")));
}

TEST_F(BatchWindowUi, StartRefusesWithoutFilesTicksOrFolder)
{
    Open();
    // Nothing has been dropped yet, so the empty list is refused before operation or folder
    // matter.
    Start();
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0].rfind("File list is empty.\r\n\r\nUse the Add button", 0), 0u);

    Drop({Dv("one.avi", fixtures::DvContainer::Avi1).string()});
    // A dropped file starts out ticked, so the tick has to be taken off to reach this refusal. It
    // is put back afterwards for the folder cases, which need a ticked file.
    dlg->m_lstFiles.SetCheck(0, FALSE);
    KobuClearRecordedMessageBoxes();
    Start();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"No files marked with a check"});
    dlg->m_lstFiles.SetCheck(0, TRUE);

    // This path exists but is a file, which separates "is not a folder" from "does not exist" in
    // the cases below.
    const fs::path aFile = dir / "plain.txt";
    std::ofstream(aFile) << "x";
    // Each text is the beginning of the expected message. An empty folder stands for no folder
    // given, and the operation decides whether the message then goes on about changes to the
    // input.
    const struct {
        const char* op;
        fs::path folder;
        std::string text;
    } cases[] = {
        {"Convert DV file to DV AVI Type 1", {}, "No output folder specified"},
        {"Append Start Date/Time to file name", {}, "No output folder specified\r\n\r\nThis operation makes changes"},
        {"Extract Audio", dir / "missing", "Output folder does not exist"},
        {"Extract Audio", aFile, "Output folder is not a folder"},
    };
    for (const auto& c : cases) {
        KobuClearRecordedMessageBoxes();
        SelectOperation(c.op);
        SetFolder(c.folder);
        Start();
        ASSERT_EQ(BoxTexts().size(), 1u) << c.op;
        EXPECT_EQ(BoxTexts()[0].rfind(c.text, 0), 0u) << BoxTexts()[0];
        // The second case's message begins with these same words, so a beginning alone could not
        // tell the two apart. Here the whole message has to match.
        if (c.text == "No output folder specified") {
            EXPECT_EQ(BoxTexts()[0], c.text);
        }
        EXPECT_TRUE(dlg->m_btnStart.IsWindowEnabled());
        EXPECT_FALSE(dlg->IsRunning());
    }

    // Tools > Options open: nothing starts, every control comes back.
    KobuClearRecordedMessageBoxes();
    SelectOperation("Extract Audio");
    // List, tick, operation and folder are all in order now, which leaves the open options window
    // as the one reason to refuse.
    SetFolder(out);
    host.optionsOpen = true;
    Start();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Batch processing can not proceed while the Tools > Options window "
                                                   "is open.\r\n\r\nPlease close the Tools > Options window."});
    EXPECT_FALSE(dlg->IsRunning());
    EXPECT_TRUE(dlg->m_btnStart.IsWindowEnabled());
    EXPECT_TRUE(dlg->m_btnAdd.IsWindowEnabled());
    // The list is locked through a flag of its own rather than by disabling it, so it is checked
    // apart from the buttons.
    EXPECT_TRUE(dlg->m_lstFiles.m_bEditable);
    EXPECT_FALSE(dlg->m_btnAbort.IsWindowEnabled());
}

TEST_F(BatchWindowUi, ConfirmsEachOperationsSettings)
{
    Open();
    Drop({Dv("one.avi", fixtures::DvContainer::Avi1).string()});
    SetFolder(out);
    // Every sheet in the first loop is cancelled, so each START ends at its sheet and the next
    // case begins from an idle window.
    host.sheetAnswer = false;
    // The two burn-in operations open the same sheet; the timeStamp flag handed over in the
    // context is what tells them apart.
    const struct {
        const char* op;
        std::optional<OptionsOpener> sheet;
        bool timeStamp;
    } sheets[] = {
        {"Burn-in Time Stamp", OptionsOpener::BatchBurnIn, true},
        {"Burn-in Metadata", OptionsOpener::BatchBurnIn, false},
        {"Modify DV Metadata", OptionsOpener::BatchModifyDv, false},
        {"Split DV AVI File", OptionsOpener::BatchSplit, false},
        {"Export Metadata", OptionsOpener::BatchExportMetadata, false},
        {"Export Subtitles", OptionsOpener::BatchExportSubtitles, false},
    };
    for (const auto& c : sheets) {
        // Clearing both vectors makes index 0 the call of this pass. Exactly one sheet may open
        // for each START.
        host.sheets.clear();
        host.timeStamp.clear();
        SelectOperation(c.op);
        Start();
        ASSERT_EQ(host.sheets.size(), 1u) << c.op;
        EXPECT_EQ(host.sheets[0], *c.sheet) << c.op;
        EXPECT_EQ(host.timeStamp[0], c.timeStamp) << c.op;
        EXPECT_FALSE(dlg->IsRunning()) << "a cancelled sheet starts nothing";
        EXPECT_TRUE(dlg->m_btnStart.IsWindowEnabled());
    }

    // Modify DV Metadata with nothing switched on.
    host.sheetAnswer = true;
    KobuClearRecordedMessageBoxes();
    SelectOperation("Modify DV Metadata");
    Start();
    ASSERT_EQ(KobuRecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(KobuRecordedMessageBoxes()[0].helpId, 1003u);
    EXPECT_EQ(KobuRecordedMessageBoxes()[0].text, "No Metadata items are currently selected for modification.\r\n\r\n"
                                                  "Check the settings in  Tools > Options > Modify");
    EXPECT_FALSE(dlg->IsRunning());

    // The operations on the input files ask first; No (the default) starts nothing.
    const struct {
        const char* op;
        const char* what;
    } boxes[] = {
        {"Append Start Date/Time to file name", "change the file name of the INPUT files."},
        {"Set \"Date Created\" to Start Date/Time", "change the Date Created property of the INPUT files."},
        {"Set \"Date Modified\" to Start Date/Time", "change the Date Modified property of the INPUT files."},
        {"Fix Premiere Start Timecode in DV AVI", "make direct changes to the INPUT files."},
    };
    for (const auto& c : boxes) {
        KobuClearRecordedMessageBoxes();
        SelectOperation(c.op);
        Start();
        const auto recorded = KobuRecordedMessageBoxes();
        ASSERT_EQ(recorded.size(), 1u) << c.op;
        EXPECT_EQ(recorded[0].text, std::string("WARNING: This operation will ") + c.what +
                                        "\r\n\r\nAre you SURE you want the operation to proceed?");
        EXPECT_EQ(recorded[0].caption, "Warning");
        // The second button has to be the default, so that pressing Enter without reading does not
        // agree to changes in the input files.
        EXPECT_EQ(recorded[0].style & MB_DEFBUTTON2, static_cast<UINT>(MB_DEFBUTTON2));
        EXPECT_FALSE(dlg->IsRunning());
    }

    // Adjusted recording times are confirmed for the exports.
    host.options.MsTAdj = true;
    host.options.MsTAdjHo = 1;
    KobuClearRecordedMessageBoxes();
    SelectOperation("Export Subtitles");
    Start();
    ASSERT_EQ(KobuRecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(KobuRecordedMessageBoxes()[0].caption, "Recording Date and Time is adjusted");
    // The words are joined by a no-break space, so searching for them with an ordinary space would
    // find nothing.
    EXPECT_NE(KobuRecordedMessageBoxes()[0].text.find("Tools>Options>Metadata\u00A0Sources"), std::string::npos);
    EXPECT_FALSE(dlg->IsRunning());

    // Fix Aspect Ratio asks with its dialog.
    bool asked = false;
    // The hook goes in before Start, because the dialog is modal and Start does not return until
    // it closes. Pressing Cancel from inside the hook is what lets the test go on.
    KobuOnNextModal([&](HWND hwnd) {
        asked = true;
        KobuTestClick(GetDlgItem(hwnd, IDCANCEL));
    });
    SelectOperation("Fix Aspect Ratio of MOD/MPEG-2 PS files");
    Start();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(dlg->IsRunning());
}

namespace {

// An MPEG-2 PS card clip with AC-3 sound and a phone's AVC/AAC MP4, as card.mpg and phone.mp4.
bool CardAndPhone(const fs::path& dir)
{
    fixtures::PsClipPlan ps;
    ps.seconds = 1;
    const auto psClip = fixtures::PsClip(ps);
    const auto phone = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f",
                                             "lavfi", "-i", "sine=duration=1", "-c:v", "libx264", "-c:a", "aac",
                                             "-shortest"},
                                            "mp4");
    // Tested before either copy, so a failure leaves no half set of clips. The callers assert on
    // the result.
    if (!psClip || !phone)
        return false;
    // copy_file throws when the target already exists, so this can run once for a given folder.
    fs::copy_file(*psClip, dir / "card.mpg");
    fs::copy_file(*phone, dir / "phone.mp4");
    return true;
}

} // namespace

// A burn-in asks for the decoders the ticked files' families need, in one order, before it starts;
// DV frames, in an AVI or a movie, need none.
TEST_F(BatchWindowUi, AsksForTheDecodersTheTickedFilesNeed)
{
    // ffmpeg makes two of the six clips, so without it the test is skipped rather than failed.
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg absent";
    // Has to be written first, since ffmpeg reads it in the next step. Copying the stream into a
    // MOV changes the container and leaves the DV frames as they are.
    Dv("one.avi", fixtures::DvContainer::Avi1);
    const auto dvMov = fixtures::FfmpegClip({"-i", (dir / "one.avi").string(), "-c", "copy", "-f", "mov"}, "mov");
    ASSERT_TRUE(dvMov);
    fs::copy_file(*dvMov, dir / "dv.mov");
    fixtures::HdvClipPlan hdv;
    hdv.camera = fixtures::DefaultHdvCameraTable(hdv.rateNum, hdv.rateDen);
    ASSERT_TRUE(fixtures::WriteHdvClip(hdv, dir / "tape.m2t"));
    fixtures::AvchdClipPlan avchd;
    avchd.mdpm = fixtures::DefaultCameraTable();
    ASSERT_TRUE(fixtures::WriteAvchdClip(avchd, dir / "clip.mts"));
    ASSERT_TRUE(CardAndPhone(dir));
    const std::vector<std::string> names = {"one.avi", "dv.mov", "tape.m2t", "clip.mts", "card.mpg", "phone.mp4"};

    Open();
    std::vector<std::string> paths;
    for (const auto& name : names)
        paths.push_back((dir / name).string());
    Drop(paths);
    // The cases below tick files by name; a clip that was not taken into the list would silently
    // drop out of its case.
    ASSERT_EQ(dlg->m_lstFiles.GetItemCount(), static_cast<int>(names.size()));
    SetFolder(out);
    SelectOperation("Burn-in Metadata");
    host.logoChosen = false;   // the run stops right after the checks
    host.options.BurnFType = 0;
    // Sets up the warning with help id 1015, which is expected exactly when a file not of DV
    // frames is ticked.
    host.options.BurnCompName = "Uncompressed";

    using Checks = std::vector<std::string>;
    // The checks are listed in the order they must be asked, and a decoder needed by several files
    // appears once: clip.mts and card.mpg both need AC-3, yet the case with all six files lists it
    // a single time. A transparent background drops the video decoders and keeps the sound ones.
    const struct {
        std::set<std::string> ticked;
        bool transparent, sound;
        Checks checks;
    } cases[] = {
        {{"one.avi", "dv.mov"}, false, true, {}},
        {{"tape.m2t"}, false, true, {"MPEG-2"}},
        {{"clip.mts"}, false, true, {"AVC", "AC-3"}},
        {{"card.mpg"}, false, true, {"MPEG-2", "AC-3"}},
        {{"phone.mp4", "dv.mov"}, false, true, {"AVC", "MPEG-4", "AAC"}},
        {{"one.avi", "dv.mov", "tape.m2t", "clip.mts", "card.mpg", "phone.mp4"},
         false,
         true,
         {"MPEG-2", "AVC", "MPEG-4", "AC-3", "AAC"}},
        {{"clip.mts", "phone.mp4"}, false, false, {"AVC", "MPEG-4"}},
        {{"card.mpg", "phone.mp4"}, true, true, {"AC-3", "AAC"}},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& name : c.ticked)
            label += name + " ";
        SCOPED_TRACE(label + (c.transparent ? "transparent " : "") + (c.sound ? "with sound" : "without sound"));
        // Sets every row, which also takes off the ticks of the previous case. Column 0 holds the
        // full path, so its file name is compared with the set.
        for (int row = 0; row < dlg->m_lstFiles.GetItemCount(); ++row) {
            const fs::path path(dlg->m_lstFiles.GetItemText(row, 0).GetString());
            dlg->m_lstFiles.SetCheck(row, c.ticked.count(path.filename().string()) ? TRUE : FALSE);
        }
        host.options.BurnTBG = c.transparent;
        host.options.BurnIA = host.options.BurnUAD = c.sound;
        host.decoderChecks.clear();
        host.nonDv.clear();
        KobuClearRecordedMessageBoxes();
        Start();
        EXPECT_FALSE(dlg->IsRunning());
        EXPECT_EQ(host.decoderChecks, c.checks);
        // Works because each case with a file not of DV frames expects at least one check. A new
        // case that ticks such a file but expects no checks would need a field of its own for
        // this.
        const bool nonDv = !c.checks.empty();
        ASSERT_EQ(host.nonDv.size(), 1u);
        EXPECT_EQ(host.nonDv[0], nonDv) << "the sheet is told of files not of DV frames";
        // Other boxes may be recorded too, so the warning is picked out by its help id instead of
        // by the number of boxes.
        bool uncompressedWarned = false;
        for (const auto& box : KobuRecordedMessageBoxes())
            uncompressedWarned |= box.helpId == 1015u;
        EXPECT_EQ(uncompressedWarned, nonDv);
    }
}

// The sound decoders a burn-in asks for follow the output type's own sound switches: the types that
// decode the sound ask for both decoders, those that encode AAC or write Cineform for the AC-3 one,
// the MPG types whenever the sound is included, the refused HEVC type for none; only the AVI type's
// compressor is warned about.
TEST_F(BatchWindowUi, AsksForTheSoundDecodersOfTheOutputTypesSwitches)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg absent";
    ASSERT_TRUE(CardAndPhone(dir));
    Open();
    // Dropped files arrive ticked, so both clips take part in each START below without further
    // setting.
    Drop({(dir / "card.mpg").string(), (dir / "phone.mp4").string()});
    ASSERT_EQ(dlg->m_lstFiles.GetItemCount(), 2);
    SetFolder(out);
    SelectOperation("Burn-in Metadata");
    host.logoChosen = false;   // the run stops right after the checks
    host.options.BurnCompName = "Uncompressed";
    host.options.BurnTBG = false;

    using Checks = std::vector<std::string>;
    // The card clip needs MPEG-2 and the phone clip AVC and MPEG-4. These are expected for each
    // output type, the refused one included, because the background is not transparent.
    const Checks video = {"MPEG-2", "AVC", "MPEG-4"};
    const Checks both = {"AC-3", "AAC"};
    const Checks ac3 = {"AC-3"};
    // The two lists differ where converting the sound matters. The MPG types have the same list in
    // both, so they ask for the decoders even when the sound is to be kept.
    const struct {
        int32_t type;
        Checks converted;   // the sound included and decoded or encoded
        Checks kept;        // included, neither decoded nor encoded
    } cases[] = {
        {BurnOutAvi, both, {}},       {BurnOutWmv, both, {}},          {BurnOutMpg, both, both},
        {BurnOutMpgDvd, both, both},  {BurnOutMp4Mpeg2, ac3, {}},      {BurnOutMp4H264, ac3, {}},
        {BurnOutMp4Hevc, {}, {}},     {BurnOutMp4Cineform, ac3, {}},   {BurnOutAviCineform, ac3, {}},
    };
    COptionValues& o = host.options;
    // Nine types, with and without sound, converted or kept, make 36 starts. Each one ends at the
    // refused logo file, so the window is idle again for the next.
    for (const auto& c : cases) {
        for (const bool include : {true, false}) {
            for (const bool convert : {true, false}) {
                SCOPED_TRACE(std::to_string(c.type) + (include ? " with sound" : " without sound") +
                             (convert ? ", converted" : ", kept"));
                o.BurnFType = c.type;
                // The sound switches of the different types are set alike, so a differing result
                // comes from the output type. No conversion switch is set for the two MPG types or
                // HEVC, whose expected lists do not depend on it.
                o.BurnIA = o.BurnWmvIA = o.BurnMpgIA = o.BurnMpgDvdIA = o.BurnMp4Mpeg2IA = o.BurnMp4H264IA =
                    o.BurnMp4CfhdIA = o.BurnAviCfhdIA = include;
                o.BurnUAD = o.BurnWmvUAD = o.BurnMp4Mpeg2UAA = o.BurnMp4H264UAA = o.BurnMp4CfhdUAA =
                    o.BurnAviCfhdUAD = convert;
                host.decoderChecks.clear();
                KobuClearRecordedMessageBoxes();
                Start();
                EXPECT_FALSE(dlg->IsRunning());
                Checks expected = video;
                // Mixing a temporary with the table's lists makes the expression yield a copy, and
                // binding it to a const reference keeps that copy alive to the end of the block.
                const Checks& sound = !include ? Checks{} : convert ? c.converted : c.kept;
                // Video checks come first, then sound: BurnOutMp4H264 with converted sound expects
                // MPEG-2, AVC, MPEG-4, AC-3, and without sound the first three.
                expected.insert(expected.end(), sound.begin(), sound.end());
                EXPECT_EQ(host.decoderChecks, expected);
                bool uncompressedWarned = false;
                for (const auto& box : KobuRecordedMessageBoxes())
                    uncompressedWarned |= box.helpId == 1015u;
                // BurnCompName stays "Uncompressed" for all the types, so this also proves that
                // the other types ignore it.
                EXPECT_EQ(uncompressedWarned, c.type == BurnOutAvi);
            }
        }
    }
}

// Get Track: the overwrite question, the export with its progress and cancel, the error table; the
// track file's rules; the map service's tiles refused without the track suffering; the retries
// that give up after 20 seconds.

#include "MapTestSupport.h"
#include "propsmap/MapGpxFile.h"

#include "core/testsupport/UserMessageCheck.h"
#include "core/videofile/VideoFile.h"
#include "core/window/ProgressWnd.h"
#include "fixtures/Tools.h"
#include "resources/MapDialogIds.h"
#include "ui/UiTest.h"
#include "web/WebEngineSetup.h"
#include "win32/Kernel.h"
#include "win32/MessageBox.h"
#include "win32/Profile.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace maptest;

namespace {

// An exporter that writes the test track when started, as the family's would, as it is told.
struct ExportPlan {
    bool opens = true;
    int64_t total = 100;
    bool starts = true;
    // When false, Start writes only half of the text, keeps the file open and posts no end
    // message, so the export stays under way until it is cancelled.
    bool finishes = true;
    // Counts only when the export finishes: the whole track is written, but the end message
    // reports a failure.
    bool fails = false;
    int32_t kind = 0;
    DWORD system = 0;
    HRESULT value = S_OK;
};

// Start does all its writing before it returns, but the end is only posted. The window therefore
// learns of it when messages run next, which is why the tests wait after Get Track.
class FakeExport : public CMapTrackExport {
public:
    explicit FakeExport(const ExportPlan& plan) : m_plan(plan) {}
    // Closes the file when Start did not, as in the cancelled export.
    ~FakeExport() override
    {
        if (m_output)
            CloseHandle(m_output);
    }
    bool Open(const char*, const MetaExportSettings&) override { return m_plan.opens; }
    int64_t ProgressTotal() const override { return m_plan.total; }
    int64_t Progress() const override { return m_plan.total / 2; }
    bool Start(HANDLE output, HWND notify, UINT message) override
    {
        m_output = output;
        const std::string text = GpxText(TestTrack());
        DWORD written = 0;
        // The unfinished export leaves half of the text on the disk, which gives the cancel test a
        // partial file to look for.
        WriteFile(m_output, text.data(), DWORD(m_plan.finishes ? text.size() : text.size() / 2), &written, nullptr);
        if (!m_plan.starts)
            return false;
        if (m_plan.finishes) {
            // Closed before the end is posted, so whoever handles the message finds a complete
            // file that is no longer held open here. The null keeps the destructor from closing
            // the handle a second time.
            CloseHandle(m_output);
            m_output = nullptr;
            // The message's first parameter carries the outcome: 1 for a failure, 0 for success.
            PostMessage(notify, message, m_plan.fails ? 1 : 0, 0);
        }
        return true;
    }
    int32_t ErrorKind() const override { return m_plan.kind; }
    DWORD SystemError() const override { return m_plan.system; }
    HRESULT ErrorValue() const override { return m_plan.value; }

private:
    ExportPlan m_plan;
    HANDLE m_output = nullptr;
};

// The families' exporters replaced for a test.
class ExportFactory {
public:
    explicit ExportFactory(const ExportPlan& plan, bool any = true)
    {
        // The plan is captured by value, so the function does not depend on the caller's object.
        // With any false it returns null whatever the family.
        SetMapTrackExportFactory([plan, any](int32_t) -> std::unique_ptr<CMapTrackExport> {
            return any ? std::make_unique<FakeExport>(plan) : nullptr;
        });
    }
    // The replacement is global. Putting an empty function in its place keeps the fake from
    // reaching tests that make no ExportFactory.
    ~ExportFactory() { SetMapTrackExportFactory({}); }
};

// The destructor's body closes the window while app and owner still exist, because members are
// destroyed only after it. The map may be null when the window could not be made, so each test
// asserts on it before clicking.
struct OpenedMap {
    CWinApp app{"KobuMapTest"};
    TestOwner owner;
    CMapDialog* map = nullptr;
    std::filesystem::path movie, gpx;

    explicit OpenedMap(const std::string& name, bool emptyGpx = false)
    {
        app.SetRegistryKey("KOBU Tests");
        // The record of message boxes is shared by the whole program. Cleared here, it lets a test
        // count only the boxes of its own window.
        KobuClearRecordedMessageBoxes();
        map = OpenMap(owner);
        // Made without a GPX file, so that no track is found on opening and Get Track has
        // something to do.
        movie = TrackMovie(name, false);
        gpx = movie.string() + ".gpx";
        // An empty file is refused as a track but still exists, which is the state that leads to
        // the overwrite question.
        if (emptyGpx)
            std::ofstream(gpx, std::ios::binary).flush();
        if (map)
            map->ShowVideoFile(movie.c_str(), VideoFileMp4, true, false);
    }
    ~OpenedMap()
    {
        if (map && ::IsWindow(map->GetSafeHwnd()))
            map->SendMessage(WM_CLOSE);
    }
    void GetTrack() { KobuTestClick(map->GetDlgItem(IDC_MAP_GET_TRACK)->GetSafeHwnd()); }
};

} // namespace

TEST(MapTrackUi, ExportWritesTheTrackBesideTheVideoAndShowsIt)
{
    // Declared before the window, the factory is in place when Get Track is clicked and goes away
    // only after the window has closed.
    ExportFactory factory(ExportPlan{});
    OpenedMap m("export");
    ASSERT_NE(m.map, nullptr);
    ASSERT_FALSE(m.map->IsTrackLoaded());
    m.GetTrack();
    ASSERT_TRUE(WaitFor([&] { return m.map->IsTrackLoaded(); }));
    EXPECT_FALSE(m.map->IsExporting());
    EXPECT_EQ(m.map->ExportProgress(), nullptr);
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
    const auto log = PageLog(m.map);
    // The page's last call must carry the length of the whole text, which shows that the track
    // written by the fake was read back and passed on complete.
    EXPECT_EQ(log.back(), "qG " + std::to_string(GpxText(TestTrack()).size()));
    // A track shown: Get Track does nothing more.
    m.GetTrack();
    EXPECT_FALSE(m.map->IsExporting());
}

TEST(MapTrackUi, TheFamilysOwnExporterWritesAGpxTrackOfTheRecording)
{
    OpenedMap m("family");
    ASSERT_NE(m.map, nullptr);
    // No ExportFactory is made here, so the program's own exporter reads the movie's NMEA samples.
    m.GetTrack();
    ASSERT_TRUE(WaitFor([&] { return m.map->IsTrackLoaded(); }));
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
    EXPECT_EQ(m.owner.families, std::vector<int32_t>{VideoFileMp4});
    if (!fixtures::HaveProgram("xmllint"))
        GTEST_SKIP() << "xmllint is not installed";
    // GPX elements live in a namespace, and a plain //trkpt would match none of them. Comparing
    // local-name() finds them whatever the namespace.
    const auto points =
        fixtures::RunProgram({"xmllint", "--xpath", "count(//*[local-name()='trkpt'])", m.gpx.string()});
    ASSERT_EQ(points.exitCode, 0) << points.err;
    EXPECT_EQ(std::stoi(points.out), int(TestTrack().size()));
}

TEST(MapTrackUi, AnExistingFileIsOverwrittenOnlyWhenTheUserSaysSo)
{
    ExportFactory factory(ExportPlan{});
    OpenedMap m("overwrite", true);
    ASSERT_NE(m.map, nullptr);
    // The answer must be queued before the click, since the question is asked and answered while
    // the click is being handled.
    KobuQueueMessageBoxAnswer(IDNO);
    m.GetTrack();
    auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "A GPX track file already exists        \n\nDo you wish to overwrite it ?");
    EXPECT_EQ(boxes[0].caption, "File Exists");
    EXPECT_EQ(boxes[0].style & MB_TYPEMASK, UINT(MB_YESNO));
    // The second button, No, is the default, so a hasty Enter keeps the existing file.
    EXPECT_EQ(boxes[0].style & MB_DEFMASK, UINT(MB_DEFBUTTON2));
    EXPECT_FALSE(m.map->IsExporting());
    // Still zero bytes: the file must not be emptied or replaced before the user has agreed.
    EXPECT_EQ(std::filesystem::file_size(m.gpx), 0u);

    KobuQueueMessageBoxAnswer(IDYES);
    m.GetTrack();
    ASSERT_TRUE(WaitFor([&] { return m.map->IsTrackLoaded(); }));
    EXPECT_EQ(std::filesystem::file_size(m.gpx), GpxText(TestTrack()).size());
}

TEST(MapTrackUi, AFamilyWithoutAnExporterDoesNothing)
{
    ExportFactory factory(ExportPlan{}, false);
    OpenedMap m("noexporter", true);
    ASSERT_NE(m.map, nullptr);
    m.GetTrack();
    KobuUiPump();
    // A file is in the way, yet no question appears: a family without an exporter must end the
    // matter before the user is asked about overwriting.
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
    EXPECT_FALSE(m.map->IsExporting());
    EXPECT_TRUE(std::filesystem::exists(m.gpx));
}

TEST(MapTrackUi, CancelDeletesThePartialFile)
{
    ExportPlan plan;
    plan.finishes = false;
    ExportFactory factory(plan);
    OpenedMap m("cancel");
    ASSERT_NE(m.map, nullptr);
    m.GetTrack();
    // Checked without waiting: the export has to be under way by the time the click returns.
    ASSERT_TRUE(m.map->IsExporting());
    ASSERT_NE(m.map->ExportProgress(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(m.gpx));
    EXPECT_TRUE(KobuSaveWindowScreenshot(m.map->ExportProgress()->GetSafeHwnd(), KobuScreenshotPath("map-get-track-progress.png")));
    KobuTestClick(m.map->ExportProgress()->GetDlgItem(IDC_PROGRESS_CANCEL)->GetSafeHwnd());
    ASSERT_TRUE(WaitFor([&] { return !m.map->IsExporting(); }));
    // The file was seen above while the export ran, so its absence now means that cancelling
    // deleted it.
    EXPECT_FALSE(std::filesystem::exists(m.gpx));
    const auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Operation Cancelled");
    EXPECT_EQ(boxes[0].caption, "Cancelled");
    EXPECT_FALSE(m.map->IsTrackLoaded());
}

TEST(MapTrackUi, FailuresAreToldByTheErrorTableAndLeaveNoFile)
{
    const std::string path = "Failed to open the input file:\r\n\r\n";
    struct Case {
        const char* name;
        ExportPlan plan;
        std::string text;   // the box's text begins so; empty: no box
    };
    // The defaults describe an export with no system error and a total of 100, so a case names
    // only what differs.
    auto plan = [](bool opens, bool fails, int32_t kind, DWORD system = 0, HRESULT value = S_OK, int64_t total = 100) {
        ExportPlan p;
        p.opens = opens;
        p.fails = fails;
        p.kind = kind;
        p.system = system;
        p.value = value;
        p.total = total;
        return p;
    };
    // The same kind can read differently by stage: kind 6 names the input file when Open fails but
    // speaks of a parse error at the end. The end cases have written the whole track before they
    // report failure, so there the window has a complete file to delete.
    const Case cases[] = {
        {"open, system error", plan(false, false, 1, ERROR_ACCESS_DENIED), path},
        {"open, memory", plan(false, false, 5), "Out of memory."},
        {"open, parse error", plan(false, false, 6), path},
        {"open, MP4 reader's result", plan(false, false, 6, 0, E_UNEXPECTED), path},
        {"no duration", plan(true, false, 0, 0, S_OK, 0), "Failed to get duration of file"},
        {"end, write error", plan(true, true, 4, ERROR_DISK_FULL), "Failure while exporting\n\n"},
        {"end, parse error", plan(true, true, 6), "Failure while exporting - parse error"},
        {"end, told already", plan(true, true, 7), ""},
        {"end, other", plan(true, true, 9), "Failure while exporting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportFactory factory(c.plan);
        // The case's index names the movie, fail-0, fail-1 and so on, so a file left by one case
        // cannot be taken for another's. The subtraction works because c is a reference into the
        // array.
        OpenedMap m(std::string("fail-") + std::to_string(&c - cases));
        ASSERT_NE(m.map, nullptr);
        m.GetTrack();
        ASSERT_TRUE(WaitFor([&] { return !m.map->IsExporting(); }));
        KobuUiPump();
        const auto boxes = KobuRecordedMessageBoxes();
        if (c.text.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            // Only the beginning is compared, because some entries give just the fixed start of a
            // longer text.
            EXPECT_EQ(boxes[0].text.substr(0, c.text.size()), c.text);
            EXPECT_EQ(boxes[0].caption, "Error!");
            EXPECT_EQ(boxes[0].style & MB_ICONMASK, UINT(MB_ICONERROR));
            // The memory and duration texts are exempt from the general check of user messages.
            if (c.plan.kind != 5 && c.plan.total != 0)
                EXPECT_EQ(testsupport::UserMessageFault(boxes[0].text), "");
        }
        EXPECT_FALSE(std::filesystem::exists(m.gpx));
        EXPECT_FALSE(m.map->IsTrackLoaded());
    }
}

TEST(MapGpxFile, SizeLimitAndTextEncodings)
{
    const auto dir = fixtures::ScratchDir("map-gpx");
    const std::string gpx = GpxText(TestTrack());
    struct Case {
        const char* name;
        std::string bytes;
        bool read;
        std::string text;
    };
    // Writes the byte-order mark, then each character as two bytes. U+00E9 becomes 00 E9 in
    // big-endian order and E9 00 in little-endian; read back as UTF-8, both must give C3 A9.
    auto utf16 = [&](bool big) {
        std::string b = big ? "\xFE\xFF" : "\xFF\xFE";
        const std::u16string wide = u"<gpx>\u00e9</gpx>";
        for (char16_t w : wide) {
            const char hi = char(w >> 8), lo = char(w & 0xFF);
            b += big ? std::string{hi, lo} : std::string{lo, hi};
        }
        return b;
    };
    const Case cases[] = {
        {"plain", gpx, true, gpx},
        {"UTF-16 little-endian", utf16(false), true, "<gpx>\xC3\xA9</gpx>"},
        {"UTF-16 big-endian", utf16(true), true, "<gpx>\xC3\xA9</gpx>"},
        {"empty", "", false, ""},
        {"only a byte-order mark", "\xFF\xFE", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "clip.mp4.gpx";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        // Starts with a text of its own, so the failing cases show that a refused read clears the
        // string and does not leave the old content.
        std::string text = "untouched";
        EXPECT_EQ(ReadMapGpxFile(path.string(), &text), c.read);
        EXPECT_EQ(text, c.text);
    }
    std::string text;
    EXPECT_FALSE(ReadMapGpxFile((dir / "missing.gpx").string(), &text));
    // The ending is added after the extension, whose capitals are kept.
    EXPECT_EQ(MapGpxPath("/v/clip.MP4"), "/v/clip.MP4.gpx");

    // 50 MiB are read, a byte more is not.
    const auto big = dir / "big.gpx";
    {
        std::ofstream out(big, std::ios::binary);
        out << gpx;
        // One byte written at the last position makes the file exactly as long as the limit
        // without writing the megabytes between. The block's end closes the stream, so the size
        // checked next is final.
        out.seekp(kMapGpxLargestBytes - 1);
        out.put(' ');
    }
    ASSERT_EQ(std::filesystem::file_size(big), uint64_t(kMapGpxLargestBytes));
    EXPECT_TRUE(ReadMapGpxFile(big.string(), &text));
    EXPECT_EQ(text.size(), size_t(kMapGpxLargestBytes));
    std::filesystem::resize_file(big, kMapGpxLargestBytes + 1);
    EXPECT_FALSE(ReadMapGpxFile(big.string(), &text));
    // The string still held the 50 MiB of the read before; the refusal has to empty it.
    EXPECT_TRUE(text.empty());
    std::filesystem::remove(big);
}

TEST(MapWindowUi, TilesRefusedLeaveTheTrackAndTheMarker)
{
    CWinApp app("KobuMapTest");
    app.SetRegistryKey("KOBU Tests");
    // The list of refused requests is shared by the program, and entries from an earlier test
    // would satisfy the wait below.
    ClearWebRefusedRequests();
    TestOwner owner;
    CMapDialog* map = OpenMap(owner, "pk.eyJ1IjoidGVzdCJ9.test-token");
    ASSERT_NE(map, nullptr);
    const auto movie = TrackMovie("tiles");
    map->ShowVideoFile(movie.c_str(), VideoFileMp4, true, false);
    ASSERT_TRUE(map->IsMapReady());
    // On the heap because PostMessage returns before the fix is handled; the test does not free
    // it, as ownership goes with the message.
    auto* fix = new GpsFixMessage();
    fix->latitude = TestTrack()[2].latitude;
    fix->longitude = TestTrack()[2].longitude;
    map->PostMessage(WM_GPS_FIX, WPARAM(fix), 0);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // last entry begins with qI.
    ASSERT_TRUE(WaitFor([&] { return PageLog(map).back().rfind("qI", 0) == 0; }));
    ASSERT_TRUE(WaitFor([] { return !WebRefusedRequests().empty(); }));
    for (const std::string& url : WebRefusedRequests())
        EXPECT_EQ(url.rfind("https://api.mapbox.com/", 0), 0u) << url;
    const std::string state = PageState(map);
    EXPECT_NE(state.find("\"points\":6"), std::string::npos);
    // With the tiles refused, the state must still hold the track's six points and a marker that
    // is not null.
    EXPECT_EQ(state.find("\"marker\":null"), std::string::npos);
    EXPECT_TRUE(SaveMapScreenshot(map, "map-without-tiles.png"));
    map->SendMessage(WM_CLOSE);
}

TEST(MapWindowUi, RetriesGiveUpAfterTwentySeconds)
{
    CWinApp app("KobuMapTest");
    app.SetRegistryKey("KOBU Tests");
    TestOwner owner;
    CMapDialog* map = OpenMap(owner);
    ASSERT_NE(map, nullptr);
    // A page without the map's functions: every call fails.
    map->Browser().Navigate("about:blank");
    ASSERT_TRUE(WaitFor([&] { return map->Browser().IsDocumentReady(); }));
    const auto movie = TrackMovie("retries");
    map->ShowVideoFile(movie.c_str(), VideoFileMp4, true, false);
    map->PostMessage(WM_GPS_FIX, WPARAM(new GpsFixMessage()), 0);
    KobuUiPump();
    EXPECT_TRUE(map->IsRetryingRecording());
    EXPECT_TRUE(map->IsRetryingPosition());
    // Forty seconds, because WaitFor's usual thirty would leave little room beyond the twenty that
    // the retries may last.
    ASSERT_TRUE(WaitFor([&] { return !map->IsRetryingRecording() && !map->IsRetryingPosition(); }, 40000));
    EXPECT_FALSE(map->IsMapReady());
    map->SendMessage(WM_CLOSE);
}

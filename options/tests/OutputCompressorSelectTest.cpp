// The AVI compressor choice: its test source, the search of the video compressor category, the
// list, the choice, Properties, cancelling, and the chosen compressor writing an AVI file.

#include "options/DummySource.h"
#include "options/OutputCompressorSelect.h"

#include "com/ComPtr.h"
#include "core/base/CompressorLookup.h"
#include "decoders/tests/FakeDecoders.h"
#include "decoders/tests/SearchDialogRun.h"
#include "fixtures/Tools.h"
#include "resources/ResourceIds.h"
#include "vfw/tests/AviThroughCompressor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

using fakedec::Behaviour;
using fakedec::Creation;
using fakedec::Output;
using fakedec::Registration;
using fakedec::TestClsid;
using searchtest::BoxRecorder;
using searchtest::Command;
using searchtest::Items;
using searchtest::RunSearchDialog;
using searchtest::Select;

namespace {

// Exercises the dialog that offers AVI compressors, from the test source it feeds them to an AVI
// file written by the one chosen. Fake compressors are registered in the video compressor category
// under instance names that sort ahead of the installed ones, and the dialog then tries the
// candidates while its window is already up. RunSearchDialog takes one callback for when the
// search has finished and an optional one for while it is still running. The choice goes in and
// comes out through m_currentName, and BoxRecorder collects the messages on the way. A fake has to
// be registered before the dialog runs, or the search does not see it.
const std::vector<std::string> kInstalled = {"Uncompressed", "KOBU FFV1 Lossless Video Compressor [FFV1]",
                                             "KOBU Motion JPEG Video Compressor [MJPG]"};

// A compressor of the tests: takes RGB24 and hands on what it is told to.
Behaviour Compressor(const GUID* subtype, const GUID* format, LONG height)
{
    Behaviour b;
    b.major = &MEDIATYPE_Video;
    b.subtype = &MEDIASUBTYPE_RGB24;
    // One output type with the code, header format and height given; the tests vary one of these
    // at a time to see what the search refuses.
    b.outputs = {{subtype, format, height}};
    return b;
}

// Registered in the video compressor category, listed before the installed ones.
struct TestCompressor : Registration {
    // Merit does not matter for the search, which goes by category. The low merit keeps these
    // fakes out of automatic graph building elsewhere.
    TestCompressor(int n, const char* name, Behaviour b, const char* instance)
        : Registration(TestClsid(n), name, std::move(b), MERIT_DO_NOT_USE, instance, &CLSID_VideoCompressorCategory)
    {
    }
    // For a test in which the class id itself decides the outcome and so cannot be a generated
    // one.
    TestCompressor(const CLSID& clsid, const char* name, Behaviour b, const char* instance)
        : Registration(clsid, name, std::move(b), MERIT_DO_NOT_USE, instance, &CLSID_VideoCompressorCategory)
    {
    }
};

// The code is stored lowest byte first: 0x54, 0x45, 0x53, 0x54 read as T, E, S, T.
const GUID kTestCode = KobuFourccGuid(0x54534554);    // 'TEST'
const GUID kM8raCode = KobuFourccGuid(0x4152384D);    // 'M8RA'

class OutputCompressorSelectUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        KobuClearUiTestRecords();
    }
};

} // namespace

TEST(CompressorTestSource, OffersRgb24ThenArgb32OfFullHd)
{
    HRESULT hr = E_FAIL;
    CComPtr<IBaseFilter> source;
    // The new filter starts with a reference count of zero and Attach adds nothing, so the AddRef
    // below supplies the one reference that the smart pointer later releases.
    source.Attach(new CDummySource(&hr));
    source->AddRef();
    ASSERT_EQ(hr, S_OK);
    CDummySourcePin* pin = static_cast<CDummySource*>(source.p)->Pin();
    EXPECT_STREQ(pin->Name(), "Out");
    CMediaType mt;
    // The form without a position fails because the pin offers more than one type; callers have to
    // ask by position.
    EXPECT_EQ(pin->GetMediaType(&mt), E_UNEXPECTED);
    EXPECT_EQ(pin->GetMediaType(0, nullptr), E_POINTER);
    EXPECT_EQ(pin->GetMediaType(-1, &mt), E_INVALIDARG);
    // Positions 0 and 1 exist. The answer past the end is a success code, so a loop that tests
    // only for failure would not stop on it.
    EXPECT_EQ(pin->GetMediaType(2, &mt), VFW_S_NO_MORE_ITEMS);
    struct Case {
        int position;
        const GUID* subtype;
        ULONG sampleSize;
        WORD bits;
    };
    // The sample sizes are the full picture: 1920 x 1080 x 3 is 6220800 bytes and 1920 x 1080 x 4
    // is 8294400. A 24-bit line has 5760 bytes, already a multiple of 4, so no padding is added.
    for (const Case& c : {Case{0, &MEDIASUBTYPE_RGB24, 6220800, 24}, Case{1, &MEDIASUBTYPE_ARGB32, 8294400, 32}}) {
        ASSERT_EQ(pin->GetMediaType(c.position, &mt), S_OK);
        EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
        EXPECT_EQ(mt.subtype, *c.subtype);
        EXPECT_TRUE(mt.bFixedSizeSamples);
        EXPECT_FALSE(mt.bTemporalCompression);
        EXPECT_EQ(mt.lSampleSize, c.sampleSize);
        EXPECT_EQ(mt.formattype, FORMAT_VideoInfo);
        // 88 bytes is a bare VIDEOINFOHEADER: 48 bytes ahead of the bitmap header and 40 for the
        // header itself. Checked with an ASSERT because the cast below relies on it.
        ASSERT_EQ(mt.cbFormat, 88u);
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        EXPECT_EQ(vih->rcSource.right, 0);
        EXPECT_EQ(vih->AvgTimePerFrame, 0);
        EXPECT_EQ(vih->bmiHeader.biSize, 40u);
        EXPECT_EQ(vih->bmiHeader.biWidth, 1920);
        EXPECT_EQ(vih->bmiHeader.biHeight, 1080);
        EXPECT_EQ(vih->bmiHeader.biPlanes, 1);
        EXPECT_EQ(vih->bmiHeader.biBitCount, c.bits);
        EXPECT_EQ(vih->bmiHeader.biCompression, 0u);
        EXPECT_EQ(pin->CheckMediaType(&mt), S_OK);
    }
    // mt still holds the ARGB32 type from the last pass. Changing the subtype alone is enough to
    // be refused, although RGB32 has the same size and depth.
    CMediaType rgb32 = mt;
    rgb32.SetSubtype(&MEDIASUBTYPE_RGB32);
    EXPECT_EQ(pin->CheckMediaType(&rgb32), VFW_E_TYPE_NOT_ACCEPTED);
    CMediaType noFormat = mt;
    // The subtype is right but there is no format block to read, and the pin must refuse it rather
    // than look into it.
    noFormat.ResetFormatBuffer();
    EXPECT_EQ(pin->CheckMediaType(&noFormat), VFW_E_TYPE_NOT_ACCEPTED);

    HRESULT made = S_OK;
    CComPtr<IMemAllocator> allocator;
    allocator.Attach(new CMemAllocator("alloc", nullptr, &made));
    allocator->AddRef();
    // The request asks for no buffers and no size, so the numbers checked below come from the pin:
    // one buffer, large enough for the bigger of its two types.
    ALLOCATOR_PROPERTIES request{};
    request.cbAlign = 1;
    EXPECT_EQ(pin->DecideBufferSize(allocator, &request), S_OK);
    EXPECT_EQ(request.cBuffers, 1);
    EXPECT_EQ(request.cbBuffer, 8294400);
}

TEST(CompressorCodes, ComeFromFourccSubtypesOnly)
{
    // The bytes are 0x46, 0x46, 0x56, 0x31, or FFV1. A code comes back only from a subtype built
    // on the FOURCC pattern; for other GUIDs the answer is 0, which means no code.
    EXPECT_EQ(FourccFromSubtype(KobuFourccGuid(0x31564646)), 0x31564646u);
    EXPECT_EQ(FourccFromSubtype(MEDIASUBTYPE_RGB24), 0u);
    EXPECT_EQ(FourccFromSubtype(MEDIASUBTYPE_MPEG2_VIDEO), 0u);
}

TEST_F(OutputCompressorSelectUi, ListsTheCompressorsThatPassAndHandsOutTheName)
{
    // Instances named to come first in the category, before the installed compressors.
    TestCompressor excluded(60, "Excluded Code Test Compressor", Compressor(&kM8raCode, &FORMAT_VideoInfo, 1080),
                            "0-a");
    // Right code and right height, so the newer header format alone keeps it out of the list.
    TestCompressor header2(61, "Header2 Test Compressor", Compressor(&kTestCode, &FORMAT_VideoInfo2, 1080), "0-b");
    TestCompressor small(62, "Small Test Compressor", Compressor(&kTestCode, &FORMAT_VideoInfo, 720), "0-c");
    // A negative height means a picture stored from the top line down. It still has 1080 lines, so
    // this one must be listed, unlike the 720-line one above.
    TestCompressor topDown(63, "Top-down Test Compressor", Compressor(&kTestCode, &FORMAT_VideoInfo, -1080), "0-d");
    // Its output subtype carries no FOURCC, so it is listed by name without a code in brackets.
    TestCompressor plain(64, "Plain Test Compressor", Compressor(&MEDIASUBTYPE_RGB32, &FORMAT_VideoInfo, 1080), "0-e");
    // The compressor behind this id would pass the other tests; its class id alone shuts it out.
    // The connect count checked at the end is 0, so it is turned away before being tried.
    const CLSID rejectedId{0xE022CD24, 0xBED2, 0x43C6, {0x91, 0x40, 0xB7, 0xE2, 0x6B, 0xC1, 0xD9, 0x1A}};
    TestCompressor rejected(rejectedId, "Rejected Test Compressor", Compressor(&kTestCode, &FORMAT_VideoInfo, 1080),
                            "0-f");
    BoxRecorder boxes;
    COutputCompressorSelect dialog;
    dialog.m_currentName = "Plain Test Compressor";
    const INT_PTR result = RunSearchDialog(dialog, [&] {
        const auto items = Items(dialog.m_list);
        std::vector<std::string> expected = {"Uncompressed", "Top-down Test Compressor [TEST]",
                                             "Plain Test Compressor"};
        // Skips the first installed entry because "Uncompressed" already heads the expected list,
        // in front of the fakes.
        expected.insert(expected.end(), kInstalled.begin() + 1, kInstalled.end());
        EXPECT_EQ(items, expected);
        // The stored name is found again at index 2, after "Uncompressed" and the top-down one. It
        // has no property pages, so Properties is disabled while OK is not.
        EXPECT_EQ(dialog.m_list.GetCurSel(), 2);
        EXPECT_FALSE(dialog.m_properties.IsWindowEnabled());
        EXPECT_TRUE(dialog.m_ok.IsWindowEnabled());
        const auto ffv1 = std::find(items.begin(), items.end(), kInstalled[1]) - items.begin();
        Select(dialog, dialog.m_list, int(ffv1), IDC_CODEC_LIST);
        KobuSaveWindowScreenshot(dialog.m_hWnd, KobuScreenshotPath("avi-compressor-select.png"));
        Command(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    // The name is handed out without the code in brackets that the list shows, because the
    // compressor is later looked up by this name.
    EXPECT_STREQ(dialog.m_currentName.GetString(), "KOBU FFV1 Lossless Video Compressor");
    EXPECT_EQ(rejected.behaviour().connects, 0);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(OutputCompressorSelectUi, ChoiceThatMatchesNothingSelectsUncompressed)
{
    // With the installed compressors in place, a choice that matches nothing selects "Uncompressed".
    COutputCompressorSelect dialog;
    dialog.m_currentName = "kobu ffv1 lossless video compressor";   // the comparison minds case
    EXPECT_EQ(RunSearchDialog(dialog, [&] {
                  EXPECT_EQ(Items(dialog.m_list), kInstalled);
                  EXPECT_EQ(dialog.m_list.GetCurSel(), 0);
                  EXPECT_FALSE(dialog.m_properties.IsWindowEnabled());
                  Command(dialog, IDOK);
              }),
              IDOK);
    // The unmatched name is not kept: OK hands out the entry that was selected in its place.
    EXPECT_STREQ(dialog.m_currentName.GetString(), "Uncompressed");
    // An OK while the search runs does nothing.
    COutputCompressorSelect early;
    bool stayed = false;
    RunSearchDialog(
        early, [&] { Command(early, IDCANCEL); },
        [&] {
            Command(early, IDOK);
            stayed = ::IsWindowVisible(early.m_hWnd) && !early.m_resultsReady;
        });
    EXPECT_TRUE(stayed);
}

TEST_F(OutputCompressorSelectUi, AbortingCompressorsAreWarnedOnceUnlessTheSearchWasStopped)
{
    Behaviour aborting = Compressor(&kTestCode, &FORMAT_VideoInfo, 1080);
    // Making this compressor ends in an abort fault, which the search has to survive and count.
    aborting.creation = Creation::Abort;
    {
        // These fakes and their recorder live in a block of their own, so they are gone before the
        // second half sets up its own candidates and counts its own boxes.
        TestCompressor a(70, "Aborting Test Compressor 1", aborting, "0-a");
        TestCompressor b(71, "Aborting Test Compressor 2", aborting, "0-b");
        BoxRecorder boxes;
        COutputCompressorSelect dialog;
        HWND window = nullptr;
        RunSearchDialog(dialog, [&] {
            // Noted while the dialog is open, because the owner of the warning is checked after
            // the window has gone.
            window = dialog.m_hWnd;
            EXPECT_EQ(Items(dialog.m_list), kInstalled);
            Command(dialog, IDCANCEL);
        });
        const auto recorded = boxes.Boxes();
        // Two faults, one box: the warning sums up the whole search rather than naming the
        // compressors one by one.
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0].caption, "Abort fault occurred");
        EXPECT_EQ(recorded[0].owner, window);
        EXPECT_EQ(recorded[0].text.rfind("Warning: One or more third-party AVI compressors that were found", 0), 0u);
    }
    // Cancel while the first candidate is being made: the search stops before the aborting one,
    // shows no warning, and the dialog closes without a list.
    std::promise<void> cancelled;
    std::shared_future<void> released = cancelled.get_future().share();
    Behaviour slow = Compressor(&kTestCode, &FORMAT_VideoInfo, 1080);
    // Holds the search inside the making of the first candidate until the promise is kept. The
    // future is shared and captured by value, so copies of the behaviour wait on the same promise.
    slow.creating = [released] { released.wait(); };
    TestCompressor first(72, "Slow Test Compressor", slow, "0-a");
    TestCompressor second(73, "Aborting Test Compressor", aborting, "0-b");
    BoxRecorder boxes;
    COutputCompressorSelect dialog;
    const INT_PTR result = RunSearchDialog(
        dialog, [&] { EXPECT_EQ(dialog.m_list.GetCount(), 0); },
        [&] {
            Command(dialog, IDCANCEL);
            // Cancel during the search does not close the window at once; it stays until the
            // candidate being made is finished.
            EXPECT_TRUE(::IsWindowVisible(dialog.m_hWnd));
            // Has to happen in this callback, after the Cancel. Without it the first candidate
            // would wait for ever and the search could not end.
            cancelled.set_value();
        });
    EXPECT_EQ(result, IDCANCEL);
    // A count of 0 shows that the second candidate, listed after the slow one, was never made.
    EXPECT_EQ(dialog.m_abortFaultCount, 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(OutputCompressorSelectUi, PropertiesRetestUpdatesOrRemovesTheCompressor)
{
    Behaviour paged = Compressor(&kTestCode, &FORMAT_VideoInfo, 1080);
    paged.pages = true;
    TestCompressor compressor(80, "Paged Test Compressor", paged, "0-a");
    testpage::RegisterTestPages();
    BoxRecorder boxes;
    COutputCompressorSelect dialog;
    dialog.m_currentName = "Paged Test Compressor";
    // Prepares the answer to the next properties dialog: it types the height and presses OK. It
    // has to be called ahead of each Properties command that opens a dialog, since the command
    // returns only after that dialog has closed.
    auto setHeight = [](const char* value) {
        KobuOnNextModal([value](HWND frame) {
            HWND edit = nullptr;
            // The edit field sits on a page inside the frame, and this enumeration reaches nested
            // children as well. The callback cannot capture anything, so the result travels back
            // through the LPARAM.
            EnumChildWindows(
                frame,
                [](HWND child, LPARAM found) {
                    if (GetDlgCtrlID(child) == int(testpage::kValueEditId))
                        *reinterpret_cast<HWND*>(found) = child;
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&edit));
            ASSERT_NE(edit, nullptr);
            SetWindowText(edit, value);
            Command(*CWnd::FromHandle(frame), IDOK);
        });
    };
    RunSearchDialog(dialog, [&] {
        ASSERT_EQ(dialog.m_list.GetCurSel(), 1);
        EXPECT_TRUE(dialog.m_properties.IsWindowEnabled());
        // Still 1080 lines: stays, with its code.
        setHeight("-1080");
        Command(dialog, IDC_CODEC_PROPERTIES);
        EXPECT_EQ(Items(dialog.m_list)[1], "Paged Test Compressor [TEST]");
        EXPECT_EQ(dialog.m_list.GetCurSel(), 1);
        // 720 lines: removed, and the next entry selected.
        setHeight("720");
        Command(dialog, IDC_CODEC_PROPERTIES);
        // With the fake gone the list is just the installed ones, and index 1, where it stood, now
        // holds the FFV1 compressor.
        EXPECT_EQ(Items(dialog.m_list), kInstalled);
        EXPECT_EQ(dialog.m_list.GetCurSel(), 1);
        // The installed compressors have no settings; asked all the same.
        Command(dialog, IDC_CODEC_PROPERTIES);
        Command(dialog, IDCANCEL);
    });
    const auto recorded = boxes.Boxes();
    // One box for the removal and one for the installed compressor without settings, in that
    // order. The retest that kept the compressor said nothing.
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].caption, "Compressor removed from list");
    EXPECT_EQ(recorded[0].text, "The property changes you made have rendered the compressor no longer suitable as an "
                                "output AVI compressor in KOBU Pro. The compressor has therefore been removed from "
                                "the list.");
    EXPECT_EQ(recorded[1].text, "Compressor does not have a properties dialog box");
    EXPECT_EQ(recorded[1].caption, "No properties dialog");
    // Cancel leaves the name that was passed in, even though its compressor has been taken off the
    // list.
    EXPECT_STREQ(dialog.m_currentName.GetString(), "Paged Test Compressor");
}

TEST_F(OutputCompressorSelectUi, SearchThatCannotRunSaysSo)
{
    // The real factory is fetched before it is replaced, so that it can be put back; the class
    // stays broken for later tests otherwise.
    CComPtr<IClassFactory> graphs;
    ASSERT_EQ(CoGetClassObject(CLSID_FilterGraph, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&graphs.p)),
              S_OK);
    KobuRegisterClass(CLSID_FilterGraph, "Filter Graph", [](IUnknown*, REFIID, void**) { return E_OUTOFMEMORY; });
    BoxRecorder boxes;
    COutputCompressorSelect dialog;
    // No callback is needed: the dialog closes itself with IDCANCEL when the search cannot start.
    EXPECT_EQ(RunSearchDialog(dialog, {}), IDCANCEL);
    // Put back ahead of the ASSERT below, which would leave the test early and skip it.
    KobuRegisterClassFactory(CLSID_FilterGraph, "Filter Graph", graphs);
    const auto recorded = boxes.Boxes();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].text, "Failed to examine installed compressors");
    EXPECT_EQ(recorded[0].caption, "Error");
}

TEST(OutputCompressorGraph, ChosenCompressorWritesAnAviThatFfprobeReads)
{
    if (!fixtures::HaveProgram("ffprobe"))
        GTEST_SKIP() << "no ffprobe";
    // The Motion JPEG compressor as the search offers it, then found by its name as the burn-in does.
    COutputCompressorSelect dialog;
    RunSearchDialog(dialog, [&] {
        const auto items = Items(dialog.m_list);
        const auto mjpeg = std::find(items.begin(), items.end(), kInstalled[2]);
        // Ends only the callback when it fails, so the name is checked again after the dialog
        // before anything is built on it.
        ASSERT_NE(mjpeg, items.end());
        searchtest::Select(dialog, dialog.m_list, int(mjpeg - items.begin()), IDC_CODEC_LIST);
        Command(dialog, IDOK);
    });
    ASSERT_STREQ(dialog.m_currentName.GetString(), "KOBU Motion JPEG Video Compressor");
    CComPtr<IBaseFilter> compressor;
    ASSERT_TRUE(CreateVideoCompressorByName(dialog.m_currentName.GetString(), &compressor.p))
        << dialog.m_currentName.GetString();

    // A full-HD RGB32 picture (Motion JPEG has no alpha to keep) through it into "AVI Mux" and a file.
    const auto path = std::filesystem::path(testing::TempDir()) / ("kobu-" + std::to_string(getpid()) + "-chosen.avi");
    ASSERT_EQ(avitest::WriteAvi(compressor, MEDIASUBTYPE_RGB32, 1920, 1080, 1, path), S_OK);
    const std::string probed = avitest::Probe(path);
    // The file is deleted before the comparison, so a wrong probe result leaves nothing behind.
    std::filesystem::remove(path);
    // The MJPG tag matches the code shown in the list, and the frame count of 1 matches the single
    // picture written.
    EXPECT_EQ(probed, "codec_name=mjpeg|codec_tag_string=MJPG|width=1920|height=1080|pix_fmt=yuvj420p|nb_read_frames=1");
}

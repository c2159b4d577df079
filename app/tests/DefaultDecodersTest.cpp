// Default decoders at start: an empty store gets a decoder for every format, a stored choice is
// kept, the one-time offer of a newly installed decoder package, and a choice made in a selection
// dialog reaching the store.

#include "MainWindowFixture.h"

#include "app/common/OptionValues.h"
#include "codecs/CodecIds.h"
#include "com/ObjBase.h"
#include "core/base/ProcessHelpers.h"
#include "core/codecs/MakerCodecInterfaces.h"
#include "core/codecs/MakerCodecs.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "decoders/DecoderSelectDialog.h"
#include "decoders/tests/SearchDialogRun.h"
#include "resources/ResourceIds.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// TearDown deletes these two class keys after every test. The GUIDs are also the ones the settings
// hold once the package's decoders are chosen, so the installed-package test expects the same text
// in the options and the store.
constexpr char kLavVideoKey[] = "CLSID\\{EE30215D-164F-4A92-A4EB-9D4C13390F9F}";
constexpr char kLavAudioKey[] = "CLSID\\{E8E73B6B-4CB3-44A4-BE99-4F7BCB96E491}";

// One row for ExpectStored: the two store entries of a format and the text each must hold. Rows
// are matched to the option fields by position, not by name, so their order matters.
struct Expected {
    const char* guidEntry;
    const char* nameEntry;
    std::string guid;
    std::string name;
};

// Asks the decoder itself whether it can work on this machine, because the default a fresh store
// gets depends on it. A decoder that cannot be created, or that lacks IQuickSyncInfo, counts as
// not running.
bool QuickSyncRunsHere(const CLSID& clsid)
{
    IBaseFilter* decoder = nullptr;
    if (FAILED(CreateMakerCodec(clsid, &decoder)) || !decoder)
        return false;
    // Starts at 0 so that a decoder without the interface gives false at the end.
    DWORD code = 0;
    IQuickSyncInfo* info = nullptr;
    if (SUCCEEDED(decoder->QueryInterface(IID_IQuickSyncInfo, reinterpret_cast<void**>(&info))) && info) {
        info->GetImplementation(&code);
        info->Release();
    }
    decoder->Release();
    // Only the low byte decides: a code of 0x0102 gives 2 and true, 0x0100 gives 0 and false.
    return (code & 0xFF) != 0;
}

// A class key with a default value, standing in for a package a user installed.
void RegisterName(const char* key, const char* name)
{
    HKEY h = nullptr;
    // A failed ASSERT returns from this helper only; the calling test goes on with the failure
    // recorded.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, key, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &h,
                             nullptr),
              ERROR_SUCCESS);
    // The null value name writes the key's default value. The size includes the terminating zero:
    // "LAV Video Decoder" has 17 characters and is stored as 18 bytes.
    RegSetValueEx(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name), DWORD(std::strlen(name) + 1));
    RegCloseKey(h);
}

// Gives 0xFFFFFFFF when the key or the value is missing, so an absent entry cannot pass for the 0,
// 1 or 7 the tests work with.
DWORD ReadUserDword(const char* path, const char* name)
{
    HKEY key = nullptr;
    DWORD value = 0xFFFFFFFF, size = sizeof value, type = 0;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
    }
    return value;
}

// Creates the key when it is missing and opens it otherwise, so several values can be written
// under one path, as "hevc" and "mpeg4" are.
void WriteUserDword(const char* path, const char* name, DWORD value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

// Counts the rewrites of the user's settings file (each one a rename over it) while it lives.
class SettingsRewrites {
public:
    // The watch is on the folder, not on the file: a rename puts a new file in the old one's
    // place, and a watch on the old file would not see the next one. Rewrites made before
    // construction are not counted.
    SettingsRewrites()
    {
        const char* dir = std::getenv("KOBU_CONFIG_DIR");
        // Non-blocking, so that the read loop in Count ends when no event is waiting instead of
        // hanging the test.
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (dir && m_fd >= 0)
            inotify_add_watch(m_fd, dir, IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~SettingsRewrites()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Watching() const { return m_fd >= 0 && std::getenv("KOBU_CONFIG_DIR"); }
    // Takes the events queued since the last call and returns the total since construction, so a
    // caller who wants one period's rewrites subtracts an earlier total.
    int Count()
    {
        // The events are read in place through a cast, which needs the buffer aligned for their
        // structure.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // The watch also reports files closed after writing and other names in the folder;
                // only a rename onto HKCU.reg counts.
                if ((event->mask & IN_MOVED_TO) && event->len && std::strcmp(event->name, "HKCU.reg") == 0)
                    ++m_count;
                // Events vary in length: the 16-byte header is followed by len bytes of padded
                // name. With a len of 16 the next event starts 32 bytes on.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return m_count;
    }

private:
    int m_fd = -1;
    int m_count = 0;
};

class DefaultDecodersUi : public MainWindowTest {
protected:
    // Removes what a test may have registered, so that the next one starts without the package.
    // For a test that registered nothing the deletions find nothing, and their results are
    // ignored.
    void TearDown() override
    {
        RegDeleteTree(HKEY_CURRENT_USER, "Software\\LAV");
        RegDeleteTree(HKEY_CLASSES_ROOT, kLavVideoKey);
        RegDeleteTree(HKEY_CLASSES_ROOT, kLavAudioKey);
        // WindowsVersion is global and one test empties it, so the real platform is put back here.
        QueryWindowsVersion();
        MainWindowTest::TearDown();
    }

    // Reads through the application's profile store, so a check sees what was saved and not the
    // dialog's copy in memory.
    std::string Stored(const char* entry) { return app->GetProfileString("Options", entry, "").GetString(); }

    // Checks each format twice, in the options in memory and in the store, since a default could
    // reach one without the other.
    void ExpectStored(const COptionValues& o, const std::vector<Expected>& expected)
    {
        // The order here is the order the callers' rows must have: MPEG-2, AVC, HEVC, MPEG-4,
        // AC-3, AAC.
        const std::pair<const GUID*, const CString*> fields[] = {
            {&o.Mpeg2Guid, &o.Mpeg2Name}, {&o.AvcVGuid, &o.AvcVName},   {&o.HevcVGuid, &o.HevcVName},
            {&o.Mpeg4VGuid, &o.Mpeg4VName}, {&o.Ac3AGuid, &o.Ac3AName}, {&o.AacAGuid, &o.AacAName}};
        // Must stop the check on a mismatch, because the loop indexes fields by the number of
        // expected rows.
        ASSERT_EQ(expected.size(), std::size(fields));
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(expected[i].guidEntry);
            EXPECT_EQ(KobuGuidText(*fields[i].first), expected[i].guid);
            EXPECT_EQ(std::string(fields[i].second->GetString()), expected[i].name);
            EXPECT_EQ(Stored(expected[i].guidEntry), expected[i].guid);
            EXPECT_EQ(Stored(expected[i].nameEntry), expected[i].name);
        }
    }
};

// The text is made from the class ids, in the same form KobuGuidText gives for the options, so the
// two can be compared as strings.
const std::string kOwnMpeg2 = KobuGuidText(CLSID_KobuMpeg2VideoDecoder);
const std::string kOwnAvc = KobuGuidText(CLSID_KobuH264VideoDecoder);
const std::string kOwnHevc = KobuGuidText(CLSID_KobuHevcVideoDecoder);
const std::string kOwnMpeg4 = KobuGuidText(CLSID_KobuMpeg4VideoDecoder);
const std::string kOwnAc3 = KobuGuidText(CLSID_KobuAc3AudioDecoder);
const std::string kOwnAac = KobuGuidText(CLSID_KobuAacAudioDecoder);

} // namespace

TEST_F(DefaultDecodersUi, EmptyStoreGetsADecoderForEveryFormat)
{
    QueryWindowsVersion();   // the platform's 6.3
    // Probed separately for each format, as a machine may run one and not the other; the expected
    // MPEG-2 and AVC rows follow the answers.
    const bool quickSyncAvc = QuickSyncRunsHere(CLSID_QsvAvcDecoder);
    const bool quickSyncMpeg2 = QuickSyncRunsHere(CLSID_QsvMpeg2Decoder);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        ExpectStored(dlg.m_options,
                     {{"Mpeg2Guid", "Mpeg2Name",
                       quickSyncMpeg2 ? "{DD0B47B2-BE12-11E1-9404-57DE6188709B}" : kOwnMpeg2,
                       quickSyncMpeg2 ? "Intel QuickSync MPEG-2 Video Decoder" : "KOBU MPEG-2 Video Decoder"},
                      // Not the DTV-DVD decoder, whose MP4 warning a new user would meet at once.
                      {"AvcVGuid", "AvcVName", quickSyncAvc ? "{C1659742-BE12-11E1-9B94-1DDE6188709B}" : kOwnAvc,
                       quickSyncAvc ? "Intel QuickSync AVC/H.264 Video Decoder" : "KOBU H.264 Video Decoder"},
                      {"HevcVGuid", "HevcVName", kOwnHevc, "KOBU HEVC Video Decoder"},
                      {"Mpeg4VGuid", "Mpeg4VName", "{2A11BAE2-FE6E-4249-864B-9E9ED6E8DBC2}", "Mpeg4s Decoder DMO"},
                      {"Ac3AGuid", "Ac3AName", "{6F93C50B-DA55-4175-AD98-6BCCA4AD5B3E}",
                       "Microsoft AC-3 Audio Decoder"},
                      {"AacAGuid", "AacAName", "{E1F1A0B8-BEEE-490D-BA7C-066C40B5E2B9}",
                       "Microsoft DTV-DVD Audio Decoder"}});
    }));
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
    // A first start only records that the package is not there.
    DWORD lfd = 2;
    // lfd was set to 2, a value no test expects, so the 0 below must have come from the store.
    EXPECT_TRUE(ReadOptionsDword("LFD", lfd));
    EXPECT_EQ(lfd, 0u);
}

// With an empty version record the Microsoft decoders that the test above expects for MPEG-4, AC-3
// and AAC are not chosen, and the program's own take their place.
TEST_F(DefaultDecodersUi, WithoutAKnownPlatformEveryFormatGetsTheProgramsOwnDecoder)
{
    WindowsVersion = WindowsVersionRecord{};
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        if (QuickSyncRunsHere(CLSID_QsvAvcDecoder))
            GTEST_SKIP() << "QuickSync runs here";
        ExpectStored(dlg.m_options, {{"Mpeg2Guid", "Mpeg2Name", kOwnMpeg2, "KOBU MPEG-2 Video Decoder"},
                                     {"AvcVGuid", "AvcVName", kOwnAvc, "KOBU H.264 Video Decoder"},
                                     {"HevcVGuid", "HevcVName", kOwnHevc, "KOBU HEVC Video Decoder"},
                                     {"Mpeg4VGuid", "Mpeg4VName", kOwnMpeg4, "KOBU MPEG-4 Video Decoder"},
                                     {"Ac3AGuid", "Ac3AName", kOwnAc3, "KOBU AC-3 Audio Decoder"},
                                     {"AacAGuid", "AacAName", kOwnAac, "KOBU AAC Audio Decoder"}});
    }));
}

// Each format is filled in separately: the two with a stored choice keep it, even where the
// decoder is gone, while HEVC, which has none, still gets a default.
TEST_F(DefaultDecodersUi, StoredChoiceIsNeverReplaced)
{
    QueryWindowsVersion();
    // One decoder that has since been uninstalled, one that is still there.
    app->WriteProfileString("Options", "AvcVGuid", "{01234567-89AB-4CDE-8F01-23456789ABCD}");
    app->WriteProfileString("Options", "AvcVName", "Uninstalled Decoder");
    // On this platform an empty store would get the Microsoft audio decoder for AAC, so a replaced
    // choice would show.
    app->WriteProfileString("Options", "AacAGuid", kOwnAac.c_str());
    app->WriteProfileString("Options", "AacAName", "KOBU AAC Audio Decoder");
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        EXPECT_EQ(KobuGuidText(dlg.m_options.AvcVGuid), "{01234567-89AB-4CDE-8F01-23456789ABCD}");
        EXPECT_STREQ(dlg.m_options.AvcVName.GetString(), "Uninstalled Decoder");
        EXPECT_EQ(KobuGuidText(dlg.m_options.AacAGuid), kOwnAac);
        EXPECT_NE(dlg.m_options.HevcVGuid, GUID_NULL);
    }));
    // The store is read again after the window has closed, so a change written while closing would
    // be caught too.
    EXPECT_EQ(Stored("AvcVGuid"), "{01234567-89AB-4CDE-8F01-23456789ABCD}");
    EXPECT_EQ(Stored("AvcVName"), "Uninstalled Decoder");
    EXPECT_EQ(Stored("AacAGuid"), kOwnAac);
}

// Three starts share one store: the package found with nothing stored, then the offer answered
// Yes, then the offer answered No.
TEST_F(DefaultDecodersUi, InstalledPackageIsPreferredAndOfferedOnce)
{
    QueryWindowsVersion();
    RegisterName(kLavVideoKey, "LAV Video Decoder");
    RegisterName(kLavAudioKey, "LAV Audio Decoder");
    // Two of the package's own settings are set to 0 and one to 7, to show which of them a start
    // changes.
    WriteUserDword("Software\\LAV\\Video\\Output", "nv12", 0);
    WriteUserDword("Software\\LAV\\Video\\Formats", "hevc", 0);
    WriteUserDword("Software\\LAV\\Video\\Formats", "mpeg4", 7);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        EXPECT_STREQ(dlg.m_options.Mpeg2Name.GetString(), "LAV Video Decoder");
        EXPECT_STREQ(dlg.m_options.HevcVName.GetString(), "LAV Video Decoder");
        EXPECT_STREQ(dlg.m_options.AacAName.GetString(), "LAV Audio Decoder");
        EXPECT_EQ(KobuGuidText(dlg.m_options.Ac3AGuid), "{E8E73B6B-4CB3-44A4-BE99-4F7BCB96E491}");
    }));
    // The entries found at 0 were switched to 1; the one already at 7 was left alone.
    EXPECT_EQ(ReadUserDword("Software\\LAV\\Video\\Output", "nv12"), 1u);
    EXPECT_EQ(ReadUserDword("Software\\LAV\\Video\\Formats", "hevc"), 1u);
    EXPECT_EQ(ReadUserDword("Software\\LAV\\Video\\Formats", "mpeg4"), 7u);
    // Everything is the package already, or it was there before: no question.
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
    DWORD lfd = 0;
    EXPECT_TRUE(ReadOptionsDword("LFD", lfd));
    EXPECT_EQ(lfd, 1u);

    // Not there at the last start, other choices stored: the question, and Yes switches.
    SetOption("LFD", 0);
    app->WriteProfileString("Options", "AvcVGuid", kOwnAvc.c_str());
    app->WriteProfileString("Options", "AvcVName", "KOBU H.264 Video Decoder");
    KobuClearRecordedMessageBoxes();
    // The answer is queued before the start because the question comes up inside Run, before the
    // body gets control.
    KobuQueueMessageBoxAnswer(IDYES);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) { EXPECT_STREQ(dlg.m_options.AvcVName.GetString(), "LAV Video Decoder"); }));
    const auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Better decoders detected");
    EXPECT_EQ(boxes[0].style, MB_YESNO | MB_ICONQUESTION);
    // rfind with position 0 tests for a prefix: it gives 0 only when the text begins with these
    // words.
    EXPECT_EQ(boxes[0].text.rfind("It seems that the \"LAV Filters\" package has been installed", 0), 0u);
    EXPECT_EQ(boxes[1].caption, "Settings changed");
    EXPECT_EQ(Stored("AvcVGuid"), "{EE30215D-164F-4A92-A4EB-9D4C13390F9F}");

    // No: nothing changes but the record.
    SetOption("LFD", 0);
    // Only the GUID is put back to the program's own decoder, and only the GUID is checked after
    // this start.
    app->WriteProfileString("Options", "AvcVGuid", kOwnAvc.c_str());
    KobuClearRecordedMessageBoxes();
    KobuQueueMessageBoxAnswer(IDNO);
    // The body is empty because the start itself asks the question.
    ASSERT_TRUE(Run([&](TestMainDlg&) {}));
    ASSERT_EQ(KobuRecordedMessageBoxes().size(), 2u);
    EXPECT_EQ(KobuRecordedMessageBoxes()[1].text, "OK, the decoder settings remain unchanged.");
    EXPECT_EQ(Stored("AvcVGuid"), kOwnAvc);
    // LFD is back at 1 after a No as well; both questions came with it at 0.
    EXPECT_TRUE(ReadOptionsDword("LFD", lfd));
    EXPECT_EQ(lfd, 1u);
}

// Each rewrite of the settings file waits for the disk: a first start stores its defaults in one,
// a start that finds them stored writes none.
TEST_F(DefaultDecodersUi, AStartRewritesTheSettingsFileAtMostOnce)
{
    QueryWindowsVersion();
    // Must exist before the first start, or that start's rewrite would be missed.
    SettingsRewrites rewrites;
    if (!rewrites.Watching())
        GTEST_SKIP() << "KOBU_CONFIG_DIR is not set: the settings folder is not the tests' own";
    // A body that never ran leaves -1, which matches neither expected count.
    int atFirstStart = -1, atSecondStart = -1;
    // Counted inside the body, after the start and before the window closes, so rewrites made
    // while closing stay out of the number.
    ASSERT_TRUE(Run([&](TestMainDlg&) { atFirstStart = rewrites.Count(); }));
    DWORD lfd = 2;
    EXPECT_TRUE(ReadOptionsDword("LFD", lfd));
    EXPECT_EQ(lfd, 0u);
    EXPECT_FALSE(Stored("AvcVGuid").empty());
    // Taken after the first window has closed, so that its closing rewrites are subtracted: a
    // total of 2 here and 2 in the second start gives 0.
    const int before = rewrites.Count();
    ASSERT_TRUE(Run([&](TestMainDlg&) { atSecondStart = rewrites.Count() - before; }));
    EXPECT_EQ(atFirstStart, 1);
    EXPECT_EQ(atSecondStart, 0);
}

// Follows one choice through three places: the dialog's members, the options in memory, and the
// store.
TEST_F(DefaultDecodersUi, ChoiceOfASelectionDialogReachesTheStore)
{
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        // As the decoder page does: the dialog with the current choice, its answer into the options.
        CAVCDecoderSelect select(&dlg);
        select.m_currentClsid = dlg.m_options.AvcVGuid;
        // The callback plays the user while the dialog is open; the call returns the dialog's
        // result.
        const INT_PTR result = searchtest::RunSearchDialog(select, [&] {
            const auto items = searchtest::Items(select.m_list);
            const auto own = std::find(items.begin(), items.end(), "KOBU H.264 Video Decoder");
            ASSERT_NE(own, items.end());
            // The iterator distance is the row's index in the list, and the control id tells the
            // dialog which list the selection belongs to.
            searchtest::Select(select, select.m_list, int(own - items.begin()), IDC_CODEC_LIST);
            searchtest::Command(select, IDOK);
        });
        ASSERT_EQ(result, IDOK);
        // The dialog's answer stays in its own members until it is copied here, GUID and name
        // together; SaveOptionValues then writes it to the store.
        dlg.m_options.AvcVGuid = select.m_currentClsid;
        dlg.m_options.AvcVName = select.m_currentName;
        SaveOptionValues(dlg.m_options);
    }));
    EXPECT_EQ(Stored("AvcVGuid"), kOwnAvc);
    EXPECT_EQ(Stored("AvcVName"), "KOBU H.264 Video Decoder");
}

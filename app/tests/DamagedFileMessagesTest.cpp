// Damaged recordings of the hostile-input table through the main window: a file its reader refuses,
// and the tools run on a damaged file that still opens, say in words what is wrong: no reader's code
// alone, no bare "parse error", no context without its reason.

#include "PlayerSupport.h"

#include "core/testsupport/HostileInputs.h"
#include "core/testsupport/UserMessageCheck.h"
#include "fixtures/Mp4BoxWriter.h"
#include "fixtures/Tools.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cctype>

namespace fs = std::filesystem;
using namespace playertest;

namespace {

using Bytes = std::vector<uint8_t>;

enum class Tool { None, ExportMetadata, FixAspect, ModifyDv };

struct DamagedFileCase {
    const char* name;   // the file's name
    Family family;
    std::function<void(Bytes&)> damage;
    Tool tool;          // what is run once it opens (None: its reader refuses it)
};

// A run of packs in the middle of a program stream overwritten: the player reads past them, the
// exports stop at them.
void GarbagePacks(Bytes& b)
{
    const size_t from = b.size() / 2 / 2048 * 2048;
    std::fill(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(std::min(b.size(), from + 4 * 2048)), 0x11);
}

void FirstChunkSizeZero(Bytes& b) { testsupport::ClearFieldAfter(b, "movi", 8, 4); }
void HeaderListSizeZero(Bytes& b) { testsupport::ClearFieldAfter(b, "hdrl", -4, 4); }
void FormatSizeZero(Bytes& b) { testsupport::ClearFieldAfter(b, "strf", 4, 4); }

const DamagedFileCase kDamagedFiles[] = {
    {"header-list-size-0.avi", Family::DvAvi, HeaderListSizeZero, Tool::None},
    {"format-size-0.avi", Family::DvAvi, FormatSizeZero, Tool::None},
    {"first-chunk-size-0.avi", Family::DvAvi, FirstChunkSizeZero, Tool::ModifyDv},
    {"garbage-packs.mpg", Family::MpegPs, GarbagePacks, Tool::ExportMetadata},
    {"garbage-packs-fixed.mpg", Family::MpegPs, GarbagePacks, Tool::FixAspect},
};

class DamagedFileMessagesUi : public PlayerWindowUi, public testing::WithParamInterface<DamagedFileCase> {};

void PrintTo(const DamagedFileCase& c, std::ostream* os) { *os << c.name; }

// Starts the tool on the open file, answering its dialogs as a person does.
void StartTool(TestMainDlg& dlg, Tool tool, const fs::path& output)
{
    KobuQueueFileDialogAnswer({output.string()});
    switch (tool) {
    case Tool::ExportMetadata: SendCommand(dlg, ID_TOOLS_EXPORT_METADATA); break;
    case Tool::FixAspect:
        KobuOnNextModal([](HWND dialog) { KobuTestClick(GetDlgItem(dialog, IDOK)); });
        SendCommand(dlg, ID_TOOLS_FIX_ASPECT);
        break;
    case Tool::ModifyDv:
        dlg.m_options.ModTcEnable = true;
        KobuOnNextModal([](HWND sheet) { KobuTestClick(GetDlgItem(sheet, IDOK)); });
        SendCommand(dlg, ID_TOOLS_MODIFY_DV_METADATA);
        break;
    case Tool::None: break;
    }
}

} // namespace

TEST_P(DamagedFileMessagesUi, AreToldInWords)
{
    const DamagedFileCase& c = GetParam();
    const auto recording = Make(c.family);
    ASSERT_TRUE(recording) << "no recording";
    Bytes bytes = fixtures::ReadBytes(*recording);
    c.damage(bytes);
    const fs::path dir = fixtures::ScratchDir("damaged-file-messages");
    const fs::path path = dir / c.name;
    ASSERT_TRUE(fixtures::WriteBytes(path, bytes));
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        KobuClearUiTestRecords();
        KobuQueueFileDialogAnswer({path.string()});
        KobuTestKey(dlg.m_hWnd, 'O', true);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady() || !KobuRecordedMessageBoxes().empty(); }, kSettle));
        if (c.tool != Tool::None) {
            ASSERT_TRUE(dlg.GraphReady()) << "the damaged file does not open: "
                                          << KobuRecordedMessageBoxes().front().text;
            KobuClearUiTestRecords();
            StartTool(dlg, c.tool, dir / (std::string(c.name) + "-out" + path.extension().string()));
            WaitFor([&] { return !KobuRecordedMessageBoxes().empty() && !dlg.m_pProgressWnd; }, kToTheEnd);
        }
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, c.tool == Tool::None ? "Error Building Filter Graph" : "Error!") << boxes[0].text;
        EXPECT_EQ(testsupport::UserMessageFault(boxes[0].text), "");
    }));
    EXPECT_EQ(fixtures::ReadBytes(path), bytes) << "the source is never changed";
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFileMessagesUi, testing::ValuesIn(kDamagedFiles), [](const auto& info) {
    std::string name = info.param.name;
    std::replace_if(
        name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
});

/*
 * Drives the message box layer without a user: boxes are recorded and answered from a queue, or by
 * the style's default button once the queue is empty. A handler, when set, takes over both jobs.
 * The records, the queue and the handler are shared by the whole process, so the fixture clears
 * them around each test. The tests also cover help callbacks, concurrent callers and the switch
 * that turns the test hook on or off.
 */
#include "win32/MessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

class MessageBoxTest : public testing::Test {
protected:
    void SetUp() override { KobuClearRecordedMessageBoxes(); }
    void TearDown() override
    {
        // The handler goes first, so a test that left one installed can't pass it on to the next.
        KobuSetMessageBoxHandler({});
        KobuClearRecordedMessageBoxes();
    }
};

// Global because the help callback is a plain function pointer; a test that uses it must clear it
// first.
std::vector<DWORD_PTR> g_helpCalls;

void HelpCallback(LPHELPINFO info)
{
    // A failed ASSERT leaves just this callback, which keeps the null pointer from being read
    // below.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->cbSize, sizeof(HELPINFO));
    g_helpCalls.push_back(info->dwContextId);
}

} // namespace

TEST_F(MessageBoxTest, RecordsEveryBoxAndAnswersOk)
{
    // A made-up handle, used here for comparison with the recorded owner.
    HWND owner = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(MessageBox(owner, "Unable to initialize COM library.", "Error!", MB_ICONERROR), IDOK);
    EXPECT_EQ(MessageBox(nullptr, nullptr, nullptr, MB_OK), IDOK);
    const auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].owner, owner);
    EXPECT_EQ(boxes[0].text, "Unable to initialize COM library.");
    EXPECT_EQ(boxes[0].caption, "Error!");
    EXPECT_EQ(boxes[0].style, MB_ICONERROR);
    EXPECT_EQ(boxes[1].owner, nullptr);
    EXPECT_EQ(boxes[1].text, "");
    // A null caption is recorded as "Error", while a null text becomes an empty string.
    EXPECT_EQ(boxes[1].caption, "Error");
    KobuClearRecordedMessageBoxes();
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
}

TEST_F(MessageBoxTest, DefaultButtonFollowsTheStyle)
{
    struct Case {
        UINT style;
        int want;
    };
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
        {MB_OK | MB_DEFBUTTON2, IDOK},        // no second button: the first
        {MB_YESNO | MB_DEFBUTTON4 | MB_HELP, IDYES},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KobuDefaultMessageBoxButton(c.style), c.want) << std::hex << c.style;
        // No answers are queued, so the real call must agree with the function that works out the
        // default.
        EXPECT_EQ(MessageBox(nullptr, "t", "c", c.style), c.want) << std::hex << c.style;
    }
}

TEST_F(MessageBoxTest, QueuedAnswersAreTakenInOrder)
{
    KobuQueueMessageBoxAnswer(IDNO);
    KobuQueueMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(MessageBox(nullptr, "a", "c", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBox(nullptr, "b", "c", MB_YESNOCANCEL), IDCANCEL);
    // The queue is used up, so the default button answers again.
    EXPECT_EQ(MessageBox(nullptr, "c", "c", MB_YESNO), IDYES);
    // Clearing drops answers that were not used.
    KobuQueueMessageBoxAnswer(IDNO);
    KobuClearRecordedMessageBoxes();
    EXPECT_EQ(MessageBox(nullptr, "d", "c", MB_YESNO), IDYES);
}

TEST_F(MessageBoxTest, IndirectBoxCarriesItsHelp)
{
    g_helpCalls.clear();
    MSGBOXPARAMS p{};
    p.cbSize = sizeof p;
    p.hwndOwner = reinterpret_cast<HWND>(0x10);
    p.lpszText = "The file contains audio in AC-3 format.";
    p.lpszCaption = "No AC-3 audio decoder configured";
    p.dwStyle = MB_ICONHAND | MB_HELP;
    p.dwContextHelpId = 1006;
    p.lpfnMsgBoxCallback = HelpCallback;
    // The user presses Help twice, then OK.
    KobuQueueMessageBoxAnswer(IDHELP);
    // Help doesn't close the box: it runs the callback and the next answer is taken. After two of
    // them the queue is empty and the default, OK, ends the call, leaving one record.
    KobuQueueMessageBoxAnswer(IDHELP);
    EXPECT_EQ(MessageBoxIndirect(&p), IDOK);
    EXPECT_EQ(g_helpCalls, (std::vector<DWORD_PTR>{1006, 1006}));
    const auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, p.hwndOwner);
    EXPECT_EQ(boxes[0].text, p.lpszText);
    EXPECT_EQ(boxes[0].caption, p.lpszCaption);
    EXPECT_EQ(boxes[0].style, MB_ICONHAND | MB_HELP);
    EXPECT_EQ(boxes[0].helpId, 1006u);
    EXPECT_EQ(boxes[0].callback, &HelpCallback);
    EXPECT_EQ(MessageBoxIndirect(nullptr), 0);
}

TEST_F(MessageBoxTest, HandlerReplacesTheRecorder)
{
    std::vector<std::string> seen;
    // The handler refers to a local vector, so it has to be removed before this test returns;
    // TearDown would come too late for that.
    auto previous = KobuSetMessageBoxHandler([&](const KobuMessageBox& box) {
        seen.push_back(box.caption + ": " + box.text);
        return IDRETRY;
    });
    EXPECT_FALSE(previous);
    EXPECT_EQ(MessageBox(nullptr, "Disk full", "Error!", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(seen, (std::vector<std::string>{"Error!: Disk full"}));
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
    // Setting a handler returns the one it replaces, so this is true where the first call gave an
    // empty one.
    EXPECT_TRUE(KobuSetMessageBoxHandler({}));
    EXPECT_EQ(MessageBox(nullptr, "x", "y", MB_RETRYCANCEL | MB_DEFBUTTON2), IDCANCEL);
    EXPECT_EQ(KobuRecordedMessageBoxes().size(), 1u);
}

TEST_F(MessageBoxTest, BoxesFromManyThreadsAreAllRecorded)
{
    constexpr int kThreads = 8, kBoxes = 200;
    // Queues 800 answers for 1600 boxes, so the threads compete for them and the other half must
    // fall back to Yes.
    for (int i = 0; i < kThreads * kBoxes / 2; ++i)
        KobuQueueMessageBoxAnswer(IDNO);
    std::atomic<int> no{0}, yes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kBoxes; ++i) {
                const std::string text = std::to_string(t) + "/" + std::to_string(i);
                (MessageBox(nullptr, text.c_str(), "c", MB_YESNO) == IDNO ? no : yes)++;
            }
        });
    for (auto& th : threads)
        th.join();
    // Exact counts show that no queued answer was lost or handed out twice.
    EXPECT_EQ(no.load(), kThreads * kBoxes / 2);
    EXPECT_EQ(yes.load(), kThreads * kBoxes / 2);
    auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), size_t{kThreads * kBoxes});
    std::vector<std::string> texts;
    for (const auto& b : boxes)
        texts.push_back(b.text);
    // std::unique compares neighbours, so the texts must be sorted for a repeated one to be found.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end());
}

TEST_F(MessageBoxTest, TestHookFollowsThePlatformUnlessSet)
{
    // The test main runs Qt offscreen, where nobody could answer a box.
    EXPECT_TRUE(KobuUiTestHookActive());
    // 0 forces the hook off, 1 forces it on, and -1 returns to following the platform.
    KobuSetUiTestHook(0);
    EXPECT_FALSE(KobuUiTestHookActive());
    KobuSetUiTestHook(1);
    EXPECT_TRUE(KobuUiTestHookActive());
    KobuSetUiTestHook(-1);
    EXPECT_TRUE(KobuUiTestHookActive());
    KobuQueueMessageBoxAnswer(IDNO);
    KobuMessageBox box;
    box.style = MB_YESNO;
    // Recording a box directly takes its answer from the same queue as MessageBox does.
    EXPECT_EQ(KobuRecordMessageBox(box), IDNO);
    EXPECT_EQ(KobuRecordedMessageBoxes().size(), 1u);
}

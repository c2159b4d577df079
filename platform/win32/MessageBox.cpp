/*
 * Turns each MessageBox or MessageBoxIndirect call into a KobuMessageBox and passes it to one
 * replaceable handler, or to a recorder when none is installed. The recorder stores the box, then
 * answers from a queue of preset results or with the style's default button. Handler, boxes and
 * answers share one mutex, which is released before a handler or help callback runs. Answers must
 * therefore be queued before the box opens, and the boxes are read afterwards.
 */
#include "win32/MessageBox.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

namespace {

struct Recorder {
    std::mutex lock;
    KobuMessageBoxHandler handler;
    std::vector<KobuMessageBox> boxes;
    std::deque<int> answers;
};

Recorder& State()
{
    static Recorder r;
    return r;
}

// The buttons of a style, left to right (the Help button is not one of them: it does not close
// the box).
std::vector<int> Buttons(UINT style)
{
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default: return {IDOK};
    }
}

bool TakeAnswer(int& answer)
{
    Recorder& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.answers.empty())
        return false;
    answer = r.answers.front();
    r.answers.pop_front();
    return true;
}

int RecordingHandler(const KobuMessageBox& box)
{
    {
        Recorder& r = State();
        std::lock_guard<std::mutex> guard(r.lock);
        // The box is stored before an answer is chosen, so a help callback that reads the recorded
        // boxes already finds it there.
        r.boxes.push_back(box);
        if (box.buttons.empty())
            r.boxes.back().buttons = KobuMessageBoxButtons(box.style);
    }
    int answer;
    // With IDHELP and IDNO queued, a box with MB_HELP runs the callback and then returns IDNO;
    // without MB_HELP the IDHELP itself is returned. TakeAnswer locks for one pop at a time, so
    // the callback may show another box, which takes from the same queue.
    while (TakeAnswer(answer)) {
        if (answer != IDHELP || !(box.style & MB_HELP))
            return answer;
        if (box.callback) {
            HELPINFO info{};
            info.cbSize = sizeof info;
            info.iContextType = HELPINFO_WINDOW;
            info.dwContextId = box.helpId;
            box.callback(&info);
        }
    }
    return KobuDefaultMessageBoxButton(box.style);
}

// Below 0 leaves the choice to the Qt platform name, 0 forces the hook off, 1 forces it on.
std::atomic<int> g_testHook{-1};

int Show(const KobuMessageBox& box)
{
    KobuMessageBoxHandler handler;
    {
        Recorder& r = State();
        std::lock_guard<std::mutex> guard(r.lock);
        // A copy keeps the handler alive while it runs, even if a new one is installed meanwhile.
        handler = r.handler;
    }
    // Boxes are modal: the handler runs without the lock, so it may show further boxes.
    return handler ? handler(box) : RecordingHandler(box);
}

} // namespace

std::vector<KobuMessageBoxButton> KobuMessageBoxButtons(UINT style)
{
    static constexpr std::pair<int, const char*> kLabels[] = {
        {IDOK, "OK"},        {IDCANCEL, "Cancel"}, {IDABORT, "&Abort"},         {IDRETRY, "&Retry"},
        {IDIGNORE, "&Ignore"}, {IDYES, "&Yes"},      {IDNO, "&No"}, {IDTRYAGAIN, "&Try Again"}, {IDCONTINUE, "&Continue"},
    };
    std::vector<KobuMessageBoxButton> out;
    for (int id : Buttons(style))
        for (const auto& [labelId, text] : kLabels)
            if (labelId == id)
                out.push_back({id, text});
    if (style & MB_HELP)
        out.push_back({IDHELP, "Help"});
    return out;
}

int KobuDefaultMessageBoxButton(UINT style)
{
    const std::vector<int> buttons = Buttons(style);
    // MB_YESNO | MB_DEFBUTTON2 is 0x104: the shift gives index 1, so IDNO. MB_DEFBUTTON4 gives
    // index 3, past the end of the longest list, so the first button is used.
    const size_t index = (style & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int MessageBox(HWND hWnd, LPCTSTR lpText, LPCTSTR lpCaption, UINT uType)
{
    KobuMessageBox box;
    box.owner = hWnd;
    box.text = lpText ? lpText : "";
    // The platform's caption when none is given.
    box.caption = lpCaption ? lpCaption : "Error";
    box.style = uType;
    return Show(box);
}

int MessageBoxIndirect(LPCMSGBOXPARAMS lpmbp)
{
    if (!lpmbp)
        return 0;
    KobuMessageBox box;
    box.owner = lpmbp->hwndOwner;
    box.text = lpmbp->lpszText ? lpmbp->lpszText : "";
    box.caption = lpmbp->lpszCaption ? lpmbp->lpszCaption : "Error";
    box.style = lpmbp->dwStyle;
    box.helpId = lpmbp->dwContextHelpId;
    box.callback = lpmbp->lpfnMsgBoxCallback;
    return Show(box);
}

KobuMessageBoxHandler KobuSetMessageBoxHandler(KobuMessageBoxHandler handler)
{
    Recorder& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    return std::exchange(r.handler, std::move(handler));
}

std::vector<KobuMessageBox> KobuRecordedMessageBoxes()
{
    Recorder& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.boxes;
}

void KobuClearRecordedMessageBoxes()
{
    Recorder& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    r.boxes.clear();
    r.answers.clear();
}

void KobuQueueMessageBoxAnswer(int result)
{
    Recorder& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    r.answers.push_back(result);
}

int KobuRecordMessageBox(const KobuMessageBox& box) { return RecordingHandler(box); }

bool KobuUiTestHookActive()
{
    const int forced = g_testHook.load();
    if (forced >= 0)
        return forced != 0;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // Only the start of the value is compared, so a platform name followed by options also
    // matches.
    return platform && (std::strncmp(platform, "offscreen", 9) == 0 || std::strncmp(platform, "minimal", 7) == 0);
}

void KobuSetUiTestHook(int on) { g_testHook.store(on < 0 ? -1 : (on ? 1 : 0)); }

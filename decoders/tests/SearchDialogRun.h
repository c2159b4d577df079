#pragma once
// Helpers of the tests of the search dialogs (decoder and compressor choices): running a dialog
// until its search has been handled, keeping an installed filter out of the searches for a while,
// recording boxes with answers of the test's choosing, and a help viewer that records its pages.

#include "com/DevEnum.h"
#include "dshow/base/Guids.h"
#include "com/FilterData.h"
#include "core/window/HelpPages.h"
#include "ui/AfxWin.h"
#include "ui/UiTest.h"
#include "win32/Kernel.h"
#include "win32/MessageBox.h"
#include "win32/Registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace searchtest {

// Holds back the creation of filter graphs (the first thing a search worker does) until Open(),
// so that a test's action inside the modal loop always runs before the search has ended.
class GraphGate {
public:
    GraphGate()
    {
        CoGetClassObject(CLSID_FilterGraph, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                         reinterpret_cast<void**>(&m_graphs));
        if (!m_graphs)
            return;
        auto state = m_state;
        IClassFactory* graphs = m_graphs;
        KobuRegisterClass(CLSID_FilterGraph, "Filter Graph", [state, graphs](IUnknown* outer, REFIID riid, void** ppv) {
            std::unique_lock<std::mutex> lock(state->lock);
            state->opened.wait_for(lock, std::chrono::seconds(60), [&] { return state->open; });
            lock.unlock();
            return graphs->CreateInstance(outer, riid, ppv);
        });
    }
    ~GraphGate()
    {
        Open();
        if (m_graphs) {
            KobuRegisterClassFactory(CLSID_FilterGraph, "Filter Graph", m_graphs);
            m_graphs->Release();
        }
    }
    GraphGate(const GraphGate&) = delete;
    GraphGate& operator=(const GraphGate&) = delete;
    void Open()
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->open = true;
        m_state->opened.notify_all();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    IClassFactory* m_graphs = nullptr;
};

// Runs the dialog modally. The action runs inside its modal loop before the search has started
// its test graph; then the search thread is waited for, its completion message handled, and
// whenDone runs (it ends the dialog, unless the completion already did).
template <class Dialog>
INT_PTR RunSearchDialog(Dialog& dialog, const std::function<void()>& whenDone,
                        const std::function<void()>& whileSearching = {})
{
    GraphGate gate;
    KobuOnNextModal([&](HWND) {
        if (whileSearching)
            whileSearching();
        gate.Open();
        if (dialog.m_workerThread) {
            EXPECT_EQ(WaitForSingleObject(dialog.m_workerThread, 60000), WAIT_OBJECT_0);
        }
        KobuUiPump();
        if (whenDone)
            whenDone();
    });
    return dialog.DoModal();
}

inline void Command(CWnd& dialog, int id, int code = BN_CLICKED)
{
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(::GetDlgItem(dialog.m_hWnd, id)));
}

inline void Select(CWnd& dialog, CComboBox& list, int index, int listId)
{
    list.SetCurSel(index);
    Command(dialog, listId, CBN_SELCHANGE);
}

inline std::vector<std::string> Items(CComboBox& list)
{
    std::vector<std::string> items;
    for (int i = 0; i < list.GetCount(); ++i) {
        CString text;
        list.GetLBText(i, text);
        items.emplace_back(text.GetString());
    }
    return items;
}

inline std::string WindowText(HWND hwnd)
{
    char text[1024] = {};
    GetWindowText(hwnd, text, sizeof text);
    return text;
}

// Keeps a filter of the filter mapper out of every search (merit "do not use") while it lives.
class HiddenFilter {
public:
    HiddenFilter(const CLSID* category, REFCLSID clsid) : m_path(KobuFilterInstancePath(category, nullptr, clsid))
    {
        if (RegOpenKeyEx(HKEY_CLASSES_ROOT, m_path.c_str(), 0, KEY_ALL_ACCESS, &m_key) != ERROR_SUCCESS) {
            ADD_FAILURE() << "no registration at " << m_path;
            m_key = nullptr;
            return;
        }
        DWORD size = 0, type = 0;
        RegQueryValueEx(m_key, "FilterData", nullptr, &type, nullptr, &size);
        m_data.resize(size);
        RegQueryValueEx(m_key, "FilterData", nullptr, &type, m_data.data(), &size);
        std::vector<BYTE> hidden = m_data;
        if (hidden.size() >= sizeof(FilterDataHeader))
            reinterpret_cast<FilterDataHeader*>(hidden.data())->merit = MERIT_DO_NOT_USE;
        RegSetValueEx(m_key, "FilterData", 0, REG_BINARY, hidden.data(), static_cast<DWORD>(hidden.size()));
    }
    ~HiddenFilter()
    {
        if (!m_key)
            return;
        RegSetValueEx(m_key, "FilterData", 0, REG_BINARY, m_data.data(), static_cast<DWORD>(m_data.size()));
        RegCloseKey(m_key);
    }
    HiddenFilter(const HiddenFilter&) = delete;
    HiddenFilter& operator=(const HiddenFilter&) = delete;

private:
    std::string m_path;
    HKEY m_key = nullptr;
    std::vector<BYTE> m_data;
};

// Records every box (from any thread) and answers with the test's choice, or the default button.
// An answer IDHELP presses the Help button of a box that has one (its callback runs) and then
// confirms the box.
class BoxRecorder {
public:
    using Answer = std::function<int(const KobuMessageBox&)>;
    explicit BoxRecorder(Answer answer = {}) : m_answer(std::move(answer))
    {
        m_previous = KobuSetMessageBoxHandler([this](const KobuMessageBox& box) {
            int result = 0;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_boxes.push_back(box);
                result = m_answer ? m_answer(box) : 0;
            }
            if (result == IDHELP && (box.style & MB_HELP) && box.callback) {
                HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, 0, nullptr, box.helpId, {}};
                box.callback(&info);
                result = 0;
            }
            return result ? result : KobuDefaultMessageBoxButton(box.style);
        });
    }
    ~BoxRecorder() { KobuSetMessageBoxHandler(m_previous); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;
    std::vector<KobuMessageBox> Boxes()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_boxes;
    }

private:
    std::mutex m_lock;
    Answer m_answer;
    std::vector<KobuMessageBox> m_boxes;
    KobuMessageBoxHandler m_previous;
};

// A help viewer beside the test program that writes the page it is given into a file; removed
// again with the object.
class RecordingHelpViewer {
public:
    RecordingHelpViewer()
    {
        char self[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        m_viewer = HelpViewerPath(std::string(self, n > 0 ? size_t(n) : 0));
        m_record = std::filesystem::temp_directory_path() / ("kobu-help-" + std::to_string(getpid()) + ".txt");
        std::filesystem::remove(m_record);
        std::ofstream script(m_viewer);
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << m_record.string() << "'\n";
        script.close();
        std::filesystem::permissions(m_viewer, std::filesystem::perms::owner_all);
    }
    ~RecordingHelpViewer()
    {
        std::filesystem::remove(m_viewer);
        std::filesystem::remove(m_record);
    }
    // The pages shown so far, once the given number has arrived (the viewer runs on its own).
    std::vector<std::string> Pages(size_t expected)
    {
        std::vector<std::string> pages;
        for (int i = 0; i < 500; ++i) {
            pages.clear();
            std::ifstream in(m_record);
            for (std::string line; std::getline(in, line);)
                pages.push_back(line);
            if (pages.size() >= expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return pages;
    }

private:
    std::string m_viewer;
    std::filesystem::path m_record;
};

} // namespace searchtest

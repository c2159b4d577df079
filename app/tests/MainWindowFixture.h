#pragma once
// The main window under test: an application object with the program's registry root, the sound
// cards the test chooses, and the window run modally with the test's steps inside its loop.

#include "app/KOBUApp.h"
#include "app/KOBUDlg.h"
#include "audio/MixerDevice.h"
#include "ui/UiTest.h"
#include "win32/Registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One sound card with a speakers line.
class FakeSoundCard : public KobuMixerDevice {
public:
    std::string Name() override { return "Test card"; }
    std::string LineName() override { return "Master"; }
    DWORD Channels() override { return 2; }
    bool HasVolume() override { return true; }
    bool HasMute() override { return hasMute; }
    bool GetVolume(DWORD& v) override { return v = volume, true; }
    bool SetVolume(DWORD v) override { return volume = v, true; }
    bool GetMute(bool& m) override { return m = muted, hasMute; }
    bool SetMute(bool m) override { return muted = m, true; }
    void Watch(std::function<void()>) override {}

    DWORD volume = 40000;
    bool muted = false;
    bool hasMute = true;
};

// The main window with its protected parts open to the test, recording the commands it gets
// when asked to (and then not running them).
class TestMainDlg : public CKOBUDlg {
public:
    using CKOBUDlg::GetFittedRectangles;
    using CKOBUDlg::PanelHeightFor;
    using CKOBUDlg::PaintsBlackBars;
    using CKOBUDlg::PreTranslateMessage;

    bool recordCommands = false;
    std::vector<UINT> commands;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        if (recordCommands) {
            commands.push_back(LOWORD(wParam));
            return TRUE;
        }
        return CKOBUDlg::OnCommand(wParam, lParam);
    }
};

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        KobuClearUiTestRecords();
        KobuClearRecordedMessageBoxes();
        RegDeleteTree(HKEY_CURRENT_USER, "Software\\KOBU");
        app = std::make_unique<CKOBUApp>();
        app->SetAppName("KOBU Pro 7");
        app->SetRegistryKey("KOBU");
        KobuSetMixerDevicesForTesting(std::vector<std::shared_ptr<KobuMixerDevice>>{});
    }
    void TearDown() override
    {
        app.reset();
        KobuSetMixerDevicesForTesting(std::nullopt);
        RegDeleteTree(HKEY_CURRENT_USER, "Software\\KOBU");
        KobuUiPump();
    }

    void SetOption(const char* name, DWORD value) { app->WriteProfileInt("Options", name, static_cast<int>(value)); }

    // Runs the window; the steps run inside its modal loop, then it is closed. False when the
    // window ended before the steps could run.
    bool Run(const std::function<void(TestMainDlg&)>& steps)
    {
        TestMainDlg dlg;
        app->m_pMainWnd = &dlg;
        bool ran = false;
        KobuOnNextModal([&](HWND) {
            ran = true;
            steps(dlg);
            dlg.m_pPlayer = nullptr;
            dlg.EndDialog(IDCANCEL);
        });
        dlg.DoModal();
        app->m_pMainWnd = nullptr;
        return ran;
    }

    std::unique_ptr<CKOBUApp> app;
};

// Stand-ins for open players: a family's player object without a graph, which the keyboard and
// the menus ask what it is.
template <class Graph>
Graph* IdleGraph()
{
    static Graph idle;
    return &idle;
}

// The open player as the family's own graph; null when none is open or another family's is.
template <class Graph>
Graph* PlayerAs(const CKOBUDlg& dlg)
{
    return dynamic_cast<Graph*>(dlg.Player());
}

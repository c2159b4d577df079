#pragma once
// What the capture engine's tests share: the virtual camera plugged in for a test, a window that
// answers the engine's notices as the capture window does, and DV recordings described scene by
// scene (the splitter tests' fixtures).

#include "capture/DVCaptureSession.h"
#include "capture/split/tests/SplitTestSupport.h"

#include "core/testsupport/PlayerTestSupport.h"
#include "fixtures/Tools.h"
#include "win32/Messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace capturetest {

namespace fs = std::filesystem;

constexpr uint64_t kDeckId = 0x4B4F425556440001ull;
constexpr uint64_t kCameraId = 0x4B4F425556440002ull;

// KOBU_VIRTUAL_DV and its script while the object lives.
struct VirtualDv {
    VirtualDv(const fs::path& file, const std::string& script = "")
    {
        setenv("KOBU_VIRTUAL_DV", file.c_str(), 1);
        setenv("KOBU_VIRTUAL_DV_SCRIPT", script.c_str(), 1);
    }
    ~VirtualDv()
    {
        unsetenv("KOBU_VIRTUAL_DV");
        unsetenv("KOBU_VIRTUAL_DV_SCRIPT");
    }
};

// Answers the engine's notices as the capture window does, and keeps what they said.
class EngineWindow {
public:
    EngineWindow()
    {
        static const bool registered = [] {
            WNDCLASS wc{};
            wc.lpfnWndProc = &EngineWindow::Proc;
            wc.lpszClassName = "KobuCaptureEngineTestWindow";
            return RegisterClass(&wc) != 0;
        }();
        (void)registered;
        m_hwnd = CreateWindow("KobuCaptureEngineTestWindow", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        SetWindowLongPtr(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~EngineWindow() { DestroyWindow(m_hwnd); }
    HWND Handle() const { return m_hwnd; }

    void Attach(CDVCaptureSession* session) { m_session = session; }

    // Pumps messages until the condition holds or the time is up.
    template <class Condition>
    bool PumpUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessage(&msg);
        }
        return true;
    }

    bool finished = false;
    bool removed = false;
    HRESULT failure = S_OK;
    int endedByLimit = -1;     // wParam of the last WM_APP + 3
    int64_t duration = -1;
    int64_t dropped = -1;
    int64_t dateTimeNotices = 0;
    WPARAM lastTime = 0;
    LPARAM lastDate = 0;
    std::vector<long> modes;

private:
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<EngineWindow*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
        if (!self || !self->m_session || message <= WM_APP || message > WM_APP + 8)
            return DefWindowProc(hwnd, message, wParam, lParam);
        CDVCaptureSession& s = *self->m_session;
        switch (message - WM_APP) {
        case CDVCaptureGraph::NoticeGraphEvent: {
            bool removed = false, finished = false;
            const HRESULT hr = s.OnGraphNotify(lParam, &removed, &finished);
            self->removed |= removed;
            self->finished |= finished;
            if (FAILED(hr) && SUCCEEDED(self->failure)) {
                self->failure = hr;
                // As the window tears down after a failure.
                if (lParam == 1)
                    s.FinishCurrentFile();
                s.LogError(hr);
                s.LogCaptureEnd();
            }
            break;
        }
        case CDVCaptureGraph::NoticeNewFile:
            if (FAILED(s.StartNextFile()) && SUCCEEDED(self->failure))
                self->failure = E_FAIL;
            break;
        case CDVCaptureGraph::NoticeCaptureEnded:
            self->endedByLimit = int(wParam);
            break;
        case CDVCaptureGraph::NoticeDateTime:
            ++self->dateTimeNotices;
            self->lastTime = wParam;
            self->lastDate = lParam;
            break;
        case CDVCaptureGraph::NoticeDuration:
            self->duration = int64_t(uint64_t(uint32_t(wParam)) | uint64_t(uint32_t(lParam)) << 32);
            break;
        case CDVCaptureGraph::NoticeDropped:
            self->dropped = int64_t(uint64_t(uint32_t(wParam)) | uint64_t(uint32_t(lParam)) << 32);
            break;
        case CDVCaptureGraph::NoticeMode:
            if (self->modes.empty() || self->modes.back() != long(lParam))
                self->modes.push_back(long(lParam));
            break;
        default:
            break;
        }
        return 0;
    }

    HWND m_hwnd = nullptr;
    CDVCaptureSession* m_session = nullptr;
};

// A session on the device, its notices going to the window, started (preview into a hidden window
// when asked).
inline HRESULT StartSession(CDVCaptureSession& session, EngineWindow& window, uint64_t id, HWND preview = nullptr)
{
    window.Attach(&session);
    session.SetNotify(window.Handle());
    session.SetPreview(preview, 2);
    return session.Start(DWORD(id), DWORD(id >> 32));
}

// Sends Play and waits until the graph has heard the deck play.
inline bool Play(CDVCaptureSession& session, EngineWindow& window)
{
    bool busy = false;
    return session.Graph()->SendTransportCommand(ED_MODE_PLAY, &busy) && !busy &&
           window.PumpUntil([&] { return session.Graph()->DeviceMode() == ED_MODE_PLAY; });
}

// A scene of so many frames whose time code starts at hours:minutes:00:00.
inline splittest::Scene At(int frames, int hours, int minutes)
{
    splittest::Scene s;
    s.frames = frames;
    s.timecode = {hours, minutes, 0, 0};
    return s;
}

// Writes the scenes as a type-2 DV AVI with ffmpeg's pictures.
inline fs::path SceneFile(const fs::path& dir, const std::vector<splittest::Scene>& scenes,
                          fixtures::DvSystem system = fixtures::DvSystem::Pal)
{
    const auto frames = splittest::MakeFrames(system, scenes, true);
    fixtures::DvFileOptions o;
    o.container = fixtures::DvContainer::Avi2;
    const fs::path path = dir / "tape.avi";
    std::string error;
    EXPECT_TRUE(fixtures::WriteDvFile(path, system, frames, o, &error)) << error;
    return path;
}

// The captured files beside the base, in name order (no log).
inline std::vector<fs::path> CapturedFiles(const fs::path& dir)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".avi")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// ffprobe's count of decoded video frames of a file; -1 when it cannot read it.
inline int64_t ProbedFrames(const fs::path& path)
{
    auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                   "-show_entries", "stream=nb_read_frames,codec_name", "-of",
                                   "default=nw=1:nk=1", path.string()});
    const auto lines = fixtures::OutputLines(r.out);
    if (r.exitCode != 0 || lines.size() < 2 || lines[0] != "dvvideo")
        return -1;
    return std::stoll(lines[1]);
}

} // namespace capturetest

#pragma once
// CAVCAudioGraph: extracts the sound of an AVCHD clip, whole or in the marked range: HDMV LPCM as
// a WAV file (the reader turns it into PCM), AC-3 unchanged as a raw AC-3 file. It runs without a
// clock; progress counts the reader's chunks.

#include "avchd/AvcFileGraph.h"
#include "core/graph/AudioFileSinks.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

class CAVCAudioGraph : public CAvcFileGraph {
public:
    CAVCAudioGraph();
    ~CAVCAudioGraph();

    // The window that hears the graph's events and their message; set before Build.
    HWND m_hNotifyWnd = nullptr;
    UINT m_uNotifyMsg = 0;

    HRESULT Build(const char* source, const char* output);
    // Bytes written so far (the WAV's data, or the AC-3 writer's last write); 0 before Build.
    int32_t GetSink() const { return m_sinks.BytesWritten(); }
    // S_OK when the graph was never built.
    HRESULT Run();
    HRESULT Stop();
    // True with the code and first parameter of the first end event; false (with the last event's
    // when any was queued) otherwise.
    bool GetEvent(LONG* code, LONG_PTR* param);

    bool IsBuilt() const { return m_built; }

private:
    // Fails the build, taking away an output file it made.
    HRESULT FailBuild(HRESULT hr, const std::string& text);

    CAudioFileSinks m_sinks;
    bool m_built = false;
};

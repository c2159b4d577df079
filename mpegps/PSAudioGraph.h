#pragma once
// CPSAudioGraph: writes the sound of an MPEG-2 program stream, whole or in the marked range: 16-bit
// LPCM and MPEG-1 audio as a WAV file, AC-3 as stored as a raw AC-3 file. It runs without a clock;
// progress counts the reader's 98,304-byte blocks.

#include "core/graph/AudioFileSinks.h"
#include "core/graph/ReaderFileGraph.h"
#include "mpegps/PSDemultiplexor.h"
#include "win32/WinTypes.h"

#include <cstdint>

class CPSAudioGraph : public CReaderFileGraph<PSDemultiplexor> {
public:
    CPSAudioGraph();
    ~CPSAudioGraph();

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
    bool GetEvent(LONG* code, LONG_PTR* param) { return TakeEndEvent(code, param); }

    bool IsBuilt() const { return m_built; }

private:
    // Fails the build, taking away an output file it made.
    HRESULT FailBuild(HRESULT hr, const std::string& text);

    CAudioFileSinks m_sinks;
    bool m_built = false;
};

#pragma once
// CMP4AudioGraph: extracts the sound of an MP4/MOV clip, whole or between two frames, through the
// clip's demultiplexer: PCM (either byte order, two mono tracks merged) as a WAV file, AC-3 as raw
// AC-3 frames and AAC as an ADTS stream. It runs without a clock; the video goes to a null
// renderer so that the demultiplexer paces by the sound alone.

#include "com/ComPtr.h"
#include "core/graph/AudioFileSinks.h"
#include "core/graph/GraphHolder.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

namespace Mpeg4DemuxNamespace {
class Mpeg4Demultiplexor;
}

class CMP4AudioGraph : public CGraphHolder {
public:
    CMP4AudioGraph();
    ~CMP4AudioGraph();

    // Where the graph's events go; set before Build.
    HWND m_hNotifyWnd = nullptr;
    UINT m_uNotifyMsg = 0;

    HRESULT Build(const char* source, const char* output);
    // Frame numbers; a negative stop frame means the end of the movie.
    void SetRange(int64_t startFrame, int64_t stopFrame);
    // 100-ns units from the range's start.
    HRESULT GetPosition(int64_t* position);
    // Bytes written so far (the WAV's data, or the writer's last write).
    int64_t GetProgress() const;
    HRESULT Run();
    HRESULT Stop();

    bool IsBuilt() const { return m_built; }
    // 100-ns units: the movie (or, after SetRange, the range); 0 before Build.
    int64_t Duration() const { return m_duration; }
    int64_t FrameDuration() const { return m_frameDuration; }
    int64_t RangeStart() const { return m_start; }
    const std::string& LastError() const { return m_errorText; }
    IMediaEventEx* MediaEvent() const { return m_pEvent; }
    // True with the code and first parameter of the first end event queued.
    bool GetEvent(LONG* code, LONG_PTR* param) { return TakeGraphEndEvent(m_pEvent, code, param); }
    IGraphBuilder* Graph() const { return m_pGraph; }

private:
    HRESULT Fail(HRESULT hr, const std::string& text);
    HRESULT BuildCompressed(IPin* audio, const char* output, bool aac);
    HRESULT BuildPcm(IPin* audio, const char* output);

    CComPtr<IGraphBuilder> m_pGraph;
    CComPtr<IMediaControl> m_pControl;
    CComPtr<IMediaEventEx> m_pEvent;
    CComPtr<IMediaSeeking> m_pSeeking;
    CComPtr<IBaseFilter> m_pDemuxFilter;
    Mpeg4DemuxNamespace::Mpeg4Demultiplexor* m_pDemux = nullptr;
    CAudioFileSinks m_sinks;
    int32_t m_audioKind = 0;
    uint8_t m_adts[7] = {};
    std::string m_errorText;
    std::string m_output;
    bool m_built = false;
    int64_t m_movieDuration = 0;
    int64_t m_duration = 0;
    int64_t m_frameDuration = 0;
    int64_t m_start = 0;
};

#pragma once
// CDVConvertGraphBase: what the DV conversion and audio-extraction graph objects share: the graph
// manager and its control, event and seeking interfaces, the owner's window and message, the built
// flag and the last failure text; their run, stop, position, state and completion operations; and
// the build steps they have in common (the AVI source, system filters by class id, the file
// writer, the route through the type connector, the "INFO/KoBu" placeholder).

#include "core/graph/GraphHolder.h"
#include "dv/AviReadLosses.h"
#include "dshow/base/Streams.h"

#include "com/ComPtr.h"

#include <string>

class AVIDemultiplexor;

class CDVConvertGraphBase : public CGraphHolder {
public:
    CDVConvertGraphBase();
    // The window's tools own the engines through this base.
    virtual ~CDVConvertGraphBase();

    // The window that hears the graph's events and their message; set before building.
    HWND m_hNotifyWnd = nullptr;
    UINT m_uNotifyMsg = 0;

    HRESULT Run();
    HRESULT Stop();
    // The failure text of a type 2 whose second sound stream would be lost.
    static const char* const kSecondPairLost;
    HRESULT GetCurrentPosition(LONGLONG* pPosition);
    HRESULT GetState(OAFilterState* pState);
    // 1 with the code and its first parameter when the graph completed, was aborted or failed;
    // 0 when no such event is queued. A graph that must read its whole source ends as failed
    // (VFW_E_INVALID_FILE_FORMAT, the error text saying where) when its AVI source read no frame or
    // left chunks out.
    int CheckCompletion(LONG* pCode, LONG_PTR* pParam);
    // What an AVI source left out of a run, in words (empty when it left nothing out).
    static std::string ReadLossText(const AviReadLosses& losses, int64_t totalFrames);
    std::string GetErrorText() const { return m_errorText; }
    bool IsBuilt() const { return m_bBuilt; }
    IGraphBuilder* Graph() const { return m_pGraph; }

protected:
    // The texts of the run and stop failures, and whether Stop waits for the graph to settle.
    struct ControlTexts {
        const char* run = "Could not run graph";
        const char* stop = "Could not stop convert graph";
        bool waitAfterStop = true;
    };
    void SetControlTexts(const ControlTexts& texts) { m_texts = texts; }

    // Keeps the text of a failed step; the step's HRESULT, or E_FAIL when it has none.
    HRESULT Fail(HRESULT hr, const char* text);
    HRESULT Fail(HRESULT hr, const std::string& text) { return Fail(hr, text.c_str()); }

    // The graph manager and its interfaces (with the event sink when asked for).
    HRESULT CreateGraph(IMediaEventSink** ppSink = nullptr);
    // An AVIDemultiplexor loaded from the path and added as "AVI Demux".
    HRESULT AddAviSource(const char* path, CComPtr<IBaseFilter>& demux, AVIDemultiplexor** ppDemux = nullptr);
    HRESULT AddFilter(IBaseFilter* pFilter, const char* name, const char* addText);
    // A system filter by class id, added under the name.
    HRESULT AddSystemFilter(REFCLSID clsid, const char* name, const char* createText, const char* addText,
                            IBaseFilter** ppFilter);
    // "DV Splitter" and its input pin.
    HRESULT AddDvSplitter(CComPtr<IBaseFilter>& splitter, CComPtr<IPin>& input);
    // "DV TS" fed from the upstream pin, and "DV Mux" after it.
    HRESULT AddTimestampFixAndDvMux(IPin* pUpstream, const char* connectText, CComPtr<IBaseFilter>& dvMux,
                                    const char* muxText = "Failed to connect pins");
    // The file writer under the output path, in overwrite mode, fed by the upstream filter.
    HRESULT AddFileWriter(const char* path, IBaseFilter* pUpstream, const char* connectText);
    // When the splitter's input carries a DVINFO without audio mode, reroutes its upstream pin
    // through a "DV Subtype Filter" so that the splitter offers the audio.
    HRESULT RouteThroughTypeConnector(IBaseFilter* pSplitter, IPin* pSplitterInput);
    // "Audio Trans" between an audio output pin and the DV multiplexer.
    HRESULT AddAudioTrans(IPin* pAudio, IBaseFilter* pDvMux,
                          const char* connectText = "Could not connect AVI splitter to Audio trans");
    // The DV splitter's video and then every sound pair it offers into the AVI multiplexer: a
    // 12-bit four-channel recording has two, and a pair left out would be lost.
    HRESULT ConnectSplitterToAviMux(IBaseFilter* pSplitter, IBaseFilter* pAviMux, const char* videoText);
    // An "Audio Trans" from each sound pair the DV splitter offers (its video connected already)
    // into the DV multiplexer, which writes two pairs back as 12-bit four-channel sound.
    HRESULT ConnectSplitterAudio(IBaseFilter* pSplitter, IBaseFilter* pDvMux, const char* connectText);
    // Fails with a clear text when the type 2's second sound stream would be lost: only its first
    // stream goes back into the frames, so the second pair survives where the frames carry it.
    HRESULT CheckSecondSoundPair(AVIDemultiplexor* pDemux);
    // The placeholder text as "INFO/KoBu" in the AVI multiplexer's property bag.
    HRESULT WriteInfoPlaceholder(IBaseFilter* pAviMux, const std::string& text);
    // The graph's events go to the owner's window with the instance value as their lParam.
    HRESULT SetNotifyAndNoClock(LONG_PTR instance = 0);

    // Set by a graph whose output is the whole of its source (a conversion): a frame its source
    // cannot read makes the run a failure, never a shorter output.
    bool m_bWholeSource = false;
    // The source AddAviSource added (owned by the graph).
    AVIDemultiplexor* m_pAviSource = nullptr;

    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
    IMediaEventEx* m_pEvents = nullptr;
    IMediaSeeking* m_pSeeking = nullptr;
    bool m_bBuilt = false;
    std::string m_errorText;

private:
    ControlTexts m_texts;
};

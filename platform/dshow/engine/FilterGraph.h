#pragma once
// The filter graph manager (CLSID_FilterGraph): building (names, direct and intelligent
// connection through the filter mapper), state changes of all filters, the reference clock,
// seeking through the renderers, and the event queue with its notify window. Its sources go by
// concern: FilterGraph.cpp (the filters it holds), FilterGraphBuilding.cpp (adding and connecting),
// FilterGraphState.cpp (state and clock), FilterGraphEvents.cpp, FilterGraphSeeking.cpp (seeking
// and position).

#include "com/ComPtr.h"
#include "dshow/base/ComBase.h"
#include "dshow/base/Interfaces.h"
#include "dshow/base/SeekingPosition.h"
#include "dshow/base/WxUtil.h"

#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class CFilterGraph : public CUnknown,
                     public IFilterGraph2,
                     public IMediaControl,
                     public IMediaEventEx,
                     public IMediaEventSink,
                     public IMediaSeeking,
                     public CSeekingPosition,
                     public IMediaFilter {
public:
    CFilterGraph(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CFilterGraph() override;

    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* pFilter, LPCSTR pName) override;
    HRESULT RemoveFilter(IBaseFilter* pFilter) override;
    HRESULT EnumFilters(IEnumFilters** ppEnum) override;
    HRESULT FindFilterByName(LPCSTR pName, IBaseFilter** ppFilter) override;
    HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    HRESULT Reconnect(IPin* ppin) override;
    HRESULT Disconnect(IPin* ppin) override;
    HRESULT SetDefaultSyncSource() override;

    // IGraphBuilder
    HRESULT Connect(IPin* ppinOut, IPin* ppinIn) override;
    HRESULT Render(IPin* ppinOut) override;
    HRESULT RenderFile(LPCSTR lpcwstrFile, LPCSTR lpcwstrPlayList) override;
    HRESULT AddSourceFilter(LPCSTR lpcwstrFileName, LPCSTR lpcwstrFilterName, IBaseFilter** ppFilter) override;
    HRESULT SetLogFile(DWORD_PTR hFile) override;
    HRESULT Abort() override;
    HRESULT ShouldOperationContinue() override;

    // IFilterGraph2
    HRESULT AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCSTR lpcwstrFilterName,
                                      IBaseFilter** ppFilter) override;
    HRESULT ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) override;
    HRESULT RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) override;

    // IMediaControl (and IMediaFilter)
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(LONG msTimeout, OAFilterState* pfs) override;
    HRESULT RenderFile(LPCSTR strFilename) override;
    HRESULT StopWhenReady() override;

    // IMediaFilter
    HRESULT GetClassID(CLSID* pClassID) override;
    HRESULT Run(REFERENCE_TIME tStart) override;
    HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    HRESULT SetSyncSource(IReferenceClock* pClock) override;
    HRESULT GetSyncSource(IReferenceClock** pClock) override;

    // IMediaEvent(Ex)
    HRESULT GetEventHandle(OAEVENT* hEvent) override;
    HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override;
    HRESULT WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
    HRESULT CancelDefaultHandling(LONG lEvCode) override;
    HRESULT RestoreDefaultHandling(LONG lEvCode) override;
    HRESULT FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
    HRESULT SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
    HRESULT SetNotifyFlags(LONG lNoNotifyFlags) override;
    HRESULT GetNotifyFlags(LONG* lplNoNotifyFlags) override;

    // IMediaEventSink
    HRESULT Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // IMediaSeeking
    HRESULT GetCapabilities(DWORD* pCapabilities) override;
    HRESULT CheckCapabilities(DWORD* pCapabilities) override;
    HRESULT IsFormatSupported(const GUID* pFormat) override;
    HRESULT QueryPreferredFormat(GUID* pFormat) override;
    HRESULT GetTimeFormat(GUID* pFormat) override;
    HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
    HRESULT SetTimeFormat(const GUID* pFormat) override;
    HRESULT GetDuration(LONGLONG* pDuration) override;
    HRESULT GetStopPosition(LONGLONG* pStop) override;
    HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
    HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                              const GUID* pSourceFormat) override;
    HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
    HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    HRESULT SetRate(double dRate) override;
    HRESULT GetRate(double* pdRate) override;
    HRESULT GetPreroll(LONGLONG* pllPreroll) override;

    // IMediaPosition: CSeekingPosition over the graph's IMediaSeeking.

private:
    struct FilterEntry {
        ComPtr<IBaseFilter> filter;
        std::string name;
    };
    struct Event {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    bool InGraph(IBaseFilter* pFilter) const;
    bool PinInGraph(IPin* pPin) const;
    std::string UniqueName(LPCSTR pName, bool* pRenamed) const;
    // The filters ordered so that every filter comes before the filters upstream of it.
    std::vector<IBaseFilter*> DownstreamFirst() const;
    std::vector<ComPtr<IMediaSeeking>> RendererSeeking() const;
    static bool IsRenderer(IBaseFilter* pFilter);

    HRESULT ConnectInternal(IPin* ppinOut, IPin* ppinIn, int depth);
    HRESULT RenderInternal(IPin* ppinOut, int depth);
    // The registered filters that may take the output pin's types, highest merit first, with
    // their names.
    std::vector<std::pair<ComPtr<IMoniker>, std::string>> CandidateFilters(IPin* ppinOut) const;
    HRESULT AddCandidate(IMoniker* pMoniker, const std::string& name, IBaseFilter** ppFilter);
    // The search of intelligent connection: each candidate filter for ppinOut is added and
    // ppinOut connected to its free inputs in turn until next, given the candidate's pins once
    // connected, succeeds; that candidate stays and next's result is returned, else E_FAIL.
    HRESULT ThroughCandidate(IPin* ppinOut,
                             const std::function<HRESULT(const std::vector<ComPtr<IPin>>& pins)>& next);

    HRESULT PauseInternal();
    HRESULT RunInternal(bool reuseStreamTime);
    HRESULT StopInternal();
    void ResetCompletion();
    REFERENCE_TIME StreamTimeNow();

    IMediaSeeking* PositionSeeking() override { return this; }

    void QueueEvent(LONG code, LONG_PTR param1, LONG_PTR param2);
    bool HasDefaultHandling(LONG code) const;

    CCritSec m_lock;  // building, state and seeking
    std::vector<FilterEntry> m_filters;
    LONG m_version = 0;
    FILTER_STATE m_state = State_Stopped;

    ComPtr<IReferenceClock> m_pClock;
    bool m_bClockSetByApp = false;
    REFERENCE_TIME m_tStart = 0;            // the clock time of stream time 0 while running
    REFERENCE_TIME m_rtPausedStream = 0;    // the stream time reached when paused
    REFERENCE_TIME m_rtSegmentStart = 0;    // the position stream time 0 stands for
    REFERENCE_TIME m_rtStoppedAt = 0;       // the position when stopped
    double m_dRate = 1.0;
    std::atomic<bool> m_bAbort{false};

    // Events; guarded by m_eventMutex only, so that filters may report from any thread.
    std::mutex m_eventMutex;
    std::deque<Event> m_events;
    CAMEvent m_evQueued{TRUE};
    HWND m_hwndNotify = nullptr;
    LONG m_lNotifyMsg = 0;
    LONG_PTR m_lNotifyInstance = 0;
    LONG m_lNotifyFlags = 0;
    std::set<LONG> m_cancelled;
    std::set<IBaseFilter*> m_renderers;  // counted at the start of streaming
    std::set<IBaseFilter*> m_completed;
    bool m_bCompleteSent = false;
    HRESULT m_hrComplete = S_OK;
    bool m_bCompletionSignalled = false;  // for WaitForCompletion
    LONG m_lCompletionCode = 0;
};


/*
 * Wraps a raw DV file into an AVI with a DirectShow graph of source, AVI mux and file writer, with
 * a DV splitter between source and mux for type 2. Build connects the filters from the source
 * towards the file, then takes away the clock, sets up the event window and writes the
 * placeholder. Each failing step but the clock ends Build with an error.
 */
#include "dv/RawDVToAVIGraph.h"

#include "core/graph/GraphPins.h"
#include "dv/DVRawSource.h"

#include "com/ComPtr.h"

CRawDVToAVIGraph::CRawDVToAVIGraph()
{
    ControlTexts texts;
    texts.run = "Could not run source graph";
    texts.stop = "Could not stop source graph";
    texts.waitAfterStop = false;
    SetControlTexts(texts);
}

CRawDVToAVIGraph::~CRawDVToAVIGraph() = default;

// 34 × 4 + 3 = 139 characters; the last "kobu" is cut short to reach that length.
std::string CRawDVToAVIGraph::PlaceholderText()
{
    std::string text;
    for (int i = 0; i < 34; ++i)
        text += "kobu";
    return text + "kob";
}

LONGLONG CRawDVToAVIGraph::GetDuration()
{
    // Without a seeking interface, as before Build, the answer is 0, the same as for a failed
    // query.
    LONGLONG duration = 0;
    if (!m_pSeeking || FAILED(m_pSeeking->GetDuration(&duration)))
        return 0;
    return duration;
}

HRESULT CRawDVToAVIGraph::Build(const char* sourcePath, const char* outputPath, int32_t targetType)
{
    HRESULT hr = CreateGraph();
    if (FAILED(hr))
        return hr;
    HRESULT created = S_OK;
    auto* pSource = new (std::nothrow) CDVRawSource(&created);
    // This reference keeps the filter alive and frees it on an early return; pSource is kept
    // beside it only to reach Pin(), which IBaseFilter lacks.
    CComPtr<IBaseFilter> source(pSource);
    if (!pSource || FAILED(created) || !pSource->Pin()->Load(sourcePath))
        return Fail(E_FAIL, "Could not load file in Raw DV Source");
    if (FAILED(hr = AddFilter(source, "Raw DV Source", "Could not add Raw DV Source")))
        return hr;
    CComPtr<IBaseFilter> aviMux;
    if (FAILED(hr = AddSystemFilter(CLSID_AviDest, "AVI Mux", "Could not create AVI Mux", "Could not add AVI Mux", &aviMux)))
        return hr;

    if (targetType == 2) {
        CComPtr<IBaseFilter> splitter;
        if (FAILED(hr = AddSystemFilter(CLSID_DVSplitter, "DV Splitter", "Could not create DV splitter",
                                        "Could not add DV splitter", &splitter)))
            return hr;
        if (FAILED(hr = ConnectFiltersDirect(m_pGraph, source, splitter)))
            return Fail(hr, "Could not connect pins");
        if (FAILED(hr = ConnectSplitterToAviMux(splitter, aviMux, "Could not connect DV splitter video to AVI Mux")))
            return hr;
    } else if (FAILED(hr = ConnectFiltersDirect(m_pGraph, source, aviMux))) {
        return Fail(hr, "Failed to connect pins");
    }
    if (FAILED(hr = AddFileWriter(outputPath, aviMux, "Could not connect avi mux to file writer")))
        return hr;

    // Without a reference clock the graph runs as fast as the disk allows, not at playback speed.
    // A graph that lacks the interface keeps its clock, and Build goes on.
    CComPtr<IMediaFilter> filter;
    if (SUCCEEDED(m_pGraph->QueryInterface(IID_PPV_ARGS(&filter))))
        filter->SetSyncSource(nullptr);
    if (FAILED(hr = m_pEvents->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hNotifyWnd), static_cast<LONG>(m_uNotifyMsg), 0)))
        return Fail(hr, "Could not set notify hwnd");
    if (FAILED(hr = WriteInfoPlaceholder(aviMux, PlaceholderText())))
        return hr;
    // Set only after the last step that can fail, so a half-connected graph is not marked as
    // built.
    m_bBuilt = true;
    return S_OK;
}

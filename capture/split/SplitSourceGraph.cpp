/*
 * Builds and runs the writing graph, which takes frames from the queue through a push source and
 * stores them as an AVI file. For type 1 the source feeds the AVI Mux directly; for type 2 a DV
 * splitter separates video and audio first. Build must succeed before Run, and it needs the
 * queue's DV format before it connects anything. Failures reach the owner's text with " (source)"
 * behind them.
 */
#include "capture/split/SplitSourceGraph.h"

#include "capture/split/DVFrameQueue.h"
#include "capture/split/PushSourceSplitter.h"
#include "capture/split/SplitOwner.h"
#include "core/graph/GraphPins.h"
#include "dshow/filters/DvDif.h"

#include <cstring>

CSplitSourceGraph::CSplitSourceGraph() { SetControlTexts({"Could not run source graph", "Could not stop graph", true}); }

CSplitSourceGraph::~CSplitSourceGraph()
{
    // Notifications are switched off first, so no window message is sent while the graph is taken
    // down.
    if (m_pEvents)
        m_pEvents->SetNotifyWindow(0, 0, 0);
    // A push source waiting for a frame ends its stream.
    if (m_pQueue)
        m_pQueue->AbortPop();
    if (m_pControl)
        CDVConvertGraphBase::Stop();
}

// Joins 28 copies of the word with spaces, which gives 4 + 27 * 5 = 139 characters each time.
std::string CSplitSourceGraph::PlaceholderText()
{
    std::string text = "kobu";
    for (int i = 1; i < 28; ++i)
        text += " kobu";
    return text;
}

HRESULT CSplitSourceGraph::Report(HRESULT hr)
{
    if (FAILED(hr) && m_pOwner)
        m_pOwner->SetErrorText(GetErrorText() + " (source)");
    return hr;
}

HRESULT CSplitSourceGraph::Build(const char* outputPath, CDVFrameQueue* queue, int32_t dvType)
{
    HRESULT hr = BuildSteps(outputPath, queue, dvType);
    if (FAILED(hr))
        return Report(hr);
    // Kept only after success, so the destructor of a graph that failed to build leaves the queue
    // alone.
    m_pQueue = queue;
    m_bBuilt = true;
    return S_OK;
}

HRESULT CSplitSourceGraph::BuildSteps(const char* outputPath, CDVFrameQueue* queue, int32_t dvType)
{
    // Tested before the graph is created, so a wrong type leaves nothing to take down.
    if (dvType != 1 && dvType != 2)
        return Fail(E_FAIL, "Illegal DV AVI file type");
    HRESULT hr = CreateGraph();
    if (FAILED(hr))
        return hr;

    // The format is read now because SetQueue hands it to the source pin, which must have it
    // before its media type is agreed in a connection.
    queue->ResetPop();
    queue->PeekDvInfo(&m_dvInfo);
    // A DVINFO without audio mode would make the splitter offer no audio.
    if (dvdif::AudioMode(m_dvInfo.dwDVAAuxSrc) == 0x0F)
        m_dvInfo.dwDVAAuxSrc &= ~DWORD(0x0F00);

    HRESULT created = S_OK;
    auto* source = new (std::nothrow) CPushSourceSplitter(&created);
    m_source = source;
    if (!source || FAILED(created))
        return Fail(source ? created : E_OUTOFMEMORY, "Could not add Push Source");
    // Set only once the source was created without error, so GetDvInfo returns false after a
    // failure above.
    m_pSource = source;
    source->Pin()->SetQueue(queue, m_dvInfo);
    if (FAILED(hr = AddFilter(m_source, "Push Source", "Could not add Push Source")))
        return hr;

    CComPtr<IBaseFilter> aviMux;
    if (FAILED(hr = AddSystemFilter(CLSID_AviDest, "AVI Mux", "Could not create AVI Mux", "Could not add AVI Mux",
                                    &aviMux)))
        return hr;
    // Type 1 keeps sound and picture in one interleaved stream, while type 2 stores them as
    // separate streams.
    if (dvType == 1) {
        if (FAILED(hr = ConnectFilters(m_pGraph, m_source, aviMux)))
            return Fail(hr, "Could not connect pins");
    } else {
        CComPtr<IBaseFilter> splitter;
        if (FAILED(hr = AddSystemFilter(CLSID_DVSplitter, "DV Splitter", "Could not create DV splitter",
                                        "Could not add DV splitter", &splitter)))
            return hr;
        if (FAILED(hr = ConnectFilters(m_pGraph, m_source, splitter)))
            return Fail(hr, "Could not connect source to DV splitter");
        // The audio is written when the splitter offers it, every pair of it.
        if (FAILED(hr = ConnectSplitterToAviMux(splitter, aviMux, "Could not connect pins")))
            return hr;
    }
    // The writer comes after the streams are joined to the mux, so a failed connection ends the
    // build before the writer is added.
    if (FAILED(hr = AddFileWriter(outputPath, aviMux, "Could not connect avi mux to file writer")))
        return hr;
    if (FAILED(hr = SetNotifyAndNoClock(2)))
        return hr;
    // A text already set by the helper is more exact and is kept; the general one is used only
    // when there is none.
    if (FAILED(hr = WriteInfoPlaceholder(aviMux, PlaceholderText())))
        return m_errorText.empty() ? Fail(hr, "Could not load property bag") : hr;
    return S_OK;
}

HRESULT CSplitSourceGraph::Run() { return Report(CDVConvertGraphBase::Run()); }

bool CSplitSourceGraph::HasFinished(LONG* code, LONG_PTR* param) { return CheckCompletion(code, param) != 0; }

// The caller's array must hold 32 bytes, the size of a DVINFO. On false it is left untouched.
bool CSplitSourceGraph::GetDvInfo(BYTE info[32])
{
    if (!m_pSource)
        return false;
    const DVINFO learned = m_pSource->Pin()->GetLearnedDvInfo();
    std::memcpy(info, &learned, sizeof learned);
    return true;
}

/*
 * Builds the writing end of an audio graph along one of two routes. For WAV, AddWavDest must
 * succeed first, because ConnectThroughSizer and ConnectFileWriter both connect to the m_pWavDest
 * it leaves. For audio as stored, ConnectDumpWriter does the whole job with m_pDump. The object
 * keeps its own reference to either filter until it is destroyed, so BytesWritten can read their
 * counters whatever the graph does with its references. A failing step returns at once and leaves
 * the filters added before it in the graph.
 */
#include "core/graph/AudioFileSinks.h"

#include "com/ComPtr.h"
#include "core/graph/AudioSizerTrans.h"
#include "core/graph/Dump.h"
#include "core/graph/GraphPins.h"
#include "core/graph/WavDestFilter.h"
#include "dshow/base/Guids.h"

#include <filesystem>
#include <new>

namespace {

// The result always tests as a failure: a success code passed in comes back as E_FAIL. The text is
// copied, so a temporary string's c_str() may be passed.
HRESULT Failed(HRESULT hr, std::string* failure, const char* text)
{
    if (failure)
        *failure = text;
    return FAILED(hr) ? hr : E_FAIL;
}

} // namespace

CAudioFileSinks::~CAudioFileSinks()
{
    if (m_pWavDest) {
        m_pWavDest->Release();
        m_pWavDest = nullptr;
    }
    if (m_pDump) {
        // Pairs with the NonDelegatingAddRef in ConnectDumpWriter.
        m_pDump->NonDelegatingRelease();
        m_pDump = nullptr;
    }
}

IBaseFilter* CAudioFileSinks::WavDest() const { return m_pWavDest; }

HRESULT CAudioFileSinks::AddWavDest(IGraphBuilder* graph, std::string* failure)
{
    HRESULT made = S_OK;
    m_pWavDest = new (std::nothrow) CWavDestFilter(nullptr, &made);
    if (!m_pWavDest || FAILED(made)) {
        // No reference has been taken yet, so the object is deleted directly; clearing the pointer
        // keeps the destructor and BytesWritten off it.
        delete m_pWavDest;
        m_pWavDest = nullptr;
        return Failed(E_FAIL, failure, "Could not create Wav dest");
    }
    m_pWavDest->AddRef();
    // Set before the filter joins the graph, so that no connection can be made under another tag.
    m_pWavDest->m_wAcceptedTag = WAVE_FORMAT_PCM;
    const HRESULT hr = graph->AddFilter(m_pWavDest, "Wav Dest");
    return FAILED(hr) ? Failed(hr, failure, "Could not add Wav dest") : S_OK;
}

HRESULT CAudioFileSinks::ConnectThroughSizer(IGraphBuilder* graph, IPin* audio, bool byteSwap, std::string* failure)
{
    HRESULT made = S_OK;
    auto* sizerFilter = new (std::nothrow) CAudioSizerTrans(nullptr, &made);
    // Takes the reference that frees the sizer on an early return; the raw pointer stays in use
    // for the setting, which IBaseFilter does not offer.
    CComPtr<IBaseFilter> sizer(sizerFilter);
    if (!sizer || FAILED(made))
        return Failed(E_FAIL, failure, "Could not create audio sizer");
    // Must come before the connections, since the sizer picks its output type by this flag.
    sizerFilter->m_bByteSwap = byteSwap ? 1 : 0;
    HRESULT hr = graph->AddFilter(sizer, "Audio Sizer");
    if (FAILED(hr))
        return Failed(hr, failure, "Could not add audio sizer");
    // The input goes first: the sizer has no output type to offer until its input is connected.
    if (FAILED(hr = ConnectPinToFilterDirect(graph, audio, sizer)))
        return Failed(hr, failure, "Could not connect audio to sizer");
    if (FAILED(hr = ConnectFiltersDirect(graph, sizer, m_pWavDest)))
        return Failed(hr, failure, "Could not connect audio sizer to WAV");
    return S_OK;
}

HRESULT CAudioFileSinks::ConnectFileWriter(IGraphBuilder* graph, const char* output, std::string* failure)
{
    HRESULT hr;
    CComPtr<IBaseFilter> writer;
    if (FAILED(hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer.p))))
        return Failed(hr, failure, "Could not create the file writer");
    if (FAILED(hr = graph->AddFilter(writer, output)))
        return Failed(hr, failure, "Could not add the file writer");
    CComPtr<IFileSinkFilter2> sink;
    if (FAILED(hr = writer->QueryInterface(IID_PPV_ARGS(&sink.p))) || FAILED(hr = sink->SetFileName(output, nullptr)))
        return Failed(hr, failure, "Could not set the output file name");
    // Without this mode the system's file writer keeps an existing file's contents, and a shorter
    // recording would leave the old tail behind it.
    if (FAILED(hr = sink->SetMode(AM_FILE_OVERWRITE)))
        return Failed(hr, failure, "Could not configure file writer");
    if (FAILED(hr = ConnectFilters(graph, m_pWavDest, writer)))
        return Failed(hr, failure, "Could not connect WAV to file writer");
    return S_OK;
}

HRESULT CAudioFileSinks::ConnectAc3Writer(IGraphBuilder* graph, IPin* audio, const char* output, std::string* failure)
{
    return ConnectDumpWriter(graph, audio, output, nullptr, 0, "AC3 Writer", "AC3 writer", failure);
}

HRESULT CAudioFileSinks::ConnectDumpWriter(IGraphBuilder* graph, IPin* audio, const char* output, const BYTE* prefix,
                                           ULONG prefixBytes, const char* filterName, const std::string& writerName,
                                           std::string* failure)
{
    HRESULT made = S_OK;
    m_pDump = new (std::nothrow) CDump(nullptr, &made);
    if (!m_pDump || FAILED(made)) {
        delete m_pDump;
        m_pDump = nullptr;
        return Failed(E_FAIL, failure, "");
    }
    m_pDump->NonDelegatingAddRef();
    // Both the pointer and a non-zero length are needed; otherwise the samples are written without
    // a prefix.
    if (prefix && prefixBytes)
        m_pDump->SetHeaderPrefix(prefix, prefixBytes);
    CComPtr<IBaseFilter> filter;
    CComPtr<IFileSinkFilter> sink;
    // Each query adds a reference of its own, released on return, beside the one m_pDump holds.
    HRESULT hr = m_pDump->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter.p));
    if (SUCCEEDED(hr))
        hr = m_pDump->NonDelegatingQueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink.p));
    if (FAILED(hr))
        return Failed(hr, failure, "Could not query IFileSinkFilter");
    if (FAILED(hr = sink->SetFileName(output, nullptr)))
        return Failed(hr, failure, ("Could not configure the " + writerName).c_str());
    // Recorded only once SetFileName has succeeded, so a failure before this point gives
    // RemoveOutput nothing to delete.
    m_output = output;
    if (FAILED(hr = graph->AddFilter(filter, filterName)))
        return Failed(hr, failure, ("Could not add " + writerName).c_str());
    if (FAILED(hr = ConnectPinToFilterDirect(graph, audio, filter)))
        return Failed(hr, failure, ("Could not connect audio to " + writerName).c_str());
    return S_OK;
}

int64_t CAudioFileSinks::BytesWritten() const
{
    if (m_pWavDest)
        return int64_t(m_pWavDest->m_cbWavData);
    if (m_pDump)
        return int64_t(m_pDump->BytesWritten());
    return 0;
}

// The error_code overload does not throw, so a file that is missing or cannot be deleted is passed
// over. The path is cleared either way, which makes a second call do nothing.
void CAudioFileSinks::RemoveOutput()
{
    if (!m_output.empty()) {
        std::error_code ec;
        std::filesystem::remove(m_output, ec);
        m_output.clear();
    }
}

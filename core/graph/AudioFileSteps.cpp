/*
 * Provides two build steps as free functions that keep no state: the caller owns what they make
 * and passes in what they connect to. Each runs in the order create, name the file, add to the
 * graph, connect, and stops at the first failure without removing a filter already added.
 */
#include "core/graph/AudioFileSteps.h"

#include "com/ComPtr.h"
#include "core/graph/Dump.h"
#include "core/graph/GraphPins.h"
#include "dshow/base/Guids.h"

#include <new>

namespace {

// Turns a success code into E_FAIL, which AddWavFileWriter relies on when an interface is absent
// while hr still holds S_OK.
HRESULT Failed(HRESULT hr, const std::string& text, std::string* failure)
{
    if (failure)
        *failure = text;
    return FAILED(hr) ? hr : E_FAIL;
}

} // namespace

HRESULT AddDumpWriter(IGraphBuilder* graph, IPin* audio, const char* output, const BYTE* prefix, ULONG prefixBytes,
                      const char* filterName, const std::string& writerName, CDump** dump, bool* made,
                      std::string* failure)
{
    HRESULT created = S_OK;
    CDump* d = new (std::nothrow) CDump(nullptr, &created);
    if (!d || FAILED(created)) {
        // Returns before *dump is written, so the caller should start with a null pointer there.
        delete d;
        return Failed(E_FAIL, "", failure);
    }
    // This reference passes to the caller through *dump, who must drop it with
    // NonDelegatingRelease, on failure too.
    d->NonDelegatingAddRef();
    *dump = d;
    if (prefix && prefixBytes)
        d->SetHeaderPrefix(prefix, prefixBytes);
    CComPtr<IBaseFilter> filter;
    CComPtr<IFileSinkFilter> sink;
    HRESULT hr = d->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter.p));
    if (SUCCEEDED(hr))
        hr = d->NonDelegatingQueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink.p));
    if (FAILED(hr))
        return Failed(hr, "Could not query IFileSinkFilter", failure);
    // *made is only ever set to true, and only after this succeeds; the caller starts it as false.
    if (FAILED(hr = sink->SetFileName(output, nullptr)))
        return Failed(hr, "Could not configure the " + writerName, failure);
    *made = true;
    if (FAILED(hr = graph->AddFilter(filter, filterName)))
        return Failed(hr, "Could not add " + writerName, failure);
    if (FAILED(hr = ConnectPinToFilterDirect(graph, audio, filter)))
        return Failed(hr, "Could not connect audio to " + writerName, failure);
    return S_OK;
}

HRESULT AddWavFileWriter(IGraphBuilder* graph, IBaseFilter* wavDest, const char* output, std::string* failure)
{
    CComPtr<IBaseFilter> writer;
    HRESULT hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer.p));
    if (FAILED(hr))
        return Failed(hr, "Could not create the file writer", failure);
    if (FAILED(hr = graph->AddFilter(writer, output)))
        return Failed(hr, "Could not add the file writer", failure);
    CComQIPtr<IFileSinkFilter2> sink(writer);
    // When the query gives no interface, hr is still the S_OK of AddFilter, and Failed makes it
    // E_FAIL.
    if (!sink || FAILED(hr = sink->SetFileName(output, nullptr)))
        return Failed(hr, "Could not set the output file name", failure);
    if (FAILED(hr = sink->SetMode(AM_FILE_OVERWRITE)))
        return Failed(hr, "Could not configure file writer", failure);
    // Comes last, when the writer already has its file name and mode.
    if (FAILED(hr = ConnectFilters(graph, wavDest, writer)))
        return Failed(hr, "Could not connect WAV to file writer", failure);
    return S_OK;
}

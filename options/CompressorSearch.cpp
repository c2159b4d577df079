// The AVI compressor search: every compressor of the video compressor category is bound under the
// abort guard and placed between the test source and "AVI Mux"; those whose picture reaches the
// multiplexer at full height are listed behind "Uncompressed".

#include "options/OutputCompressorSelect.h"

#include "com/DevEnum.h"
#include "com/OleAuto.h"
#include "core/graph/GraphPins.h"
#include "core/text/StatusText.h"
#include "decoders/AbortFaultGuard.h"
#include "dshow/base/Guids.h"
#include "options/DummySource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Compressors that pass the test but fail in the burn-in.
constexpr CLSID kRejected[] = {
    {0xFF890B51, 0xA4C5, 0x4B19, {0x87, 0xCF, 0x65, 0xD8, 0x6E, 0xC1, 0x2F, 0x1C}},
    {0xFF890B41, 0xA4C5, 0x4B19, {0x87, 0xCF, 0x65, 0xD8, 0x6E, 0xC1, 0x2F, 0x1C}},
    {0xFF890B61, 0xA4C5, 0x4B19, {0x87, 0xCF, 0x65, 0xD8, 0x6E, 0xC1, 0x2F, 0x1C}},
    {0x25AD5750, 0x4DE0, 0x4CF8, {0x95, 0x2A, 0x2A, 0xEF, 0x53, 0xAC, 0x43, 0x21}},
    {0x25AD5780, 0x4DE0, 0x4CF8, {0x95, 0x2A, 0x2A, 0xEF, 0x53, 0xAC, 0x43, 0x21}},
    {0x25AD5720, 0x4DE0, 0x4CF8, {0x95, 0x2A, 0x2A, 0xEF, 0x53, 0xAC, 0x43, 0x21}},
    {0x25AD5740, 0x4DE0, 0x4CF8, {0x95, 0x2A, 0x2A, 0xEF, 0x53, 0xAC, 0x43, 0x21}},
    {0x25AD5760, 0x4DE0, 0x4CF8, {0x95, 0x2A, 0x2A, 0xEF, 0x53, 0xAC, 0x43, 0x21}},
    {0xE022CD24, 0xBED2, 0x43C6, {0x91, 0x40, 0xB7, 0xE2, 0x6B, 0xC1, 0xD9, 0x1A}},
};

// Output codes of compressors that pass but are not offered.
constexpr DWORD kExcludedCodes[] = {0x4152384D /* M8RA */, 0x4159384D /* M8YA */};

} // namespace

// A subtype that differs from KobuFourccGuid(0) in Data1 alone yields Data1, for instance
// 0x4152384D for M8RA. Everything else yields 0, the code that "Uncompressed" also carries.
DWORD FourccFromSubtype(const GUID& subtype)
{
    const GUID base = KobuFourccGuid(0);
    return subtype.Data2 == base.Data2 && subtype.Data3 == base.Data3 &&
                   std::memcmp(subtype.Data4, base.Data4, sizeof base.Data4) == 0
               ? subtype.Data1
               : 0;
}

// Sets up the two fixed ends of the test chain. m_sourcePin and m_muxPin are kept, and
// TestCompressorFilter connects each candidate between them.
bool COutputCompressorSelect::BuildTestGraph()
{
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_graph))) ||
        !m_graph)
        return false;
    HRESULT hr = S_OK;
    auto* source = new (std::nothrow) CDummySource(&hr);
    if (!source)
        return false;
    IBaseFilter* sourceFilter = source;
    // Base class filters start with a reference count of 0, so this reference keeps the source
    // alive through AddFilter. The Release afterwards leaves it to the graph, or destroys it if
    // the graph never took it.
    sourceFilter->AddRef();
    if (FAILED(hr) || FAILED(m_graph->AddFilter(sourceFilter, "Src")) ||
        FAILED(FindFilterPin(sourceFilter, PINDIR_OUTPUT, &m_sourcePin))) {
        sourceFilter->Release();
        return false;
    }
    sourceFilter->Release();
    IBaseFilter* mux = nullptr;
    const bool muxReady =
        SUCCEEDED(CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&mux))) &&
        mux && SUCCEEDED(m_graph->AddFilter(mux, "AVI Mux")) && SUCCEEDED(FindFilterPin(mux, PINDIR_INPUT, &m_muxPin));
    if (mux)
        mux->Release();
    // Both pins are emptied although m_graph stays set; TestCompressorFilter checks all three and
    // then refuses every filter.
    if (!muxReady) {
        m_sourcePin.Release();
        m_muxPin.Release();
        return false;
    }
    return true;
}

// Fills m_candidateNames and m_candidateFourccs in step, so that one index means the same entry in
// both. Any new entry has to be added to the two together.
void COutputCompressorSelect::EnumerateCandidates()
{
    // Added before anything can fail, so index 0 exists even when no device enumerator is
    // available.
    m_candidateNames.emplace_back("Uncompressed");
    m_candidateFourccs.push_back(0);
    ICreateDevEnum* devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&devices))) ||
        !devices)
        return;
    IEnumMoniker* monikers = nullptr;
    // An empty category gives S_FALSE and no enumerator, which a SUCCEEDED test would let through.
    if (devices->CreateClassEnumerator(CLSID_VideoCompressorCategory, &monikers, 0) == S_OK && monikers) {
        IMoniker* moniker = nullptr;
        bool stopped = false;
        while (monikers->Next(1, &moniker, nullptr) == S_OK && moniker) {
            // A stop takes effect between two compressors, not in the middle of a test. The
            // moniker in hand is released here because break skips the release at the end of the
            // loop.
            if (m_stopRequested) {
                stopped = true;
                moniker->Release();
                break;
            }
            IPropertyBag* bag = nullptr;
            if (SUCCEEDED(AbortFaultGuard::BindToStorage(moniker, &bag, &m_abortFaultCount))) {
                VARIANT friendly;
                VariantInit(&friendly);
                DWORD code = 0;
                // The order matters: the name is read first, so a device without one is never
                // instantiated, and TestCompressor has to fill in code before it is compared with
                // the excluded ones.
                if (SUCCEEDED(bag->Read("FriendlyName", &friendly, nullptr)) && friendly.vt == VT_BSTR &&
                    TestCompressor(moniker, &code) &&
                    std::find(std::begin(kExcludedCodes), std::end(kExcludedCodes), code) == std::end(kExcludedCodes)) {
                    m_candidateFourccs.push_back(code);
                    m_candidateNames.emplace_back(KobuUtf8FromBstr(friendly.bstrVal).c_str());
                }
                VariantClear(&friendly);
                bag->Release();
            }
            moniker->Release();
            moniker = nullptr;
        }
        // The count covers both the storage bindings here and the object bindings in
        // TestCompressor. Several faults still give one warning, after the loop, and a stopped
        // search gives none.
        if (!stopped && m_abortFaultCount > 0)
            WarnThirdPartyAbortFault(m_hWnd, 1);
        monikers->Release();
    }
    devices->Release();
}

// Binds the moniker to its filter and passes it on to the graph test. The class id is compared
// with kRejected first, so a listed filter never enters the graph; one that cannot tell its class
// id fails as well.
bool COutputCompressorSelect::TestCompressor(IMoniker* moniker, DWORD* code)
{
    IBaseFilter* filter = nullptr;
    if (FAILED(AbortFaultGuard::BindToObject(moniker, &filter, &m_abortFaultCount)))
        return false;
    CLSID clsid{};
    bool passed = false;
    if (SUCCEEDED(filter->GetClassID(&clsid)) &&
        std::find(std::begin(kRejected), std::end(kRejected), clsid) == std::end(kRejected))
        passed = TestCompressorFilter(filter, code);
    filter->Release();
    return passed;
}

// Connects source, filter and multiplexer and judges the type agreed at the multiplexer's pin.
// Whatever the outcome, the filter is taken out again so that the next candidate finds both fixed
// pins free. code is written only on a pass.
bool COutputCompressorSelect::TestCompressorFilter(IBaseFilter* filter, DWORD* code)
{
    if (!m_graph || !m_sourcePin || !m_muxPin || !filter || FAILED(m_graph->AddFilter(filter, "Filter")))
        return false;
    IPin* input = nullptr;
    IPin* output = nullptr;
    bool passed = false;
    // ConnectDirect inserts no converters between the pins, so the compressor itself has to accept
    // one of the source's types.
    if (SUCCEEDED(FindFilterPin(filter, PINDIR_INPUT, &input)) && SUCCEEDED(FindFilterPin(filter, PINDIR_OUTPUT, &output)) &&
        SUCCEEDED(m_graph->ConnectDirect(m_sourcePin, input, nullptr))) {
        if (SUCCEEDED(m_graph->ConnectDirect(output, m_muxPin, nullptr))) {
            AM_MEDIA_TYPE mt{};
            if (SUCCEEDED(m_muxPin->ConnectionMediaType(&mt))) {
                // Only a VideoInfo block large enough for its header is read; any other format
                // fails the test.
                const BITMAPINFOHEADER* bih =
                    mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER)
                        ? &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader
                        : nullptr;
                // The height is negative for a top-down picture, so -1080 passes like 1080, while
                // 1072 fails.
                passed = bih && std::labs(long(bih->biHeight)) == CDummySourcePin::kHeight;
                if (passed && code)
                    *code = FourccFromSubtype(mt.subtype);
                // This frees the format block that bih points into, so bih must not be used after
                // it.
                FreeMediaType(mt);
            }
            // Disconnect breaks only its own pin's side, so it is called on both ends of each
            // connection.
            output->Disconnect();
            m_muxPin->Disconnect();
        }
        m_sourcePin->Disconnect();
        input->Disconnect();
    }
    m_graph->RemoveFilter(filter);
    if (input)
        input->Release();
    if (output)
        output->Release();
    return passed;
}

/*
 * Builds the media types and the graph that the writer filter's tests share. A rig puts the filter
 * into a graph and connects sources to its free inputs: idle ones, when a test hands samples to
 * the pin itself, or scripted ones that deliver on their own. A run then lasts until completion,
 * an abort or a timeout, and is always followed by a stop.
 */
#include "AsfMuxRig.h"

#include "dshow/base/VideoFormats.h"

namespace asftest {

CMediaType Rgb24Type(LONG width, LONG height, REFERENCE_TIME frame)
{
    CMediaType mt;
    KobuFillVideoType(&mt, MEDIASUBTYPE_RGB24, width, height, frame);
    return mt;
}

CMediaType PcmType(WORD channels, DWORD rate) { return scripted::PcmType(channels, rate, 16); }

CMediaType Ac3Type(WORD channels, DWORD rate, DWORD bytesPerSecond)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    // AC-3 is compressed, so there is no fixed sample size: the block is one byte, the bits per
    // sample are 0, and no extra bytes follow the structure.
    WAVEFORMATEX wfx{WAVE_FORMAT_DOLBY_AC3, channels, rate, bytesPerSecond, 1, 0, 0};
    mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof(wfx));
    return mt;
}

CMediaType MpegLayer3Type(WORD channels, DWORD rate, DWORD bytesPerSecond)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    const GUID subtype = KobuFourccGuid(WAVE_FORMAT_MPEG);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    MPEG1WAVEFORMAT format{};
    // The last number, 22, is the count of bytes that MPEG1WAVEFORMAT adds after its WAVEFORMATEX.
    // The tag covers all MPEG-1 audio; the layer field below is what selects Layer III.
    format.wfx = WAVEFORMATEX{WAVE_FORMAT_MPEG, channels, rate, bytesPerSecond, 1, 0, 22};
    format.fwHeadLayer = ACM_MPEG_LAYER3;
    // The header wants bits, the parameter is in bytes: 16,000 bytes a second become 128,000.
    format.dwHeadBitrate = bytesPerSecond * 8;
    mt.SetFormat(reinterpret_cast<const BYTE*>(&format), sizeof(format));
    return mt;
}

class IdleSource::Pin : public CBaseOutputPin {
public:
    Pin(IdleSource* filter, CCritSec* lock, const CMediaType& mt, HRESULT* phr)
        : CBaseOutputPin("Idle pin", filter, lock, phr, "Out"), m_type(mt)
    {
    }
    HRESULT CheckMediaType(const CMediaType* pmt) override { return *pmt == m_type ? S_OK : S_FALSE; }
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override
    {
        if (iPosition < 0)
            return E_INVALIDARG;
        if (iPosition > 0)
            return VFW_S_NO_MORE_ITEMS;
        *pmt = m_type;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override
    {
        // Keeps a larger request from the other side and only raises smaller ones, so a request of
        // zeros still becomes one buffer of 4,096 bytes.
        props->cBuffers = std::max<LONG>(props->cBuffers, 1);
        props->cbBuffer = std::max<LONG>(props->cbBuffer, 4096);
        ALLOCATOR_PROPERTIES actual{};
        return alloc->SetProperties(props, &actual);
    }

private:
    CMediaType m_type;
};

KOBU_DEFINE_GUID(CLSID_IdleSource, 0x7A1B0341, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x71);

IdleSource::IdleSource(const CMediaType& mt, HRESULT* phr)
    : CBaseFilter("Idle source", nullptr, &m_lock, CLSID_IdleSource, phr), m_pin(new Pin(this, &m_lock, mt, phr))
{
}

IdleSource::~IdleSource() { delete m_pin; }

CBasePin* IdleSource::GetPin(int n) { return n == 0 ? m_pin : nullptr; }

IPin* IdleSource::Output() { return m_pin; }

FilterRig::FilterRig()
{
    HRESULT hr = S_OK;
    filter = new CAsfMuxFilter(nullptr, &hr);
    // Holds a reference before QueryInterface is called; the raw pointer stays for calls on the
    // class itself, such as GetPinCount.
    filterRef = filter;
    filterRef->QueryInterface(IID_PPV_ARGS(&control));
    graph.Add(filter, "WMWriter");
}

// Asks for the pin count anew on each call and skips pins of other classes. Null when every input
// is connected.
CAsfMuxInputPin* FilterRig::FreeInput()
{
    const int count = filter->GetPinCount();
    for (int i = 0; i < count; ++i) {
        auto* pin = dynamic_cast<CAsfMuxInputPin*>(filter->GetPin(i));
        if (pin && !pin->IsConnected())
            return pin;
    }
    return nullptr;
}

CAsfMuxInputPin* FilterRig::AddInput(const CMediaType& mt)
{
    HRESULT hr = S_OK;
    auto* source = new IdleSource(mt, &hr);
    sources.emplace_back(source);
    graph.Add(source, ("Idle " + std::to_string(sources.size())).c_str());
    // Taken before connecting, because afterwards the same call would return a different pin. The
    // result is null if there was no free input or the connection failed.
    CAsfMuxInputPin* pin = FreeInput();
    return pin && graph.Connect(source->Output(), pin) == S_OK ? pin : nullptr;
}

HRESULT FilterRig::AddScripted(const CMediaType& mt, std::vector<scripted::Sample> script, LONG bufferSize,
                               LONG buffers)
{
    HRESULT hr = S_OK;
    auto* source = new scripted::ScriptSource(&hr, mt, std::move(script), buffers, bufferSize);
    sources.emplace_back(source);
    graph.Add(source, ("Script " + std::to_string(sources.size())).c_str());
    return graph.Connect(source->Output(), FreeInput());
}

// Returns 0 if the run did not start or no event came in time. The timeout applies to each wait
// for an event, not to the whole run, so other events on the way extend it.
LONG FilterRig::RunAndStop(HRESULT* stopResult, LONG_PTR* param, LONG timeoutMs)
{
    LONG result = 0;
    if (SUCCEEDED(graph.control->Run())) {
        LONG code;
        LONG_PTR p1, p2;
        while (graph.events->GetEvent(&code, &p1, &p2, timeoutMs) == S_OK) {
            graph.events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE || code == EC_ERRORABORT) {
                // The parameter can still be read after the event is freed, since for both of
                // these codes it is a plain result value and not a pointer.
                result = code;
                if (param)
                    *param = p1;
                break;
            }
        }
    }
    const HRESULT hr = graph.control->Stop();
    if (stopResult)
        *stopResult = hr;
    return result;
}

// A timeout of 0 takes what is queued without waiting, and the events are removed, so a second
// call shows only newer ones. Parameters are appended in step with the codes, and params is not
// cleared first.
std::vector<LONG> QueuedEvents(scripted::Graph& graph, std::vector<LONG_PTR>* params)
{
    std::vector<LONG> codes;
    LONG code;
    LONG_PTR p1, p2;
    while (graph.events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        codes.push_back(code);
        if (params)
            params->push_back(p1);
        graph.events->FreeEventParams(code, p1, p2);
    }
    return codes;
}

} // namespace asftest

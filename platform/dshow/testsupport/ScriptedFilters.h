/*
 * Feeds a filter under test from one end and records what comes out at the other. ScriptSource
 * hands out its samples on the base class's streaming thread, CaptureRenderer copies each arriving
 * sample into a list guarded by a mutex, and Graph joins and runs them. The usual order is to add
 * the filters, connect their pins, call RunToEnd and then read Samples. The end of the script
 * becomes an end of stream, and the EC_COMPLETE that follows is what RunToEnd waits for.
 */
#pragma once
// Filters of the test tree that other libraries' tests share (header only): a source that
// delivers a script of samples, and a renderer that keeps what it receives.

#include "com/Com.h"
#include "dshow/base/Streams.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace scripted {

KOBU_DEFINE_GUID(CLSID_ScriptSource, 0x7A1B0201, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x31);
KOBU_DEFINE_GUID(CLSID_CaptureRenderer, 0x7A1B0202, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x32);

// One entry of a script, which FillBuffer turns into a media sample. A stop without a start has no
// effect, because the stop is looked at only when a start is present.
struct Sample {
    std::vector<BYTE> data;
    std::optional<REFERENCE_TIME> start;  // no times when absent
    std::optional<REFERENCE_TIME> stop;   // start only when absent
    bool discontinuity = false;
    bool syncPoint = true;
    // A type on a sample announces a format change in mid-stream, beginning with that sample.
    std::optional<CMediaType> type;       // attached to the sample
};

// The bytes are taken by value and moved on, so a caller that passes a temporary pays for no copy.
// The other fields keep their defaults: a sync point, no discontinuity, no type.
inline Sample Timed(std::vector<BYTE> data, REFERENCE_TIME start, REFERENCE_TIME stop)
{
    Sample s;
    s.data = std::move(data);
    s.start = start;
    s.stop = stop;
    return s;
}

inline Sample Untimed(std::vector<BYTE> data)
{
    Sample s;
    s.data = std::move(data);
    return s;
}

// The single output pin of ScriptSource. The base class owns the thread and calls DecideBufferSize
// while connecting, OnThreadStartPlay when streaming begins and FillBuffer for each sample.
class ScriptPin : public CSourceStream {
public:
    ScriptPin(CSource* pFilter, HRESULT* phr, const CMediaType& mt, std::vector<Sample> script, LONG buffers,
              LONG bufferSize)
        : CSourceStream("Script pin", phr, pFilter, "Out"),
          m_mt(mt),
          m_script(std::move(script)),
          m_buffers(buffers),
          m_bufferSize(bufferSize)
    {
    }

    // The base class accepts a proposed type only if it equals this one, so the pin connects with
    // exactly the type given to the constructor.
    HRESULT GetMediaType(CMediaType* pmt) override
    {
        *pmt = m_mt;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override
    {
        pProps->cBuffers = m_buffers;
        pProps->cbBuffer = m_bufferSize;
        // The downstream pin's wish for alignment is kept, and an unset value of 0 is raised to 1,
        // the smallest that makes sense.
        if (pProps->cbAlign < 1)
            pProps->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        return pAlloc->SetProperties(pProps, &actual);
    }
    // Rewinds the script, so a graph that is stopped and run again delivers all of it once more.
    HRESULT OnThreadStartPlay() override
    {
        m_next = 0;
        return DeliverNewSegment(0, MAX_TIME, 1.0);
    }
    HRESULT FillBuffer(IMediaSample* pSample) override
    {
        // S_FALSE tells the base class to deliver the end of stream and leave its loop.
        if (m_next >= m_script.size())
            return S_FALSE;
        Sample& s = m_script[m_next++];
        BYTE* p = nullptr;
        pSample->GetPointer(&p);
        // A sample larger than the agreed buffer fails the run: the base class ends the stream and
        // signals EC_ERRORABORT, which RunToEnd returns.
        if (static_cast<LONG>(s.data.size()) > pSample->GetSize())
            return E_FAIL;
        std::memcpy(p, s.data.data(), s.data.size());
        pSample->SetActualDataLength(static_cast<LONG>(s.data.size()));
        if (s.start) {
            REFERENCE_TIME start = *s.start;
            REFERENCE_TIME stop = s.stop ? *s.stop : 0;
            // A null stop marks the sample as having a start time only, for which GetTime answers
            // VFW_S_NO_STOP_TIME.
            pSample->SetTime(&start, s.stop ? &stop : nullptr);
        } else {
            // Two nulls leave the sample without times, and GetTime then fails.
            pSample->SetTime(nullptr, nullptr);
        }
        pSample->SetDiscontinuity(s.discontinuity);
        pSample->SetSyncPoint(s.syncPoint);
        if (s.type)
            pSample->SetMediaType(&*s.type);
        return S_OK;
    }

private:
    CMediaType m_mt;
    std::vector<Sample> m_script;
    size_t m_next = 0;
    LONG m_buffers;
    LONG m_bufferSize;
};

// The default buffer of 65536 bytes is too small for a DV frame; scripts with larger samples must
// pass their own bufferSize.
class ScriptSource : public CSource {
public:
    ScriptSource(HRESULT* phr, const CMediaType& mt, std::vector<Sample> script, LONG buffers = 2, LONG bufferSize = 65536)
        : CSource("Script source", nullptr, CLSID_ScriptSource)
    {
        // The pin adds itself to the source in its base constructor, and the source deletes it, so
        // the pointer is not kept here. Output relies on this being the first pin.
        new ScriptPin(this, phr, mt, std::move(script), buffers, bufferSize);
    }
    IPin* Output() { return m_paStreams[0]; }
};

// A copy of one sample as the renderer saw it. timeResult tells apart samples with both times,
// with a start only and with none.
struct Received {
    std::vector<BYTE> data;
    HRESULT timeResult = E_FAIL;  // GetTime's answer
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool discontinuity = false;
    bool syncPoint = false;
    LONGLONG mediaStart = -1;  // -1 when the sample had no media time
    LONGLONG mediaStop = -1;
};

// Takes every type (or only those a test allows) and keeps the samples.
class CaptureRenderer : public CBaseRenderer {
public:
    explicit CaptureRenderer(HRESULT* phr) : CBaseRenderer(CLSID_CaptureRenderer, "Capture renderer", nullptr, phr) {}

    // Any answer but S_OK refuses the type, so S_FALSE is enough to make the connection fail.
    HRESULT CheckMediaType(const CMediaType* pmt) override
    {
        if (acceptMajor && *pmt->Type() != *acceptMajor)
            return S_FALSE;
        return S_OK;
    }
    // Runs on the streaming thread. The bytes are copied because the buffer goes back to its
    // allocator after the call and is filled again. The lock covers only the append.
    HRESULT DoRenderSample(IMediaSample* pSample) override
    {
        Received r;
        BYTE* p = nullptr;
        pSample->GetPointer(&p);
        r.data.assign(p, p + pSample->GetActualDataLength());
        r.timeResult = pSample->GetTime(&r.start, &r.stop);
        r.discontinuity = pSample->IsDiscontinuity() == S_OK;
        r.syncPoint = pSample->IsSyncPoint() == S_OK;
        if (pSample->GetMediaTime(&r.mediaStart, &r.mediaStop) != S_OK)
            r.mediaStart = r.mediaStop = -1;
        std::lock_guard<std::mutex> guard(m_mutex);
        m_received.push_back(std::move(r));
        return S_OK;
    }
    // Returns a copy, so a test can go through it while more samples arrive.
    std::vector<Received> Samples()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_received;
    }
    IPin* Input() { return GetPin(0); }

    // The type is checked while connecting, so this has to be set before then. Empty accepts every
    // major type.
    std::optional<GUID> acceptMajor;

private:
    std::mutex m_mutex;
    std::vector<Received> m_received;
};

// Keeps where each sample's bytes were, then writes over them as a sink that works in place may.
class ScribblingRenderer : public CaptureRenderer {
public:
    using CaptureRenderer::CaptureRenderer;
    HRESULT DoRenderSample(IMediaSample* pSample) override
    {
        // The base class must copy the bytes first, since they are zeroed below.
        const HRESULT hr = CaptureRenderer::DoRenderSample(pSample);
        BYTE* p = nullptr;
        pSample->GetPointer(&p);
        std::lock_guard<std::mutex> guard(m_at);
        // A set keeps each address once, so its size is the number of different buffers seen and
        // not the number of samples.
        places.insert(p);
        std::memset(p, 0, static_cast<size_t>(pSample->GetActualDataLength()));
        return hr;
    }
    std::set<const BYTE*> Places()
    {
        std::lock_guard<std::mutex> guard(m_at);
        return places;
    }

private:
    std::mutex m_at;
    std::set<const BYTE*> places;
};

// A graph without a clock, and the wait for its end.
struct Graph {
    CComPtr<IGraphBuilder> builder;
    CComPtr<IMediaControl> control;
    CComPtr<IMediaEventEx> events;

    // Taking away the clock explicitly also keeps the graph from choosing a default one, so
    // samples are rendered as they arrive and not at their times.
    Graph()
    {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&builder));
        builder->QueryInterface(IID_PPV_ARGS(&control));
        builder->QueryInterface(IID_PPV_ARGS(&events));
        CComPtr<IMediaFilter> filter;
        builder->QueryInterface(IID_PPV_ARGS(&filter));
        filter->SetSyncSource(nullptr);
    }
    // RunToEnd returns with the graph still running, so the streaming threads are stopped here
    // before the graph is released.
    ~Graph()
    {
        if (control)
            control->Stop();
    }
    HRESULT Add(IBaseFilter* pFilter, LPCSTR name) { return builder->AddFilter(pFilter, name); }
    // ConnectDirect puts no other filters between the pins, so a type that they cannot agree on
    // shows as a failure.
    HRESULT Connect(IPin* out, IPin* in) { return builder->ConnectDirect(out, in, nullptr); }
    // Runs to the end; the code of the event that ended it (0 when none came in time).
    LONG RunToEnd(LONG timeoutMs = 10000)
    {
        if (FAILED(control->Run()))
            return 0;
        LONG code;
        LONG_PTR p1, p2;
        // The timeout applies to each wait for an event, not to the whole run. Events that do not
        // end the run are freed and passed over.
        while (events->GetEvent(&code, &p1, &p2, timeoutMs) == S_OK) {
            events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT)
                return code;
        }
        return 0;
    }
};

// index counts only pins of the wanted direction: with the pins In, Out1 and Out2, asking for
// output 1 skips In without counting it and returns Out2. Null when there are not enough.
inline IPin* PinOf(IBaseFilter* pFilter, PIN_DIRECTION dir, int index = 0)
{
    CComPtr<IEnumPins> pins;
    pFilter->EnumPins(&pins);
    CComPtr<IPin> pin;
    int n = 0;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == dir && n++ == index)
            return pin;  // the filter keeps the pin alive
        // Next writes over the pointer, so the reference to a pin that did not match is given up
        // first.
        pin.Release();
    }
    return nullptr;
}

// For 2 channels of 16 bits at 48000 Hz the block is 4 bytes and the rate 192000 bytes a second.
// The tag changes only wFormatTag; the subtype stays PCM.
inline CMediaType PcmType(WORD channels, DWORD rate, WORD bits, WORD tag = WAVE_FORMAT_PCM)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = tag;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    wfx.wBitsPerSample = bits;
    wfx.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wfx.nAvgBytesPerSec = rate * wfx.nBlockAlign;
    mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof(wfx));
    return mt;
}

}  // namespace scripted

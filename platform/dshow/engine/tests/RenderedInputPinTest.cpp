// A rendered pin's end of stream and the filter's change from paused to running.

#include "dshow/testsupport/TestFilters.h"

#include "com/Com.h"
#include "com/ComPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct CountingSink : IMediaEventSink {
    std::atomic<int> completes{0};
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Notify(LONG code, LONG_PTR, LONG_PTR) override
    {
        if (code == EC_COMPLETE)
            ++completes;
        return S_OK;
    }
};

class CEndSink;

// Sends itself an end of stream from another thread right after its own Run, while the filter's
// state still says paused: the moment a source's last sample can meet the graph's Run.
class CEndSinkPin : public CRenderedInputPin {
public:
    CEndSinkPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
        : CRenderedInputPin("End sink pin", filter, lock, phr, "In")
    {
    }
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT Run(REFERENCE_TIME start) override
    {
        const HRESULT hr = CRenderedInputPin::Run(start);
        std::atomic<bool> ended{false};
        m_sender = std::thread([this, &ended] {
            EndOfStream();
            ended = true;
        });
        // Gives an unguarded end time to land before the filter's state changes; a guarded one
        // cannot finish before this returns, so the wait only bounds the test.
        for (int i = 0; i < 50 && !ended; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (ended)
            m_sender.join();
        return hr;
    }
    void JoinSender()
    {
        if (m_sender.joinable())
            m_sender.join();
    }

private:
    std::thread m_sender;
};

class CEndSink : public CBaseFilter {
public:
    explicit CEndSink(HRESULT* phr) : CBaseFilter("End sink", nullptr, &m_lock, GUID{}, phr), m_pin(this, &m_lock, phr) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    void UseSink(IMediaEventSink* sink) { m_pSink = sink; }
    CEndSinkPin& Pin() { return m_pin; }

private:
    CCritSec m_lock;
    CEndSinkPin m_pin;
};

TEST(RenderedInputPin, AnEndArrivingAsTheFilterStartsRunningCompletesOnce)
{
    CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
    HRESULT hr = S_OK;
    auto* source = new CTestSource(&hr, 1, 400000);
    auto* sink = new CEndSink(&hr);
    ASSERT_EQ(S_OK, AddToGraph(graph, source, "Source"));
    ASSERT_EQ(S_OK, AddToGraph(graph, sink, "Sink"));
    ASSERT_EQ(S_OK, graph->ConnectDirect(FirstPin(source, PINDIR_OUTPUT), FirstPin(sink, PINDIR_INPUT), nullptr));
    CountingSink events;
    sink->UseSink(&events);

    // The sink alone changes state; the source stays stopped and sends nothing.
    ASSERT_EQ(S_OK, sink->Pause());
    ASSERT_EQ(S_OK, sink->Run(0));
    sink->Pin().JoinSender();
    EXPECT_EQ(events.completes.load(), 1);
    EXPECT_EQ(S_OK, sink->Stop());
    sink->UseSink(nullptr);
}

}  // namespace

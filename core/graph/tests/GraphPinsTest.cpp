// The pin and connection functions of the graph builders.

#include "TestPinFilter.h"

#include "com/Com.h"
#include "core/graph/GraphPins.h"

#include <gtest/gtest.h>

namespace {

// Builds small DirectShow graphs from scripted pin filters and checks what the pin finders and
// connect functions give back, both the HRESULT and the pin handed out. Pin(n) counts in the order
// of the AddInput and AddOutput calls, inputs and outputs together, and the expected pins are
// named that way. No test deletes a filter: each one is kept alive by a graph it was added to or
// by a CComPtr. The last test connects a branched graph and takes it down again from its source.
KOBU_FOURCC_GUID(SUBTYPE_V1, 0x31315656);
KOBU_FOURCC_GUID(SUBTYPE_A1, 0x31314141);

CComPtr<IGraphBuilder> NewGraph()
{
    CComPtr<IGraphBuilder> graph;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
    return graph;
}

int FilterCount(IGraphBuilder* graph)
{
    CComPtr<IEnumFilters> e;
    graph->EnumFilters(&e);
    int n = 0;
    CComPtr<IBaseFilter> f;
    while (e->Next(1, &f, nullptr) == S_OK) {
        ++n;
        // Next hands out an added reference for each filter, so f is emptied before it receives
        // another one.
        f.Release();
    }
    return n;
}

}  // namespace

TEST(GraphPins, FindFilterPinSkipsConnectedPinsAndGetConnectedInputPinFindsThem)
{
    auto graph = NewGraph();
    // Filters of the DirectShow base classes start without a reference. AddFilter gives the graph
    // the one that keeps them alive, so these raw pointers are good only as long as the graph
    // holds the filters.
    auto* up = new CTestPinFilter;
    up->AddOutput("Out", {MakeType(MEDIATYPE_Video, SUBTYPE_V1)});
    auto* down = new CTestPinFilter;
    down->AddInput("In");
    graph->AddFilter(up, "Up");
    graph->AddFilter(down, "Down");

    CComPtr<IPin> pin;
    ASSERT_EQ(S_OK, FindFilterPin(down, PINDIR_INPUT, &pin));
    EXPECT_EQ(down->Pin(0), pin.p);
    pin.Release();
    EXPECT_EQ(E_FAIL, GetConnectedInputPin(down, &pin));
    EXPECT_EQ(nullptr, pin.p);

    // From here the two finders change places: the free-pin search fails and the connected-pin
    // search finds the same Pin(0).
    ASSERT_EQ(S_OK, ConnectFiltersDirect(graph, up, down));
    // The only input pin is taken now.
    EXPECT_EQ(E_FAIL, FindFilterPin(down, PINDIR_INPUT, &pin));
    EXPECT_EQ(nullptr, pin.p);
    ASSERT_EQ(S_OK, GetConnectedInputPin(down, &pin));
    EXPECT_EQ(down->Pin(0), pin.p);
}

TEST(GraphPins, AudioPinBeforeVideoPinGivesBothWithTheirSubtypes)
{
    auto* demux = new CTestPinFilter;
    demux->AddInput("In");
    demux->AddOutput("Audio", {MakeType(MEDIATYPE_Audio, SUBTYPE_A1)});
    // The video pin stands last, at index 2, so a search that stopped at the first output or went
    // by position would hand out the audio pin.
    demux->AddOutput("Video", {MakeType(MEDIATYPE_Video, SUBTYPE_V1)});
    CComPtr<IBaseFilter> hold(demux);

    CComPtr<IPin> video, audio;
    GUID vs = GUID_NULL, as = GUID_NULL;
    ASSERT_EQ(S_OK, GetPinByMediaType(demux, &video, &audio, &vs, &as));
    EXPECT_EQ(demux->Pin(2), video.p);
    EXPECT_EQ(demux->Pin(1), audio.p);
    EXPECT_EQ(SUBTYPE_V1, vs);
    EXPECT_EQ(SUBTYPE_A1, as);

    // The subtype outputs are optional.
    video.Release();
    audio.Release();
    ASSERT_EQ(S_OK, GetPinByMediaType(demux, &video, &audio, nullptr, nullptr));

    CComPtr<IPin> byMajor;
    ASSERT_EQ(S_OK, GetOutputPinByMajorType(demux, MEDIATYPE_Video, &byMajor));
    EXPECT_EQ(demux->Pin(2), byMajor.p);
    byMajor.Release();
    // With both outputs looked at and none of this major type, the result is E_FAIL, not the
    // VFW_E_NOT_FOUND that a pin without types gives.
    EXPECT_EQ(E_FAIL, GetOutputPinByMajorType(demux, MEDIATYPE_Stream, &byMajor));
}

TEST(GraphPins, OnlyAnAudioPinGivesANullVideoPin)
{
    auto* demux = new CTestPinFilter;
    demux->AddOutput("Audio", {MakeType(MEDIATYPE_Audio, SUBTYPE_A1)});
    CComPtr<IBaseFilter> hold(demux);
    // A non-null start value shows that the function itself writes the null for the missing video
    // pin. It has to be a raw pointer, since a CComPtr would try to release address 1.
    IPin* video = reinterpret_cast<IPin*>(1);
    CComPtr<IPin> audio;
    // Starts as a real subtype for the same reason: the GUID_NULL expected below must have been
    // written by the call.
    GUID vs = SUBTYPE_V1;
    ASSERT_EQ(S_OK, GetPinByMediaType(demux, &video, &audio, &vs, nullptr));
    EXPECT_EQ(nullptr, video);
    EXPECT_EQ(demux->Pin(0), audio.p);
    EXPECT_EQ(GUID_NULL, vs);

    auto* none = new CTestPinFilter;
    none->AddInput("In");
    CComPtr<IBaseFilter> hold2(none);
    EXPECT_EQ(E_FAIL, GetPinByMediaType(none, &video, &audio, nullptr, nullptr));
}

TEST(GraphPins, APinWithoutTypesStopsTheSearch)
{
    auto* demux = new CTestPinFilter;
    // An empty list makes the pin report no more items at position 0. The search ends there with
    // VFW_E_NOT_FOUND and does not reach the matching video pin behind it.
    demux->AddOutput("Meta", {});
    demux->AddOutput("Video", {MakeType(MEDIATYPE_Video, SUBTYPE_V1)});
    CComPtr<IBaseFilter> hold(demux);
    CComPtr<IPin> pin, video, audio;
    EXPECT_EQ(VFW_E_NOT_FOUND, GetOutputPinByMajorType(demux, MEDIATYPE_Video, &pin));
    EXPECT_EQ(nullptr, pin.p);
    EXPECT_EQ(VFW_E_NOT_FOUND, GetPinByMediaType(demux, &video, &audio, nullptr, nullptr));
    AM_MEDIA_TYPE* pmt = nullptr;
    EXPECT_EQ(VFW_E_NOT_FOUND, GetPinFirstMediaType(demux->Pin(0), &pmt));
    // A null output pointer gives E_FAIL here, unlike the E_POINTER of the connect functions.
    EXPECT_EQ(E_FAIL, GetPinFirstMediaType(demux->Pin(0), nullptr));
    ASSERT_EQ(S_OK, GetPinFirstMediaType(demux->Pin(1), &pmt));
    EXPECT_EQ(SUBTYPE_V1, pmt->subtype);
    // The caller owns the returned type and frees it.
    DeleteMediaType(pmt);
}

TEST(GraphPins, ConnectFunctionsCheckTheirPointers)
{
    auto graph = NewGraph();
    auto* f = new CTestPinFilter;
    f->AddOutput("Out", {MakeType(MEDIATYPE_Video, SUBTYPE_V1)});
    graph->AddFilter(f, "F");
    EXPECT_EQ(E_POINTER, ConnectFilters(nullptr, f, f));
    EXPECT_EQ(E_POINTER, ConnectFilters(graph, nullptr, f));
    EXPECT_EQ(E_POINTER, ConnectFiltersDirect(graph, f, nullptr));
    EXPECT_EQ(E_POINTER, ConnectPinToFilter(graph, nullptr, f));
    EXPECT_EQ(E_POINTER, ConnectPinToFilterDirect(graph, f->Pin(0), nullptr));
    // A downstream filter without a free input pin: the finder's failure comes back.
    EXPECT_EQ(E_FAIL, ConnectPinToFilter(graph, f->Pin(0), f));
}

TEST(GraphPinsGraph, RemoveDownstreamOnABranchedGraphLeavesTheSource)
{
    auto graph = NewGraph();
    auto* source = new CTestPinFilter;
    source->AddOutput("Video", {MakeType(MEDIATYPE_Video, SUBTYPE_V1)});
    source->AddOutput("Audio", {MakeType(MEDIATYPE_Audio, SUBTYPE_A1)});
    auto* decoder = new CTestPinFilter;
    decoder->AddInput("In");
    decoder->AddOutput("Out", {MakeType(MEDIATYPE_Video, SUBTYPE_V1)});
    CComPtr<IBaseFilter> tee;
    // The tee adds a fresh output pin when one gets connected, which is why it can be connected
    // downstream twice below.
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&tee)));
    auto* r1 = new CTestPinFilter;
    r1->AddInput("In");
    auto* r2 = new CTestPinFilter;
    r2->AddInput("In");
    graph->AddFilter(source, "Source");
    graph->AddFilter(decoder, "Decoder");
    graph->AddFilter(tee, "Tee");
    graph->AddFilter(r1, "R1");
    graph->AddFilter(r2, "R2");
    ASSERT_EQ(S_OK, ConnectFiltersDirect(graph, source, decoder));
    ASSERT_EQ(S_OK, ConnectFiltersDirect(graph, decoder, tee));
    ASSERT_EQ(S_OK, ConnectFiltersDirect(graph, tee, r1));
    ASSERT_EQ(S_OK, ConnectFiltersDirect(graph, tee, r2));
    ASSERT_EQ(5, FilterCount(graph));

    // Both branches behind the tee go, so five filters become one. The decoder, r1 and r2 were
    // added by raw pointer alone, so those pointers must not be used after this call.
    RemoveDownstream(graph, source);
    EXPECT_EQ(1, FilterCount(graph));
    CComPtr<IBaseFilter> found;
    EXPECT_EQ(S_OK, graph->FindFilterByName("Source", &found));
    CComPtr<IPin> free;
    EXPECT_EQ(S_OK, FindFilterPin(source, PINDIR_OUTPUT, &free));
    EXPECT_EQ(source->Pin(0), free.p);
    // The source's own end of the link has to be disconnected too. Pin 1 was not connected at any
    // time and must still be free.
    for (int i = 0; i < 2; ++i) {
        CComPtr<IPin> peer;
        EXPECT_EQ(VFW_E_NOT_CONNECTED, source->Pin(i)->ConnectedTo(&peer));
    }
    // Null arguments do nothing.
    RemoveDownstream(nullptr, source);
    RemoveDownstream(graph, nullptr);
}

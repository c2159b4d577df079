// The capture graph builder over a source whose pins tell their category: it finds the capture and
// the preview pin, connects the one asked for (through an intermediate filter when given) and
// finds interfaces on the filter or on its pins.

#include "dshow/testsupport/TestFilters.h"

#include "com/Com.h"
#include "com/ComPtr.h"
#include "dshow/engine/CaptureGraphBuilder.h"

#include <gtest/gtest.h>

namespace {

// Sets up a filter graph through COM, puts a source with a capture and a preview pin into it and
// drives the capture graph builder against that source. The pins tell their category through
// IKsPropertySet, which is how a caller can tell apart two pins that otherwise carry the same
// stream. Each test builds its own CaptureGraph, so a pin connected in one test is free again in
// the next. Within a test the order matters, since a rendered pin no longer counts as unconnected
// for later searches.
constexpr REFERENCE_TIME kFrame = 400000;

// A source pin that tells its category as a capture device's pins do.
class CCategoryPin : public CTestSourcePin, public IKsPropertySet {
public:
    CCategoryPin(CTestSource* pFilter, HRESULT* phr, LPCSTR name, const GUID& category)
        : CTestSourcePin(pFilter, phr, name, 10, kFrame), m_category(category)
    {
    }

    // Both bases bring the IUnknown methods. The macro implements them once for the whole object,
    // so a query through either base ends in NonDelegatingQueryInterface below.
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IKsPropertySet)
            return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
        return CTestSourcePin::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
    HRESULT Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size, DWORD* returned) override
    {
        // The set is checked first, then the id, then the buffer, so a caller asking for an
        // unknown property gets that answer even with a null buffer. A buffer shorter than a GUID
        // is refused before anything is written.
        if (set != AMPROPSETID_Pin)
            return E_PROP_SET_UNSUPPORTED;
        if (id != AMPROPERTY_PIN_CATEGORY)
            return E_PROP_ID_UNSUPPORTED;
        if (!data || size < sizeof(GUID))
            return E_POINTER;
        *static_cast<GUID*>(data) = m_category;
        if (returned)
            *returned = sizeof(GUID);
        return S_OK;
    }
    HRESULT QuerySupported(REFGUID set, DWORD id, DWORD* support) override
    {
        if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY)
            return E_PROP_ID_UNSUPPORTED;
        // The caller may pass null here, as with the returned size in Get. Only reading is
        // offered, in keeping with Set, which answers E_NOTIMPL.
        if (support)
            *support = KSPROPERTY_SUPPORT_GET;
        return S_OK;
    }

private:
    GUID m_category;
};

struct CaptureGraph {
    CComPtr<IGraphBuilder> graph;
    CComPtr<ICaptureGraphBuilder2> builder;
    CTestSource* source = nullptr;
    CComPtr<IBaseFilter> sourceRef;

    CaptureGraph()
    {
        // EXPECT is used throughout because the ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_PPV_ARGS(&builder)));
        EXPECT_EQ(S_OK, builder->SetFiltergraph(graph));
        HRESULT hr = S_OK;
        // The last argument is the number of pins the source makes itself. Zero leaves it bare, so
        // that its outputs are just the two category pins added below.
        source = new CTestSource(&hr, 10, kFrame, 0);
        // The raw pointer owns nothing; this counted reference keeps the source alive as long as
        // the fixture.
        sourceRef = source;
        new CCategoryPin(source, &hr, "Capture", PIN_CATEGORY_CAPTURE);
        new CCategoryPin(source, &hr, "Preview", PIN_CATEGORY_PREVIEW);
        EXPECT_EQ(S_OK, hr);
        EXPECT_EQ(S_OK, graph->AddFilter(source, "Device"));
    }

    CComPtr<IBaseFilter> AddRenderer(const char* name)
    {
        HRESULT hr = S_OK;
        CComPtr<IBaseFilter> renderer(new CTestRenderer(&hr));
        EXPECT_EQ(S_OK, graph->AddFilter(renderer, name));
        return renderer;
    }
};

std::string PinName(IPin* pin)
{
    PIN_INFO info{};
    pin->QueryPinInfo(&info);
    // QueryPinInfo hands out the filter with a reference added. Without this release each call
    // would leak one on the filter.
    if (info.pFilter)
        info.pFilter->Release();
    return info.achName;
}

} // namespace

TEST(CaptureGraphBuilderGraph, FindsThePinOfEachCategory)
{
    CaptureGraph g;
    CComPtr<IPin> capture, preview, none;
    ASSERT_EQ(S_OK, g.builder->FindPin(g.sourceRef, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, TRUE, 0,
                                       &capture));
    EXPECT_EQ(PinName(capture), "Capture");
    ASSERT_EQ(S_OK, g.builder->FindPin(g.sourceRef, PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, nullptr, TRUE, 0, &preview));
    EXPECT_EQ(PinName(preview), "Preview");
    // The category matches but the source delivers video, so both conditions must hold for a pin
    // to be found.
    EXPECT_TRUE(FAILED(g.builder->FindPin(g.sourceRef, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, TRUE,
                                          0, &none)));
    // The index counts matching pins from zero: 1 asks for a second capture pin, and there is one
    // only.
    EXPECT_TRUE(FAILED(g.builder->FindPin(g.sourceRef, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, nullptr, TRUE, 1, &none)));
}

TEST(CaptureGraphBuilderGraph, RendersTheAskedStreamOnceDirectAndThroughAnIntermediate)
{
    CaptureGraph g;
    CComPtr<IBaseFilter> captureSink = g.AddRenderer("Capture sink");
    ASSERT_EQ(S_OK, g.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, g.sourceRef, nullptr, captureSink));
    CComPtr<IPin> capture;
    EXPECT_TRUE(FAILED(g.builder->FindPin(g.sourceRef, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, nullptr, TRUE, 0,
                                          &capture)))
        << "the capture pin is connected";
    // Its one pin taken, the capture stream cannot be rendered again.
    CComPtr<IBaseFilter> second = g.AddRenderer("Second sink");
    EXPECT_TRUE(FAILED(g.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, g.sourceRef, nullptr, second)));

    HRESULT hr = S_OK;
    // Test1 on both sides lets the copier sit between the source and a renderer that would also
    // connect directly. Only the peer check below can then show that it was really used.
    CComPtr<IBaseFilter> copier(new CTestTransform(nullptr, &hr, MEDIASUBTYPE_Test1, MEDIASUBTYPE_Test1));
    ASSERT_EQ(S_OK, g.graph->AddFilter(copier, "Copier"));
    ASSERT_EQ(S_OK, g.builder->RenderStream(&PIN_CATEGORY_PREVIEW, nullptr, g.sourceRef, copier, second));
    CComPtr<IPin> preview;
    // FALSE drops the demand for an unconnected pin. With TRUE the search would fail here, as it
    // did for the capture pin after rendering.
    ASSERT_EQ(S_OK, g.builder->FindPin(g.sourceRef, PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, nullptr, FALSE, 0, &preview));
    CComPtr<IPin> peer;
    ASSERT_EQ(S_OK, preview->ConnectedTo(&peer));
    PIN_INFO info{};
    peer->QueryPinInfo(&info);
    EXPECT_EQ(info.pFilter, copier.p);
    if (info.pFilter)
        info.pFilter->Release();

    CComPtr<IMediaControl> control;
    g.graph->QueryInterface(IID_PPV_ARGS(&control));
    EXPECT_TRUE(SUCCEEDED(control->Run()));
    control->Stop();
}

TEST(CaptureGraphBuilderGraph, FindsInterfacesOnTheFilterOrItsPins)
{
    CaptureGraph g;
    CComPtr<IMediaFilter> onFilter;
    EXPECT_EQ(S_OK, g.builder->FindInterface(nullptr, nullptr, g.sourceRef, IID_PPV_ARGS(&onFilter)));
    CComPtr<IKsPropertySet> onPin;
    // The source pins implement IKsPropertySet, so this search has to go on from the filter to the
    // pin of the category.
    EXPECT_EQ(S_OK, g.builder->FindInterface(&PIN_CATEGORY_PREVIEW, nullptr, g.sourceRef, IID_PPV_ARGS(&onPin)));
    CComPtr<IAMExtDevice> none;
    EXPECT_EQ(E_NOINTERFACE, g.builder->FindInterface(nullptr, nullptr, g.sourceRef, IID_PPV_ARGS(&none)));
    CComPtr<IGraphBuilder> back;
    ASSERT_EQ(S_OK, g.builder->GetFiltergraph(&back));
    EXPECT_EQ(back.p, g.graph.p);
    // The graph was set in the fixture's constructor. A second call is refused, even with the same
    // graph.
    EXPECT_EQ(E_UNEXPECTED, g.builder->SetFiltergraph(g.graph));
}

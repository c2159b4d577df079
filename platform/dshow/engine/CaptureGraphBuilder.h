#pragma once
// The capture graph builder (CLSID_CaptureGraphBuilder2): builds the streams of a capture device
// in a graph the caller gives it. RenderStream takes the source's first free output pin of the
// asked category (capture or preview, told by the pin's IKsPropertySet) and major type and
// connects it, through an intermediate filter when one is given, to the sink (intelligent
// connection, which may insert filters); FindPin finds such pins.

#include "dshow/base/ComBase.h"
#include "dshow/base/ExtDevice.h"

struct ICaptureGraphBuilder2 : IUnknown {
    virtual HRESULT SetFiltergraph(IGraphBuilder* pfg) = 0;
    virtual HRESULT GetFiltergraph(IGraphBuilder** ppfg) = 0;
    // pCategory and pType may be null (any); pSource a filter or an output pin; pSink null renders.
    virtual HRESULT RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource, IBaseFilter* pIntermediate,
                                 IBaseFilter* pSink) = 0;
    // The num-th pin of the direction, category and major type (unconnected when asked).
    virtual HRESULT FindPin(IUnknown* pSource, PIN_DIRECTION pindir, const GUID* pCategory, const GUID* pType,
                            BOOL fUnconnected, int num, IPin** ppPin) = 0;
    // The interface on the filter itself or, failing that, on one of its pins of the category.
    virtual HRESULT FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid,
                                  void** ppint) = 0;
};
KOBU_INTERFACE_ID(ICaptureGraphBuilder2, 0x93E5A4E0, 0x2D50, 0x11D2, 0xAB, 0xFA, 0x00, 0xA0, 0xC9, 0xC6, 0xE3, 0x8D);

class CCaptureGraphBuilder : public CUnknown, public ICaptureGraphBuilder2 {
public:
    CCaptureGraphBuilder(LPUNKNOWN pUnk, HRESULT* phr);
    ~CCaptureGraphBuilder() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT SetFiltergraph(IGraphBuilder* pfg) override;
    HRESULT GetFiltergraph(IGraphBuilder** ppfg) override;
    HRESULT RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource, IBaseFilter* pIntermediate,
                         IBaseFilter* pSink) override;
    HRESULT FindPin(IUnknown* pSource, PIN_DIRECTION pindir, const GUID* pCategory, const GUID* pType,
                    BOOL fUnconnected, int num, IPin** ppPin) override;
    HRESULT FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid,
                          void** ppint) override;

private:
    IGraphBuilder* m_pGraph = nullptr;
};

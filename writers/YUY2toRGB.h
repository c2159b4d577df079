#pragma once
// CYUY2toRGB ("CSC"): turns a decoder's YUY2 (or NV12) pictures into RGB24 or RGB32 for the
// overlay filters, BT.601 up to 576 lines and BT.709 above, dropping the rows that some decoders
// pad a 1080-line picture with. RGB rows go bottom-up, or in the source's order when asked.

#include "dshow/base/DeferredYuy2Rows.h"
#include "dshow/base/Transform.h"

#include <memory>

KOBU_DEFINE_GUID(CLSID_YUY2toRGB, 0x6011BB60, 0x1857, 0x11DE, 0x8F, 0x8C, 0x41, 0x92, 0x55, 0xD8, 0x95, 0x93);

class CYUY2toRGB;

class CYUY2toRGBInputPin : public CTransformInputPin, public IDeferredYuy2Taker {
public:
    CYUY2toRGBInputPin(CYUY2toRGB* pFilter, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // With m_bDeferRows on YUY2 the decoder's pictures may come unmade: the converter makes the
    // rows it converts.
    BOOL STDMETHODCALLTYPE TakesDeferredYuy2() override;

    // A decoder that only adds or drops its padding rows keeps the connection.
    HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    // Room for the pictures left unmade (m_bDeferRows).
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;

private:
    CYUY2toRGB* m_pOwner;
};

class CYUY2toRGB : public CTransformFilter {
public:
    explicit CYUY2toRGB(HRESULT* phr);
    ~CYUY2toRGB() override;

    // The class id of the decoder that feeds the converter.
    void SetSourceSubtype(REFCLSID decoder);

    CBasePin* GetPin(int n) override;
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;

    // Set before connecting.
    bool m_bSourceOrder = false;  // RGB rows in the source's order instead of bottom-up
    bool m_bNv12Input = false;    // the input is NV12, re-interleaved to YUY2 first
    // RGB32 pictures in the source's order go on unmade, their rows made from the YUY2 picture
    // when asked (IDeferredRgbRows): only for a chain whose filters after this one all ask.
    bool m_bDeferRows = false;

    LONG CorrectedHeight(LONG height) const;

protected:
    // The NV12 work buffer; null when it cannot be had.
    virtual uint8_t* AllocateWorkBuffer(size_t bytes);

private:
    friend class CYUY2toRGBInputPin;
    HRESULT InterleaveNv12(const BYTE* src, long srcLength, LONG width, LONG rows);

    bool m_bPadsHeights = false;
    bool m_bDtvDecoder = false;
    bool m_bInterlacedNv12 = false;
    LONG m_nInputHeight = 1080;
    std::unique_ptr<uint8_t[]> m_pWork;
    size_t m_nWorkSize = 0;
    bool m_bWorkTried = false;
    BITMAPINFOHEADER m_outputHeader{};
    LONG m_nOutputSampleLength = 0;
};

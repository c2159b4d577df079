#pragma once
// CSampleGrabber ("SampleGrabber"): an in-place, read-only filter that hands every media sample
// passing through to a function of its owner on the streaming thread, then passes the sample on
// (unless delivery is held). An owner may also give it the memory its samples live in.

#include "dshow/base/Streams.h"

KOBU_DEFINE_GUID(CLSID_KobuSampleGrabber, 0x4A12488E, 0xA1A3, 0x44DC, 0x81, 0x3A, 0xAF, 0x1B, 0x61, 0x6A, 0xB9, 0x97);

// Called with the sample, its stream times (its own times plus the input's segment start) and
// whether the input's media type changed since the last call.
using GrabberSampleCallback = HRESULT (*)(IMediaSample* pSample, REFERENCE_TIME* StartTime, REFERENCE_TIME* StopTime,
                                          BOOL TypeChanged);
// The same with the context its owner gave beside it, so that each owner's samples reach that owner.
using GrabberContextCallback = HRESULT (*)(void* context, IMediaSample* pSample, REFERENCE_TIME* StartTime,
                                           REFERENCE_TIME* StopTime, BOOL TypeChanged);

struct IKobuGrabberSample : IUnknown {
    // Null accepts every type; null fields of the type accept every value of that field.
    virtual HRESULT SetAcceptedMediaType(const AM_MEDIA_TYPE* pType) = 0;
    // The input connection's type (free it with FreeMediaType).
    virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* pType) = 0;
    virtual HRESULT SetCallback(GrabberSampleCallback Callback) = 0;
    // The memory the samples live in, for one buffer; only while both pins are unconnected.
    virtual HRESULT SetDeliveryBuffer(ALLOCATOR_PROPERTIES props, BYTE* pBuffer) = 0;
    // While set, samples reach the callback but nothing goes downstream.
    virtual HRESULT SetHoldDelivery(BOOL hold) = 0;
    // Replaces any callback; a null function clears it.
    virtual HRESULT SetContextCallback(GrabberContextCallback Callback, void* context) = 0;
};
KOBU_INTERFACE_ID(IKobuGrabberSample, 0x68D6AAC7, 0xDB4A, 0x4A98, 0xB3, 0xCB, 0xF8, 0x47, 0x9D, 0x08, 0x92, 0xB4);

class CSampleGrabberInPin;
class CSampleGrabber;

class CSampleGrabberAllocator : public CMemAllocator {
public:
    CSampleGrabberAllocator(CSampleGrabberInPin* pParent, HRESULT* phr);
    ~CSampleGrabberAllocator() override;

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;

protected:
    HRESULT Alloc() override;

private:
    CSampleGrabberInPin* m_pPin;
};

class CSampleGrabberInPin : public CTransInPlaceInputPin {
    friend class CSampleGrabberAllocator;
    friend class CSampleGrabber;

public:
    CSampleGrabberInPin(CTransInPlaceFilter* pFilter, HRESULT* phr);
    ~CSampleGrabberInPin() override;

    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;

    HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
    HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;

    HRESULT SetDeliveryBuffer(ALLOCATOR_PROPERTIES props, BYTE* pBuffer);

private:
    CSampleGrabberAllocator* m_pPrivateAllocator = nullptr;
    ALLOCATOR_PROPERTIES m_allocprops{};
    BYTE* m_pBuffer = nullptr;
    BOOL m_bMediaTypeChanged = FALSE;
};

class CSampleGrabber : public CTransInPlaceFilter, public IKobuGrabberSample {
    friend class CSampleGrabberInPin;
    friend class CSampleGrabberAllocator;

public:
    CSampleGrabber(IUnknown* pOuter, HRESULT* phr);
    ~CSampleGrabber() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckInputType(const CMediaType* pmt) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT Transform(IMediaSample* pSample) override;

    // IKobuGrabberSample
    HRESULT SetAcceptedMediaType(const AM_MEDIA_TYPE* pType) override;
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* pType) override;
    HRESULT SetCallback(GrabberSampleCallback Callback) override;
    HRESULT SetDeliveryBuffer(ALLOCATOR_PROPERTIES props, BYTE* pBuffer) override;
    HRESULT SetHoldDelivery(BOOL hold) override;
    HRESULT SetContextCallback(GrabberContextCallback Callback, void* context) override;

private:
    CSampleGrabberInPin* GrabberPin() const { return static_cast<CSampleGrabberInPin*>(m_pInput); }

    CMediaType m_mtAccept;
    GrabberSampleCallback m_callback = nullptr;
    GrabberContextCallback m_contextCallback = nullptr;
    void* m_context = nullptr;
    CCritSec m_Lock;  // the accepted type and the callback
    std::atomic<BYTE> m_bHoldDelivery{0};
};

#pragma once
// CTransInPlaceFilter: a transform that works on the input sample itself and passes it on,
// sharing one allocator from its upstream to its downstream pin where it can.

#include "dshow/base/Transform.h"

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CTransformInputPin {
public:
    CTransInPlaceInputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCSTR pName);

    // IPin: the types of the downstream pin pass through (none while the output is unconnected).
    HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;

    // IMemInputPin: the downstream allocator and its requirements pass up.
    HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
    HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;

    HRESULT CompleteConnect(IPin* pReceivePin) override;

    BOOL ReadOnly() const { return m_bReadOnly; }

protected:
    // NotifyAllocator, with the least number of buffers the output allocator gets when every
    // sample must be copied.
    HRESULT NotifyAllocatorCopying(IMemAllocator* pAllocator, BOOL bReadOnly, LONG minBuffers);

    CTransInPlaceFilter* const m_pTIPFilter;
    BOOL m_bReadOnly = FALSE;
};

class CTransInPlaceOutputPin : public CTransformOutputPin {
public:
    CTransInPlaceOutputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCSTR pName);

    // IPin: the types of the upstream pin pass through.
    HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;

    // Sets the allocator without asking the downstream pin (it already agreed).
    void SetAllocator(IMemAllocator* pAllocator);

    HRESULT CompleteConnect(IPin* pReceivePin) override;

protected:
    CTransInPlaceFilter* const m_pTIPFilter;
};

class CTransInPlaceFilter : public CTransformFilter {
public:
    CTransInPlaceFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr, bool bModifiesData = true);

    CBasePin* GetPin(int n) override;

    // Not used by an in-place transform.
    HRESULT GetMediaType(int, CMediaType*) override { return E_UNEXPECTED; }
    HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return S_OK; }
    // The output allocator gets the input allocator's properties (at least one buffer of one byte).
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;

    // Reconnects the other pin when one connects, so that both carry one type and share one
    // allocator.
    HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin) override;

    // Runs Transform on the sample (on a copy when the allocators differ) and passes it on;
    // S_FALSE from Transform skips the sample.
    HRESULT Receive(IMediaSample* pSample) override;

    virtual HRESULT Transform(IMediaSample* pSample) = 0;

    bool ModifiesData() const { return m_bModifiesData; }
    CTransInPlaceInputPin* InputPin() const { return static_cast<CTransInPlaceInputPin*>(m_pInput); }
    CTransInPlaceOutputPin* OutputPin() const { return static_cast<CTransInPlaceOutputPin*>(m_pOutput); }
    bool TypesMatch() { return InputPin()->CurrentMediaType() == OutputPin()->CurrentMediaType(); }
    bool UsingDifferentAllocators() const
    {
        return static_cast<CBaseInputPin*>(m_pInput)->PeekAllocator() != m_pOutput->PeekAllocator();
    }

protected:
    // DecideBufferSize with the least number of buffers the output allocator gets.
    HRESULT DecideBufferSizeAtLeast(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties, LONG minBuffers);
    // A delivery buffer holding a copy of the sample (null when the copy cannot be made).
    IMediaSample* Copy(IMediaSample* pSource);

    friend class CTransInPlaceInputPin;
    friend class CTransInPlaceOutputPin;
    const bool m_bModifiesData;

private:
    // The base's two-sample form is not the in-place one.
    using CTransformFilter::Transform;
};

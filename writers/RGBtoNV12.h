#pragma once
// CRGBtoNV12 ("RGBtoNV12"): turns the overlay chain's RGB32 pictures into NV12 for the encoders
// that take it, BT.601 up to 576 lines and BT.709 above, chroma averaged within each field of an
// interlaced picture. Rows are taken in memory order. When the encoder's allocator asks for a luma
// plane padded to a multiple of 32 rows, the chroma plane follows the padded plane.

#include "dshow/base/Transform.h"

KOBU_DEFINE_GUID(CLSID_RGBtoNV12, 0x6D44E467, 0xF71C, 0x49CB, 0xB9, 0x68, 0xAF, 0x8D, 0xC5, 0x5C, 0xFA, 0xF4);

class CRGBtoNV12;

class CRGBtoNV12InputPin : public CTransformInputPin {
public:
    CRGBtoNV12InputPin(CRGBtoNV12* pFilter, HRESULT* phr);
    // An upstream that only adds or drops padding rows keeps the connection and its size.
    HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;

private:
    CRGBtoNV12* m_pOwner;
};

class CRGBtoNV12 : public CTransformFilter {
public:
    explicit CRGBtoNV12(HRESULT* phr);

    CBasePin* GetPin(int n) override;
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;

    bool m_bCropPaddedHeights = true;
    bool PaddedPlanes() const { return m_bPaddedPlanes; }

private:
    friend class CRGBtoNV12InputPin;
    LONG CorrectedHeight(LONG height) const;

    bool m_bInterlaced = false;
    LONG m_nHeight = 1080;
    LONG m_nWidth = 1920;
    BITMAPINFOHEADER m_outputHeader{};
    bool m_bPaddedPlanes = false;
    LONG m_nOutputSampleLength = 0;
};

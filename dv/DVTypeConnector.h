#pragma once
// CDVTypeConnector ("DV Subtype Filter"): lets the DV subtypes of other makers ("CDVC", "DVSD",
// "DVCS", "dv25", "52vd") reach filters that take only dvsd. It accepts them on its input and
// republishes the same stream as dvsd on its output, touching no data.

#include "dshow/base/Streams.h"

KOBU_DEFINE_GUID(CLSID_DVTypeConnector, 0xE3B3D5FE, 0x0AE1, 0x4A5B, 0xB9, 0x50, 0x0A, 0x67, 0x9C, 0xE9, 0xB7, 0xB9);

// Video or interleaved, with one of the DV FOURCC subtypes.
bool IsDvType(const AM_MEDIA_TYPE* pmt);
// The type labelled dvsd: subtype, the bitmap header's compression, a DVINFO's silent audio mode.
void RelabelAsDvsd(CMediaType* pmt);

class CDVTypeConnector;

class CDVTypeConnectorInputPin : public CTransInPlaceInputPin {
public:
    CDVTypeConnectorInputPin(CDVTypeConnector* pFilter, HRESULT* phr);
    ~CDVTypeConnectorInputPin() override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    // Ten types: the output type as the DV subtypes video and interleaved DV come in.
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;

private:
    CDVTypeConnector* m_pConnector;
};

class CDVTypeConnectorOutputPin : public CTransInPlaceOutputPin {
public:
    CDVTypeConnectorOutputPin(CDVTypeConnector* pFilter, HRESULT* phr);
    ~CDVTypeConnectorOutputPin() override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT QueryId(LPSTR* Id) override { return AMGetTaskMemString("Out", Id); }

private:
    CDVTypeConnector* m_pConnector;
};

class CDVTypeConnector : public CTransInPlaceFilter {
    friend class CDVTypeConnectorInputPin;
    friend class CDVTypeConnectorOutputPin;

public:
    explicit CDVTypeConnector(HRESULT* phr);
    ~CDVTypeConnector() override;

    CBasePin* GetPin(int n) override;
    HRESULT FindPin(LPCSTR Id, IPin** ppPin) override;
    // A DV type is accepted and becomes, relabelled, the output type.
    HRESULT CheckInputType(const CMediaType* pmt) override;
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) override;
    HRESULT Transform(IMediaSample*) override { return S_OK; }

    CMediaType OutputType();

private:
    CCritSec m_typeLock;
    CMediaType m_mtOutput;
};

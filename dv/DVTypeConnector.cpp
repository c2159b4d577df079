/*
 * Passes DV samples through untouched while presenting their media type as dvsd. CheckInputType is
 * the centre: it stores a relabelled copy of an accepted type under m_typeLock, and both pins
 * build their offers from that copy through OutputType. Each pin also asks the filter connected on
 * the other side whether a proposed type suits it, and CompleteConnect reconnects the opposite pin
 * where the two sides must agree anew. The pins are created as a pair, and the other methods rely
 * on both being there.
 */
#include "dv/DVTypeConnector.h"

#include "dv/DvFormatBlock.h"

#include <cstring>

namespace {

// The first character goes into the lowest byte, so "dvsd" becomes 0x64737664. The parameter takes
// exactly four characters plus the terminator; other lengths do not compile.
constexpr DWORD Fourcc(const char (&s)[5])
{
    return DWORD(BYTE(s[0])) | DWORD(BYTE(s[1])) << 8 | DWORD(BYTE(s[2])) << 16 | DWORD(BYTE(s[3])) << 24;
}

constexpr DWORD kDvFourccs[] = {Fourcc("dvsd"), Fourcc("CDVC"), Fourcc("DVSD"), Fourcc("DVCS"), Fourcc("dv25"),
                                Fourcc("52vd")};

// A format block too short to hold the field is left as it is, so nothing is written past its end.
void SetCompression(CMediaType* pmt, size_t offset)
{
    if (pmt->FormatLength() >= offset + 4) {
        const DWORD dvsd = Fourcc("dvsd");
        std::memcpy(pmt->Format() + offset, &dvsd, 4);
    }
}

// The input pin's type list: major type and subtype (0 leaves the subtype as it is).
struct Offer {
    const GUID* major;
    DWORD subtype;
};
constexpr Offer kInputOffers[] = {
    {&MEDIATYPE_Video, Fourcc("dvsd")},       {&MEDIATYPE_Video, Fourcc("CDVC")},
    {&MEDIATYPE_Video, Fourcc("DVSD")},       {&MEDIATYPE_Video, Fourcc("DVSD")},
    {&MEDIATYPE_Video, Fourcc("DVCS")},       {&MEDIATYPE_Interleaved, 0},
    {&MEDIATYPE_Interleaved, 0},              {&MEDIATYPE_Interleaved, Fourcc("dvsd")},
    {&MEDIATYPE_Interleaved, Fourcc("CDVC")}, {&MEDIATYPE_Interleaved, Fourcc("DVSD")},
};

} // namespace

// Null is answered with false, which lets CheckInputType pass its argument on untested. Case
// matters: "dvsd" and "DVSD" are separate subtypes.
bool IsDvType(const AM_MEDIA_TYPE* pmt)
{
    if (!pmt || (pmt->majortype != MEDIATYPE_Video && pmt->majortype != MEDIATYPE_Interleaved))
        return false;
    for (DWORD fourcc : kDvFourccs)
        if (pmt->subtype == KobuFourccGuid(fourcc))
            return true;
    return false;
}

void RelabelAsDvsd(CMediaType* pmt)
{
    pmt->SetSubtype(&MEDIASUBTYPE_dvsd);
    // biCompression lies 16 bytes into the bitmap header, which starts at 48 in VIDEOINFOHEADER
    // and at 72 in VIDEOINFOHEADER2, hence 64 and 88. Other format types change in subtype alone.
    if (*pmt->FormatType() == FORMAT_VideoInfo)
        SetCompression(pmt, 64);
    else if (*pmt->FormatType() == FORMAT_VideoInfo2)
        SetCompression(pmt, 88);
    else if (*pmt->FormatType() == FORMAT_DvInfo && pmt->FormatLength() >= 2)
        ClearSilentAudioMode(pmt->Format());
}

// ---------------------------------------------------------------------------------------------
// CDVTypeConnector

CDVTypeConnector::CDVTypeConnector(HRESULT* phr) : CTransInPlaceFilter("", nullptr, CLSID_DVTypeConnector, phr, false)
{
    // Creates both pins now, so that a lack of memory shows up in phr.
    GetPin(0);
    if (phr)
        *phr = m_pInput && m_pOutput ? S_OK : E_OUTOFMEMORY;
}

CDVTypeConnector::~CDVTypeConnector() = default;

CBasePin* CDVTypeConnector::GetPin(int n)
{
    HRESULT hr = S_OK;
    if (!m_pInput)
        m_pInput = new (std::nothrow) CDVTypeConnectorInputPin(this, &hr);
    if (m_pInput && !m_pOutput) {
        m_pOutput = new (std::nothrow) CDVTypeConnectorOutputPin(this, &hr);
        // Without an output pin the input pin is dropped too, so the pins exist as a pair or not
        // at all and a later call tries both again.
        if (!m_pOutput) {
            delete m_pInput;
            m_pInput = nullptr;
        }
    }
    if (n == 0)
        return m_pInput;
    if (n == 1)
        return m_pOutput;
    return nullptr;
}

HRESULT CDVTypeConnector::FindPin(LPCSTR Id, IPin** ppPin)
{
    CheckPointer(ppPin, E_POINTER);
    *ppPin = nullptr;
    if (!m_pInput || !m_pOutput)
        return E_OUTOFMEMORY;
    // Besides the pin names, the short ids are accepted; the output pin's QueryId hands out "Out",
    // which must lead back to it.
    if (Id && (std::strcmp(Id, m_pInput->Name()) == 0 || std::strcmp(Id, "In") == 0))
        *ppPin = m_pInput;
    else if (Id && (std::strcmp(Id, m_pOutput->Name()) == 0 || std::strcmp(Id, "Out") == 0))
        *ppPin = m_pOutput;
    else
        return VFW_E_NOT_FOUND;
    (*ppPin)->AddRef();
    return S_OK;
}

HRESULT CDVTypeConnector::CheckInputType(const CMediaType* pmt)
{
    if (!IsDvType(pmt))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // A mere check already replaces the stored type, so a caller that needs the earlier one must
    // fetch OutputType first.
    CAutoLock lock(&m_typeLock);
    m_mtOutput = *pmt;
    RelabelAsDvsd(&m_mtOutput);
    return S_OK;
}

CMediaType CDVTypeConnector::OutputType()
{
    CAutoLock lock(&m_typeLock);
    return m_mtOutput;
}

HRESULT CDVTypeConnector::CompleteConnect(PIN_DIRECTION direction, IPin*)
{
    if (!m_pGraph)
        return VFW_E_NOT_IN_GRAPH;
    // When the output connects second, the input is reconnected with no fixed type, so its type is
    // negotiated again with the downstream filter known.
    if (direction == PINDIR_OUTPUT) {
        if (m_pInput->IsConnected())
            return ReconnectPin(m_pInput, nullptr);
        return S_OK;
    }
    // The output follows the input's type. The TypesMatch test ends the exchange; without it each
    // reconnection would set off the other.
    if (m_pOutput->IsConnected() && !TypesMatch())
        return ReconnectPin(m_pOutput, &m_pInput->CurrentMediaType());
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CDVTypeConnectorInputPin

CDVTypeConnectorInputPin::CDVTypeConnectorInputPin(CDVTypeConnector* pFilter, HRESULT* phr)
    : CTransInPlaceInputPin("CDVTypeConnectorInputPin", pFilter, phr, "Input"), m_pConnector(pFilter)
{
}

CDVTypeConnectorInputPin::~CDVTypeConnectorInputPin() = default;

HRESULT CDVTypeConnectorInputPin::CheckMediaType(const CMediaType* pmt)
{
    HRESULT hr = m_pConnector->CheckInputType(pmt);
    if (hr != S_OK)
        return hr;
    if (!m_pConnector->m_pOutput->IsConnected())
        return S_OK;
    // The downstream filter is asked about the dvsd form, because that is the type it will be
    // given, not the upstream subtype.
    CMediaType relabelled = *pmt;
    RelabelAsDvsd(&relabelled);
    return m_pConnector->m_pOutput->GetConnected()->QueryAccept(&relabelled);
}

HRESULT CDVTypeConnectorInputPin::SetMediaType(const CMediaType* pmt)
{
    // The base class must run first: it copies the offered type into m_mt, and relabelling before
    // that would be overwritten.
    HRESULT hr = CTransInPlaceInputPin::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
    // Whatever subtype the upstream pin offered, this pin reports dvsd.
    RelabelAsDvsd(&m_mt);
    return m_pConnector->SetMediaType(PINDIR_INPUT, &m_mt);
}

HRESULT CDVTypeConnectorInputPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition >= static_cast<int>(std::size(kInputOffers)))
        return VFW_S_NO_MORE_ITEMS;
    *pMediaType = m_pConnector->OutputType();
    const Offer& offer = kInputOffers[iPosition];
    pMediaType->SetType(offer.major);
    // An entry of 0 offers the stored subtype, which is dvsd once a type has been accepted and
    // still empty before that.
    if (offer.subtype) {
        const GUID subtype = KobuFourccGuid(offer.subtype);
        pMediaType->SetSubtype(&subtype);
    }
    return S_OK;
}

// The base class would hand out the downstream filter's list and fail while the output is
// unconnected; this pin always lists its own offers.
HRESULT CDVTypeConnectorInputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

// ---------------------------------------------------------------------------------------------
// CDVTypeConnectorOutputPin

CDVTypeConnectorOutputPin::CDVTypeConnectorOutputPin(CDVTypeConnector* pFilter, HRESULT* phr)
    : CTransInPlaceOutputPin("CDVTypeConnectorOutputPin", pFilter, phr, "Output"), m_pConnector(pFilter)
{
}

CDVTypeConnectorOutputPin::~CDVTypeConnectorOutputPin() = default;

HRESULT CDVTypeConnectorOutputPin::CheckMediaType(const CMediaType* pmt)
{
    CheckPointer(pmt, E_POINTER);
    CBasePin* const input = m_pConnector->m_pInput;
    // While the filter is not stopped and the two sides use different allocators, the type in use
    // is the one type accepted.
    if (!m_pConnector->IsStopped() && m_pConnector->UsingDifferentAllocators())
        return *pmt == m_mt ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    // Must be read before CheckInputType, which overwrites the stored type with the one being
    // checked; the comparison below would otherwise be against the new type.
    const CMediaType current = m_pConnector->OutputType();
    HRESULT hr = m_pConnector->CheckInputType(pmt);
    if (hr != S_OK || !input->IsConnected())
        return hr;
    // The relabelled input type is the stream the upstream pin already delivers.
    if (*pmt == current)
        return S_OK;
    return input->GetConnected()->QueryAccept(pmt);
}

HRESULT CDVTypeConnectorOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    *pMediaType = m_pConnector->OutputType();
    RelabelAsDvsd(pMediaType);
    return S_OK;
}

HRESULT CDVTypeConnectorOutputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    // Once connected, the pin lists what the upstream pin can deliver, and fails if the input has
    // no connection. Unconnected, it offers its single dvsd type.
    if (IsConnected()) {
        IPin* upstream = m_pConnector->m_pInput->GetConnected();
        if (!upstream)
            return VFW_E_NOT_CONNECTED;
        return upstream->EnumMediaTypes(ppEnum);
    }
    *ppEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

/*
 * Turns a run of audio samples into the body of a WAVE file and adds the header last.
 * StartStreaming resets the byte count and fixes the header size, Transform copies each sample and
 * stamps it with its place in the file, and Receive takes the count back when delivery does not
 * succeed. StopStreaming writes the header from the final count. The header size reserved at the
 * start must equal what is written at the end, so the two have to change together.
 */
#include "core/graph/WavDestFilter.h"

#include <cstring>
#include <vector>

namespace {

void PutTag(std::vector<BYTE>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Lowest byte first, as RIFF sizes require: 1038 (0x040E) goes out as 0E 04 00 00.
void PutDword(std::vector<BYTE>& out, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

}  // namespace

CWavDestOutputPin::CWavDestOutputPin(CTransformFilter* pFilter, HRESULT* phr)
    : CTransformOutputPin("Wav dest output pin", pFilter, phr, "Out")
{
}

CWavDestOutputPin::~CWavDestOutputPin() = default;

HRESULT CWavDestOutputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) { return CBaseOutputPin::EnumMediaTypes(ppEnum); }

// CheckTransform accepts every pair, so unsuitable output types are turned away here. The test has
// to match the one type GetMediaType offers.
HRESULT CWavDestOutputPin::CheckMediaType(const CMediaType* pmt)
{
    CheckPointer(pmt, E_POINTER);
    return (*pmt->Type() == MEDIATYPE_Stream && *pmt->Subtype() == MEDIASUBTYPE_WAVE) ? S_OK : S_FALSE;
}

CWavDestFilter::CWavDestFilter(LPUNKNOWN pUnk, HRESULT* phr) : CTransformFilter("Wav Dest", pUnk, CLSID_WavDest)
{
    HRESULT hr = S_OK;
    // Both pins are made here, before the base class's GetPin could create its default ones; the
    // base class deletes them.
    m_pOutput = new (std::nothrow) CWavDestOutputPin(this, &hr);
    if (!m_pOutput || FAILED(hr)) {
        delete m_pOutput;
        m_pOutput = nullptr;
        if (phr)
            *phr = E_OUTOFMEMORY;
        return;
    }
    m_pInput = new (std::nothrow) CTransformInputPin("Wav dest input pin", this, &hr, "In");
    if (!m_pInput || FAILED(hr)) {
        delete m_pInput;
        m_pInput = nullptr;
        if (phr)
            *phr = E_OUTOFMEMORY;
    }
}

CWavDestFilter::~CWavDestFilter() = default;

HRESULT CWavDestFilter::CheckInputType(const CMediaType* mtIn)
{
    // Two bytes are enough to read the format tag, which is all that is needed unless the tag is
    // extensible.
    if (*mtIn->FormatType() != FORMAT_WaveFormatEx || !mtIn->Format() || mtIn->FormatLength() < sizeof(WORD))
        return S_FALSE;
    if (m_wAcceptedTag == 0)
        return S_OK;
    const auto* pwfx = reinterpret_cast<const WAVEFORMATEX*>(mtIn->Format());
    if (pwfx->wFormatTag != WAVE_FORMAT_EXTENSIBLE)
        return pwfx->wFormatTag == m_wAcceptedTag ? S_OK : S_FALSE;
    // The real format of an extensible block is in SubFormat, so the whole structure must be there
    // before it is read.
    if (mtIn->FormatLength() < sizeof(WAVEFORMATEXTENSIBLE))
        return S_FALSE;
    const auto* pwfxe = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mtIn->Format());
    if (m_wAcceptedTag == WAVE_FORMAT_PCM && pwfxe->SubFormat == KSDATAFORMAT_SUBTYPE_PCM)
        return S_OK;
    if (m_wAcceptedTag == WAVE_FORMAT_MPEG && pwfxe->SubFormat == KSDATAFORMAT_SUBTYPE_MPEG)
        return S_OK;
    return S_FALSE;
}

HRESULT CWavDestFilter::CheckTransform(const CMediaType*, const CMediaType*) { return S_OK; }

HRESULT CWavDestFilter::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (iPosition != 0)
        return VFW_S_NO_MORE_ITEMS;
    CheckPointer(pMediaType, E_POINTER);
    pMediaType->InitMediaType();
    pMediaType->SetType(&MEDIATYPE_Stream);
    pMediaType->SetSubtype(&MEDIASUBTYPE_WAVE);
    return S_OK;
}

HRESULT CWavDestFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties)
{
    if (!m_pInput->IsConnected())
        return E_UNEXPECTED;
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pProperties, E_POINTER);
    ALLOCATOR_PROPERTIES input{};
    if (m_pInput->PeekAllocator())
        m_pInput->PeekAllocator()->GetProperties(&input);
    pProperties->cBuffers = 1;
    pProperties->cbAlign = 1;
    // Transform copies a sample whole, so an output buffer must be as large as an input one.
    pProperties->cbBuffer = input.cbBuffer;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(pProperties, &actual);
    if (FAILED(hr))
        return hr;
    if (actual.cBuffers < pProperties->cBuffers || actual.cbBuffer < pProperties->cbBuffer)
        return E_FAIL;
    return S_OK;
}

HRESULT CWavDestFilter::StartStreaming()
{
    m_cbWavData = 0;
    // The 28 bytes are 12 for RIFF, its size and WAVE, 8 for the fmt tag and size, and 8 for the
    // data tag and size. With an 18-byte format the header takes 46 bytes and the first sample
    // starts at byte 46.
    m_cbHeader = 28 + m_pInput->CurrentMediaType().FormatLength();
    return S_OK;
}

HRESULT CWavDestFilter::Receive(IMediaSample* pSample)
{
    // Transform raises the count before the base class delivers the sample, so the old value is
    // kept to go back to.
    ULONG before = m_cbWavData;
    HRESULT hr = CTransformFilter::Receive(pSample);
    // Bytes the writer did not take are not counted.
    if (hr != S_OK)
        m_cbWavData = before;
    return hr;
}

HRESULT CWavDestFilter::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    CheckPointer(pIn, E_POINTER);
    CheckPointer(pOut, E_POINTER);
    BYTE* pSrc = nullptr;
    BYTE* pDst = nullptr;
    HRESULT hr = pIn->GetPointer(&pSrc);
    if (FAILED(hr))
        return hr;
    hr = pOut->GetPointer(&pDst);
    if (FAILED(hr))
        return hr;
    LONG length = pIn->GetActualDataLength();
    // A sample larger than the output buffer cannot be written whole.
    if (length < 0 || length > pOut->GetSize())
        return E_UNEXPECTED;
    std::memcpy(pDst, pSrc, static_cast<size_t>(length));
    REFERENCE_TIME start, stop;
    if (pIn->GetTime(&start, &stop) == S_OK) {
        pOut->SetTime(&start, &stop);
        // The stream time is kept here because the sample's own time is replaced further down.
        m_rtLastStart = start;
    }
    LONGLONG mediaStart, mediaStop;
    if (pIn->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
        pOut->SetMediaTime(&mediaStart, &mediaStop);
    pOut->SetActualDataLength(length);

    // Summed in 64 bits so it cannot wrap; the sizes in the header have only 32.
    ULONGLONG end = static_cast<ULONGLONG>(m_cbHeader) + m_cbWavData + static_cast<ULONG>(length);
    if (end > 0xFFFFFFFFull)
        return E_FAIL;
    // Byte positions in the file, for the file writer.
    REFERENCE_TIME position = static_cast<REFERENCE_TIME>(m_cbHeader) + m_cbWavData;
    REFERENCE_TIME positionEnd = position + length;
    // Replaces the stream time set above. With a 46-byte header and 1000 bytes counted, a 200-byte
    // sample gets 1046 to 1246.
    pOut->SetTime(&position, &positionEnd);
    m_cbWavData += static_cast<ULONG>(length);
    return S_OK;
}

HRESULT CWavDestFilter::StopStreaming()
{
    IPin* pPeer = m_pOutput ? m_pOutput->GetConnected() : nullptr;
    if (!pPeer)
        return E_FAIL;
    IStream* pStream = nullptr;
    HRESULT hr = pPeer->QueryInterface(IID_PPV_ARGS(&pStream));
    if (FAILED(hr))
        return hr;
    const CMediaType& mt = m_pInput->CurrentMediaType();
    const ULONG cbFormat = mt.FormatLength();
    std::vector<BYTE> header;
    header.reserve(28 + cbFormat);
    PutTag(header, "RIFF");
    // The RIFF size leaves out its own tag and size field, hence the 8: 1000 bytes of audio with
    // an 18-byte format give 1038 in a file of 1046 bytes.
    PutDword(header, m_cbWavData + 28 + cbFormat - 8);
    PutTag(header, "WAVE");
    PutTag(header, "fmt ");
    PutDword(header, cbFormat);
    header.insert(header.end(), mt.Format(), mt.Format() + cbFormat);
    PutTag(header, "data");
    PutDword(header, m_cbWavData);

    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    // The samples were placed after the header's space, so writing at the start overwrites no
    // audio.
    hr = pStream->Seek(zero, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr))
        hr = pStream->Write(header.data(), static_cast<ULONG>(header.size()), nullptr);
    pStream->Release();
    return hr;
}

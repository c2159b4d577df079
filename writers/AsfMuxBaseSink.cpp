/*
 * Turns the writer's callbacks into positioned writes that a derived sink carries out. m_position
 * links the calls: the first header sets it, each data unit written moves it on, and the end of
 * writing hands it to Finish as the total and clears it. A 5000-byte header and two 3200-byte
 * units go to 0, 5000 and 8200, and Finish gets 11400.
 */
#include "writers/AsfMuxBaseSink.h"

#include "writers/AsfMuxBuffer.h"

#include "dshow/base/ObjectInterfaces.h"

HRESULT CAsfMuxBaseSink::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IWMWriterSink) {
        *ppv = static_cast<IWMWriterSink*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CAsfMuxBaseSink::Release()
{
    const ULONG n = --m_refs;
    if (n == 0)
        OnFinalRelease();
    return n;
}

HRESULT CAsfMuxBaseSink::SeekTo(ULONGLONG) { return E_NOTIMPL; }

HRESULT CAsfMuxBaseSink::Finish(ULONGLONG) { return S_OK; }

HRESULT CAsfMuxBaseSink::OnHeader(INSSBuffer* pHeader)
{
    if (!pHeader)
        return E_POINTER;
    BYTE* data = nullptr;
    DWORD length = 0;
    HRESULT hr = pHeader->GetBufferAndLength(&data, &length);
    if (FAILED(hr))
        return hr;
    // Position 0 means nothing has been written yet, so this header needs no seek and works on a
    // sink that has none.
    if (m_position == 0) {
        hr = WriteAtPosition(pHeader, 0, length, data);
        if (SUCCEEDED(hr))
            m_position = length;
        return hr;
    }
    hr = SeekTo(0);
    if (FAILED(hr))
        return hr;
    hr = WriteAtPosition(pHeader, 0, length, data);
    // The sink is sought back even when the rewrite failed, so that later units still land at
    // m_position. The write's error goes before the seek's.
    const HRESULT back = SeekTo(m_position);
    return FAILED(hr) ? hr : back;
}

HRESULT CAsfMuxBaseSink::IsRealTime(BOOL* pfRealTime)
{
    if (!pfRealTime)
        return E_POINTER;
    *pfRealTime = FALSE;
    return S_OK;
}

HRESULT CAsfMuxBaseSink::AllocateDataUnit(DWORD cbDataUnit, INSSBuffer** ppDataUnit)
{
    return CAsfMuxBuffer::Create(cbDataUnit, ppDataUnit);
}

HRESULT CAsfMuxBaseSink::OnDataUnit(INSSBuffer* pDataUnit)
{
    if (!pDataUnit)
        return E_POINTER;
    BYTE* data = nullptr;
    DWORD length = 0;
    HRESULT hr = pDataUnit->GetBufferAndLength(&data, &length);
    if (FAILED(hr))
        return hr;
    hr = WriteAtPosition(pDataUnit, m_position, length, data);
    if (SUCCEEDED(hr))
        m_position += length;
    return hr;
}

HRESULT CAsfMuxBaseSink::OnEndWriting()
{
    const ULONGLONG total = m_position;
    m_position = 0;
    return Finish(total);
}

HRESULT AsfMuxWriteAll(IStream* stream, const BYTE* data, DWORD length)
{
    ULONG written = 0;
    HRESULT hr = stream->Write(data, length, &written);
    if (SUCCEEDED(hr) && written < length)
        hr = STG_E_MEDIUMFULL;
    return hr;
}

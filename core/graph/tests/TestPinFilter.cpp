/*
 * Provides a filter whose pins a test adds one by one, so that pin searches and connections can be
 * tried without real media. Each output pin offers its list of types in order and accepts only
 * those. The filter creates the pins, shares its lock with them and deletes them in its
 * destructor.
 */
#include "TestPinFilter.h"

CMediaType MakeType(const GUID& major, const GUID& subtype)
{
    CMediaType mt;
    mt.SetType(&major);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_None);
    return mt;
}

CTestOutPin::CTestOutPin(CTestPinFilter* pFilter, CCritSec* pLock, LPCSTR name, std::vector<CMediaType> types)
    : CBaseOutputPin("Test output", pFilter, pLock, nullptr, name), m_types(std::move(types))
{
}

HRESULT CTestOutPin::CheckMediaType(const CMediaType* pmt)
{
    // A pin without types accepts any type, though GetMediaType offers none.
    if (m_types.empty())
        return S_OK;
    for (const CMediaType& t : m_types)
        if (t == *pmt)
            return S_OK;
    // The base classes take anything but S_OK as a refusal.
    return S_FALSE;
}

HRESULT CTestOutPin::GetMediaType(int iPosition, CMediaType* pmt)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition >= static_cast<int>(m_types.size()))
        return VFW_S_NO_MORE_ITEMS;
    *pmt = m_types[static_cast<size_t>(iPosition)];
    return S_OK;
}

HRESULT CTestOutPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps)
{
    pProps->cBuffers = 1;
    pProps->cbBuffer = 16;
    pProps->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(pProps, &actual);
}

CTestInPin::CTestInPin(CTestPinFilter* pFilter, CCritSec* pLock, LPCSTR name)
    : CBaseInputPin("Test input", pFilter, pLock, nullptr, name)
{
}

CTestPinFilter::CTestPinFilter() : CBaseFilter("Test pin filter", nullptr, &m_lock, CLSID_TestPinFilter) {}

CTestPinFilter::~CTestPinFilter()
{
    for (CBasePin* p : m_pins)
        delete p;
}

void CTestPinFilter::AddOutput(LPCSTR name, std::vector<CMediaType> types)
{
    m_pins.push_back(new CTestOutPin(this, &m_lock, name, std::move(types)));
    // Tells pin enumerators already handed out that their view of the pins is out of date.
    IncrementPinVersion();
}

void CTestPinFilter::AddInput(LPCSTR name)
{
    m_pins.push_back(new CTestInPin(this, &m_lock, name));
    IncrementPinVersion();
}

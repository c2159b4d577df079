/*
 * Declares a filter whose pins are added at run time: AddOutput and AddInput take the names and
 * types, and GetPinCount and GetPin answer from one list that holds both directions.
 */
#pragma once
// A filter of the test tree with the pins a test asks for: output pins offering given types (or
// none) and input pins taking any type.

#include "dshow/base/Streams.h"

#include <memory>
#include <string>
#include <vector>

KOBU_DEFINE_GUID(CLSID_TestPinFilter, 0x7A1B0101, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x21);

class CTestPinFilter;

class CTestOutPin : public CBaseOutputPin {
public:
    CTestOutPin(CTestPinFilter* pFilter, CCritSec* pLock, LPCSTR name, std::vector<CMediaType> types);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;

private:
    // The types the pin was constructed with, kept by value so the caller's list need not outlive
    // the pin.
    std::vector<CMediaType> m_types;
};

class CTestInPin : public CBaseInputPin {
public:
    CTestInPin(CTestPinFilter* pFilter, CCritSec* pLock, LPCSTR name);
    // Accepting everything leaves the output pin's own check to decide whether a pair connects.
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
};

class CTestPinFilter : public CBaseFilter {
public:
    CTestPinFilter();
    ~CTestPinFilter() override;
    void AddOutput(LPCSTR name, std::vector<CMediaType> types);
    void AddInput(LPCSTR name);

    int GetPinCount() override { return static_cast<int>(m_pins.size()); }
    // An index outside the list gives null, so callers can probe without asking for the count
    // first.
    CBasePin* GetPin(int n) override { return n >= 0 && n < GetPinCount() ? m_pins[static_cast<size_t>(n)] : nullptr; }
    IPin* Pin(int n) { return GetPin(n); }

private:
    CCritSec m_lock;
    std::vector<CBasePin*> m_pins;
};

CMediaType MakeType(const GUID& major, const GUID& subtype);

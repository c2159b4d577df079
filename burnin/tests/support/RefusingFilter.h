#pragma once
// A stand-in for an encoder or a colour converter of the output chain that will not connect: its
// input refuses every picture, or it takes the picture and its output offers nothing a
// multiplexer could take. It answers the colour converter's properties, so it can stand where the
// chain sets them.

#include "dshow/base/DShow.h"
#include "dshow/base/DspProperties.h"
#include "dshow/base/Streams.h"

namespace burnintest {

enum class Refuses { Input, Output };

class CRefusingFilter : public CBaseFilter, public IWMColorConvProps {
public:
    CRefusingFilter(REFCLSID clsid, Refuses refuses, HRESULT* phr)
        : CBaseFilter("Refusing filter", nullptr, &m_lock, clsid, phr), m_in(this, &m_lock, phr, refuses),
          m_out(this, &m_lock, phr)
    {
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IWMColorConvProps)
            return GetInterface(static_cast<IWMColorConvProps*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(&m_in) : n == 1 ? &m_out : nullptr; }
    HRESULT SetMode(LONG) override { return S_OK; }
    HRESULT SetFullCroppingParam(LONG, LONG, LONG, LONG, LONG, LONG) override { return S_OK; }

private:
    class CInput : public CBaseInputPin {
    public:
        CInput(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, Refuses refuses)
            : CBaseInputPin("Refusing input", filter, lock, phr, "In"), m_refuses(refuses)
        {
        }
        HRESULT CheckMediaType(const CMediaType* mt) override
        {
            return m_refuses == Refuses::Output && *mt->Type() == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }

    private:
        Refuses m_refuses;
    };
    class COutput : public CBaseOutputPin {
    public:
        COutput(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
            : CBaseOutputPin("Refusing output", filter, lock, phr, "Out")
        {
        }
        HRESULT CheckMediaType(const CMediaType*) override { return VFW_E_TYPE_NOT_ACCEPTED; }
        HRESULT GetMediaType(int, CMediaType*) override { return VFW_S_NO_MORE_ITEMS; }
        HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return E_UNEXPECTED; }
    };

    CCritSec m_lock;
    CInput m_in;
    COutput m_out;
};

} // namespace burnintest

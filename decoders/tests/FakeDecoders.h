#pragma once
// Decoders of the tests, registered in the class table and the filter mapper like installed ones:
// each takes one input type and, once its input is connected, proposes the output types it is
// told to, so that a test sees a candidate pass or fail the output check. A decoder with pages
// lets the test property page set the height of its pictures; one may abort, fault or throw while
// it is created, as a broken decoder of another maker would.

#include "com/DevEnum.h"
#include "com/ObjBase.h"
#include "dshow/base/Streams.h"
#include "ui/tests/TestPropertyPage.h"

#if defined(KOBU_SANITIZED)
#include <sanitizer/lsan_interface.h>
#endif

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fakedec {

// One proposed output type: FORMAT_VideoInfo or FORMAT_VideoInfo2 with the bitmap height, or
// FORMAT_WaveFormatEx.
struct Output {
    const GUID* subtype;
    const GUID* format;
    LONG height = 0;
};

enum class Creation { Normal, Abort, Fault, Throw };

struct Behaviour {
    const GUID* major = &MEDIATYPE_Video;
    const GUID* subtype = &MEDIASUBTYPE_H264;
    std::vector<Output> outputs;
    bool pages = false;
    Creation creation = Creation::Normal;
    std::function<void()> creating;   // runs first whenever one is made
    int connects = 0;                 // input types it was asked to take
};

class FakeDecoder : public CTransformFilter, public ISpecifyPropertyPages, public testpage::ITestValue {
public:
    FakeDecoder(const CLSID& clsid, std::shared_ptr<Behaviour> behaviour)
        : CTransformFilter("Fake decoder", nullptr, clsid), m_behaviour(std::move(behaviour))
    {
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_ISpecifyPropertyPages && m_behaviour->pages)
            return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
        if (riid == testpage::IID_ITestValue)
            return GetInterface(static_cast<testpage::ITestValue*>(this), ppv);
        return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT CheckInputType(const CMediaType* mt) override
    {
        ++m_behaviour->connects;
        return *mt->Type() == *m_behaviour->major && *mt->Subtype() == *m_behaviour->subtype ? S_OK
                                                                                             : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return S_OK; }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* prop) override
    {
        prop->cBuffers = 1;
        prop->cbBuffer = 1 << 20;
        ALLOCATOR_PROPERTIES actual{};
        return alloc->SetProperties(prop, &actual);
    }
    HRESULT GetMediaType(int position, CMediaType* mt) override
    {
        if (position < 0)
            return E_INVALIDARG;
        if (static_cast<size_t>(position) >= m_behaviour->outputs.size())
            return VFW_S_NO_MORE_ITEMS;
        const Output& o = m_behaviour->outputs[static_cast<size_t>(position)];
        mt->InitMediaType();
        mt->SetSubtype(o.subtype);
        mt->SetFormatType(o.format);
        if (*o.format == FORMAT_WaveFormatEx) {
            mt->SetType(&MEDIATYPE_Audio);
            auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
            *wfx = WAVEFORMATEX{1, 6, 44100, 44100 * 12, 12, 16, 0};
            return S_OK;
        }
        mt->SetType(&MEDIATYPE_Video);
        BITMAPINFOHEADER* bih = nullptr;
        if (*o.format == FORMAT_VideoInfo2) {
            auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
            *vih = VIDEOINFOHEADER2{};
            bih = &vih->bmiHeader;
        } else {
            auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
            *vih = VIDEOINFOHEADER{};
            bih = &vih->bmiHeader;
        }
        bih->biSize = sizeof(BITMAPINFOHEADER);
        bih->biWidth = 1920;
        bih->biHeight = o.height;
        return S_OK;
    }

    HRESULT GetPages(CAUUID* pages) override
    {
        pages->cElems = 1;
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
        pages->pElems[0] = testpage::CLSID_TestValuePage;
        return S_OK;
    }

    // The page edits the height of every proposed picture.
    int Get() override { return m_behaviour->outputs.empty() ? 0 : int(m_behaviour->outputs[0].height); }
    void Set(int value) override
    {
        for (Output& o : m_behaviour->outputs)
            o.height = value;
    }

private:
    std::shared_ptr<Behaviour> m_behaviour;
};

// The abort guard leaves a decoder that aborts or faults by a jump, past the release of the class
// factory that is making it: the factory stays, and is no leak to report.
inline void KeepFactoryOfAJump([[maybe_unused]] const CLSID& clsid)
{
#if defined(KOBU_SANITIZED)
    IClassFactory* factory = nullptr;
    if (SUCCEEDED(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)))) {
        __lsan_ignore_object(factory);
        factory->Release();
    }
#endif
}

// A fake decoder registered for the life of the object.
class Registration {
public:
    Registration(const CLSID& clsid, const char* name, Behaviour behaviour, DWORD merit = MERIT_NORMAL,
                 const char* instance = nullptr, const CLSID* category = &CLSID_LegacyAmFilterCategory)
        : m_clsid(clsid),
          m_instance(instance ? instance : ""),
          m_category(category),
          m_behaviour(std::make_shared<Behaviour>(behaviour))
    {
        std::shared_ptr<Behaviour> shared = m_behaviour;
        KobuRegisterClass(clsid, name, [clsid, shared](IUnknown*, REFIID riid, void** ppv) -> HRESULT {
            if (shared->creating)
                shared->creating();
            if (shared->creation == Creation::Abort || shared->creation == Creation::Fault)
                KeepFactoryOfAJump(clsid);
            switch (shared->creation) {
            case Creation::Abort: std::abort();
            case Creation::Fault: {
                volatile uintptr_t unmapped = 64;
                *reinterpret_cast<volatile int*>(unmapped) = 1;
                break;
            }
            case Creation::Throw: throw std::runtime_error("broken decoder");
            case Creation::Normal: break;
            }
            auto* decoder = new FakeDecoder(clsid, shared);
            decoder->NonDelegatingAddRef();
            const HRESULT hr = decoder->NonDelegatingQueryInterface(riid, ppv);
            decoder->NonDelegatingRelease();
            return hr;
        });
        m_types[0] = {behaviour.major, behaviour.subtype};
        m_types[1] = {&MEDIATYPE_Video, nullptr};
        m_pins[0] = {0, 1, 1, &m_types[0], 0, nullptr, nullptr};
        m_pins[1] = {REG_PINFLAG_B_OUTPUT, 1, 1, &m_types[1], 0, nullptr, nullptr};
        REGFILTER2 rf2{};
        rf2.dwVersion = 2;
        rf2.dwMerit = merit;
        rf2.cPins2 = 2;
        rf2.rgPins2 = m_pins;
        KobuRegisterFilter(clsid, name, category, instance, &rf2);
    }
    ~Registration()
    {
        KobuUnregisterFilter(m_category, m_instance.empty() ? nullptr : m_instance.c_str(), m_clsid);
        KobuUnregisterClass(m_clsid);
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    Behaviour& behaviour() { return *m_behaviour; }

private:
    CLSID m_clsid;
    std::string m_instance;
    const CLSID* m_category;
    std::shared_ptr<Behaviour> m_behaviour;
    REGPINTYPES m_types[2]{};
    REGFILTERPINS2 m_pins[2]{};
};

inline CLSID TestClsid(int n)
{
    return CLSID{0x5D1A2B00u + unsigned(n), 0x4C3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
}

} // namespace fakedec

// Entry points of a maker codec library. Each library of the tree serves the class ids of its own
// objects (KOBU_CODEC_LIBRARY_ID); any other class id is not available from it.

#include "MakerPresenter.h"
#include "MakerVideoEncoder.h"
#include "QuickSyncDecoder.h"
#include "com/ComObject.h"
#include "dshow/base/Factory.h"

#include <cstring>

#define KOBU_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

HRESULT CreatePresenter(IUnknown* outer, REFIID riid, void** ppv)
{
    if (outer)
        return CLASS_E_NOAGGREGATION;
    return CMakerPresenter::Create(riid, ppv);
}

// A class factory for one creation function.
class Factory : public KobuComObject<Factory, IClassFactory> {
public:
    using Create = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);
    explicit Factory(Create create) : m_create(create) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return HandOut(riid, ppv, {IID_IClassFactory}); }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        return m_create(outer, riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    Create m_create;
};

template <LPFNNewCOMObject New>
HRESULT CreateFilter(IUnknown* outer, REFIID riid, void** ppv)
{
    return KobuCreateFromTemplate(New, outer, riid, ppv);
}

struct ClassEntry {
    int library;
    const CLSID* clsid;
    Factory::Create create;
};

// 7 is the plug-in library.
const ClassEntry kClasses[] = {
    {1, &CLSID_QsvMpeg2Decoder, CreateFilter<CQuickSyncDecoder::CreateMpeg2>},
    {2, &CLSID_QsvAvcDecoder, CreateFilter<CQuickSyncDecoder::CreateAvc>},
    {3, &CLSID_MakerMpeg2EncoderOld, CreateFilter<CMakerVideoEncoder::CreateMpeg2>},
    {4, &CLSID_MakerAvcEncoderOld, CreateFilter<CMakerVideoEncoder::CreateAvc>},
    {5, &CLSID_CineformEncoder, CreateFilter<CMakerVideoEncoder::CreateCineform>},
    {6, &CLSID_MakerVideoEncoder, CreateFilter<CMakerVideoEncoder::CreateIntel>},
    {7, &CLSID_MakerVideoPresenter, CreatePresenter},
};

} // namespace

KOBU_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    for (const ClassEntry& e : kClasses) {
        if (e.library != KOBU_CODEC_LIBRARY_ID || *e.clsid != clsid)
            continue;
        auto* factory = new (std::nothrow) Factory(e.create);
        if (!factory)
            return E_OUTOFMEMORY;
        HRESULT hr = factory->QueryInterface(iid, ppv);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

KOBU_EXPORT HRESULT DllCanUnloadNow()
{
    // Objects of the library may live anywhere in the process: it stays.
    return S_FALSE;
}

KOBU_EXPORT const char* KobuCodecLibraryName()
{
    return KOBU_CODEC_LIBRARY;
}

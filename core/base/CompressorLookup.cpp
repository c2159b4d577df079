/*
 * Walks the system's video compressor category, compares each entry's friendly name with the
 * wanted one and builds the filter from the first match.
 */
#include "core/base/CompressorLookup.h"

#include "com/ComPtr.h"
#include "com/DevEnum.h"

namespace {

// The user's default locale, as VarCmp takes it.
constexpr LCID kUserDefaultLocale = 0x0400;

} // namespace

bool CreateVideoCompressorByName(const char* name, IBaseFilter** filter)
{
    if (!name || !filter)
        return false;
    *filter = nullptr;
    CComPtr<ICreateDevEnum> devices;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devices.p))))
        return false;
    CComPtr<IEnumMoniker> monikers;
    // An empty category returns S_FALSE, which SUCCEEDED would let through, so the test is for
    // S_OK itself.
    if (devices->CreateClassEnumerator(CLSID_VideoCompressorCategory, &monikers.p, 0) != S_OK || !monikers)
        return false;
    VARIANT wanted;
    VariantInit(&wanted);
    wanted.vt = VT_BSTR;
    wanted.bstrVal = KobuBstrFromUtf8(name);
    bool created = false;
    // Each pass, also after a continue, releases the moniker first, because Next overwrites the
    // raw pointer without releasing it.
    for (CComPtr<IMoniker> moniker; monikers->Next(1, &moniker.p, nullptr) == S_OK; moniker = nullptr) {
        // An entry whose name cannot be read is passed over; the ones after it may still match.
        CComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag.p))) || !bag)
            continue;
        VARIANT friendly;
        VariantInit(&friendly);
        const bool readable = SUCCEEDED(bag->Read("FriendlyName", &friendly, nullptr)) && friendly.vt == VT_BSTR;
        const bool match = readable && VarCmp(&friendly, &wanted, kUserDefaultLocale, 0) == VARCMP_EQ;
        VariantClear(&friendly);
        if (!match)
            continue;
        // The first match decides: when it cannot be built, the result is false and no later entry
        // of that name is tried.
        created = SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(filter))) && *filter;
        break;
    }
    VariantClear(&wanted);
    return created;
}

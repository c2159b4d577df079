// Media types and plain attribute stores.

#include "mf/AttributeStore.h"
#include "mf/MfApi.h"

namespace {

// Everything this type knows lives in the inherited attribute store. The queries below read that
// store on each call, so there is no second copy to keep in step when an attribute changes.
class CKobuMediaType : public TKobuAttributes<IMFMediaType> {
public:
    HRESULT GetMajorType(GUID* major) override
    {
        if (!major)
            return E_POINTER;
        return GetGUID(MF_MT_MAJOR_TYPE, major);
    }
    // Without either attribute the answer is TRUE: a type counts as compressed until it says that
    // all its samples are independent.
    HRESULT IsCompressedFormat(BOOL* compressed) override
    {
        if (!compressed)
            return E_POINTER;
        UINT32 independent = 0;
        *compressed = SUCCEEDED(GetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, &independent)) && independent ? FALSE : TRUE;
        UINT32 flag = 0;
        // An explicit MF_MT_COMPRESSED has the last word, so it is read second: with independent =
        // 1 and flag = 1 the result goes from FALSE to TRUE.
        if (SUCCEEDED(GetUINT32(MF_MT_COMPRESSED, &flag)))
            *compressed = flag ? TRUE : FALSE;
        return S_OK;
    }
    // S_FALSE is a success code, so callers must compare with S_OK or read the flags. A GUID
    // missing on either side leaves its bit clear, so two types without a subtype never give S_OK.
    HRESULT IsEqual(IMFMediaType* other, DWORD* flags) override
    {
        if (!other || !flags)
            return E_POINTER;
        *flags = 0;
        GUID a{}, b{};
        if (SUCCEEDED(GetGUID(MF_MT_MAJOR_TYPE, &a)) && SUCCEEDED(other->GetGUID(MF_MT_MAJOR_TYPE, &b)) && a == b)
            *flags |= MF_MEDIATYPE_EQUAL_MAJOR_TYPES;
        a = b = GUID{};
        if (SUCCEEDED(GetGUID(MF_MT_SUBTYPE, &a)) && SUCCEEDED(other->GetGUID(MF_MT_SUBTYPE, &b)) && a == b)
            *flags |= MF_MEDIATYPE_EQUAL_FORMAT_TYPES;
        BOOL same = FALSE;
        // One comparison of all attributes decides both data bits: if only the frame size differs,
        // the flags end at 0x3.
        Compare(other, MF_ATTRIBUTES_MATCH_ALL_ITEMS, &same);
        if (same)
            *flags |= MF_MEDIATYPE_EQUAL_FORMAT_DATA | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
        const DWORD all = MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_TYPES |
                          MF_MEDIATYPE_EQUAL_FORMAT_DATA | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
        return *flags == all ? S_OK : S_FALSE;
    }
    HRESULT GetRepresentation(GUID, LPVOID*) override { return E_NOTIMPL; }
    HRESULT FreeRepresentation(GUID, LPVOID) override { return E_NOTIMPL; }
};

class CKobuAttributes : public TKobuAttributes<IMFAttributes> {};

} // namespace

HRESULT MFCreateMediaType(IMFMediaType** ppMFType)
{
    if (!ppMFType)
        return E_POINTER;
    *ppMFType = new (std::nothrow) CKobuMediaType();
    return *ppMFType ? S_OK : E_OUTOFMEMORY;
}

HRESULT MFCreateAttributes(IMFAttributes** ppMFAttributes, UINT32)
{
    if (!ppMFAttributes)
        return E_POINTER;
    *ppMFAttributes = new (std::nothrow) CKobuAttributes();
    return *ppMFAttributes ? S_OK : E_OUTOFMEMORY;
}

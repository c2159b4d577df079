/*
 * Wraps AM_MEDIA_TYPE in a class that owns its format block, so that copies are deep and the block
 * is freed with the object. The constructors first bring the fields to a known empty state, and
 * assignment goes through Set, which frees the old contents before copying. The format methods
 * keep pbFormat and cbFormat in step, with a null pointer and a zero length meaning no format.
 */
#include "dshow/base/MediaType.h"

#include "dshow/base/TaskMemory.h"
#include <cstring>

CMediaType::CMediaType() { InitMediaType(); }

CMediaType::CMediaType(const GUID* type)
{
    InitMediaType();
    majortype = *type;
}

// phr is written only on failure, so the caller must set it to S_OK beforehand.
CMediaType::CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr)
{
    InitMediaType();
    HRESULT hr = CopyMediaType(this, &mt);
    if (FAILED(hr) && phr)
        *phr = hr;
}

// Needed because a memberwise copy would leave two objects freeing the same pbFormat.
CMediaType::CMediaType(const CMediaType& mt, HRESULT* phr) : AM_MEDIA_TYPE()
{
    InitMediaType();
    HRESULT hr = CopyMediaType(this, &mt);
    if (FAILED(hr) && phr)
        *phr = hr;
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const CMediaType& mt)
{
    Set(mt);
    return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& mt)
{
    Set(mt);
    return *this;
}

// Compares the three GUIDs and the format bytes; the sample size and the fixed-size flag play no
// part, so types that differ only there are equal.
bool CMediaType::operator==(const CMediaType& mt) const
{
    return majortype == mt.majortype && subtype == mt.subtype && formattype == mt.formattype &&
           cbFormat == mt.cbFormat && (cbFormat == 0 || std::memcmp(pbFormat, mt.pbFormat, cbFormat) == 0);
}

HRESULT CMediaType::Set(const CMediaType& rt) { return Set(static_cast<const AM_MEDIA_TYPE&>(rt)); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& rt)
{
    // Without this test, freeing the old contents would destroy the source before it is copied.
    if (&rt == this)
        return S_OK;
    FreeMediaType(*this);
    HRESULT hr = CopyMediaType(this, &rt);
    // The old value is already gone, so a failed copy leaves the empty default, not the former
    // type.
    if (FAILED(hr))
        InitMediaType();
    return hr;
}

BOOL CMediaType::IsValid() const { return majortype != GUID_NULL ? TRUE : FALSE; }

void CMediaType::SetSampleSize(ULONG sz)
{
    if (sz == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = sz;
    }
}

// Leaves lSampleSize as it was; readers must look at bFixedSizeSamples first.
void CMediaType::SetVariableSize() { bFixedSizeSamples = FALSE; }

BOOL CMediaType::SetFormat(const BYTE* pformat, ULONG cb)
{
    // A null result is success for cb == 0, where clearing was the request. Otherwise it means out
    // of memory, and the former format is still in place.
    if (!AllocFormatBuffer(cb))
        return cb == 0 ? TRUE : FALSE;
    std::memcpy(pbFormat, pformat, cb);
    return TRUE;
}

void CMediaType::ResetFormatBuffer()
{
    KobuTaskMemFree(pbFormat);
    cbFormat = 0;
    pbFormat = nullptr;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length)
{
    if (length == 0) {
        ResetFormatBuffer();
        return nullptr;
    }
    // A block of the right size is reused with its old bytes, so the caller must overwrite them.
    if (cbFormat == length && pbFormat)
        return pbFormat;
    // Allocated before the old block is freed, so that a failure leaves the format untouched.
    BYTE* p = static_cast<BYTE*>(KobuTaskMemAlloc(length));
    if (!p)
        return nullptr;
    KobuTaskMemFree(pbFormat);
    pbFormat = p;
    cbFormat = length;
    return p;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length)
{
    if (length == 0) {
        ResetFormatBuffer();
        return nullptr;
    }
    BYTE* p = static_cast<BYTE*>(KobuTaskMemAlloc(length));
    if (!p)
        return nullptr;
    // Keeps the part common to both sizes: going from 40 to 100 bytes copies 40 and leaves 60 for
    // the caller to fill, while going from 100 to 40 cuts the end off.
    if (pbFormat)
        std::memcpy(p, pbFormat, cbFormat < length ? cbFormat : length);
    KobuTaskMemFree(pbFormat);
    pbFormat = p;
    cbFormat = length;
    return p;
}

// Overwrites pbFormat without freeing it, so call it only when the object owns no block.
void CMediaType::InitMediaType()
{
    std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}

// A GUID_NULL in ppartial matches anything. With a null formattype the format block is ignored
// too; otherwise its length and bytes must be equal.
BOOL CMediaType::MatchesPartial(const CMediaType* ppartial) const
{
    if (ppartial->majortype != GUID_NULL && majortype != ppartial->majortype)
        return FALSE;
    if (ppartial->subtype != GUID_NULL && subtype != ppartial->subtype)
        return FALSE;
    if (ppartial->formattype != GUID_NULL) {
        if (formattype != ppartial->formattype)
            return FALSE;
        if (cbFormat != ppartial->cbFormat)
            return FALSE;
        if (cbFormat != 0 && std::memcmp(pbFormat, ppartial->pbFormat, cbFormat) != 0)
            return FALSE;
    }
    return TRUE;
}

BOOL CMediaType::IsPartiallySpecified() const
{
    // The subtype is not considered: a type with major and format types set counts as complete
    // even if its subtype is null.
    return (majortype == GUID_NULL || formattype == GUID_NULL) ? TRUE : FALSE;
}

// Returns a string literal, never null, which the caller must not free. pGuid itself must not be
// null.
const char* GetMediaTypeName(const GUID* pGuid)
{
    struct Name {
        const GUID* guid;
        const char* name;
    };
    static const Name names[] = {
        {&MEDIATYPE_Video, "Video"},       {&MEDIATYPE_Audio, "Audio"},     {&MEDIATYPE_Stream, "Stream"},
        {&MEDIATYPE_Interleaved, "Interleaved"}, {&MEDIASUBTYPE_RGB24, "RGB24"}, {&MEDIASUBTYPE_RGB32, "RGB32"},
        {&MEDIASUBTYPE_ARGB32, "ARGB32"},  {&MEDIASUBTYPE_YUY2, "YUY2"},    {&MEDIASUBTYPE_dvsd, "dvsd"},
        {&MEDIASUBTYPE_PCM, "PCM"},        {&MEDIASUBTYPE_None, "None"},
    };
    for (const Name& n : names)
        if (*n.guid == *pGuid)
            return n.name;
    return "Unknown";
}

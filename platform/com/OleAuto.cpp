// BSTR, VARIANT and SAFEARRAY.

#include "com/OleAuto.h"

#include <QCollator>
#include <QString>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

// ---------------------------------------------------------------------------------------------
// BSTR

namespace {

// The length word sits in front of the characters.
BSTR AllocBytes(const void* data, UINT bytes)
{
    // One block holds the 32-bit byte count, the characters and a two-byte terminator, and the
    // BSTR points just past the count. For the two characters "AB" bytes is 4, so 10 bytes are
    // allocated, the count holds 4 and the result is block + 4.
    auto* block = static_cast<BYTE*>(std::malloc(sizeof(DWORD) + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    const DWORD len = bytes;
    std::memcpy(block, &len, sizeof len);
    BYTE* chars = block + sizeof(DWORD);
    // Without source data the characters are zeroed, so a caller can ask for a buffer of a given
    // length and fill it later.
    if (data)
        std::memcpy(chars, data, bytes);
    else
        std::memset(chars, 0, bytes);
    // The terminator is written as two single bytes because SysAllocStringByteLen may pass an odd
    // length, which would leave an OLECHAR store misaligned.
    chars[bytes] = 0;
    chars[bytes + 1] = 0;
    return reinterpret_cast<BSTR>(chars);
}

// Counts the UTF-16 units before the first NUL. The text must be terminated and not null;
// SysAllocString tests for null before it calls this.
size_t Length(const OLECHAR* s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

} // namespace

BSTR SysAllocString(const OLECHAR* psz)
{
    if (!psz)
        return nullptr;
    return AllocBytes(psz, static_cast<UINT>(Length(psz) * sizeof(OLECHAR)));
}

// ui counts characters, not bytes, and the text is copied without looking for a NUL, so embedded
// NULs are kept. A null strIn gives a string of ui zero characters, not a null BSTR.
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui)
{
    return AllocBytes(strIn, static_cast<UINT>(ui * sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return AllocBytes(psz, len); }

// *pbstr must hold null or a BSTR, since the old value is freed. A null psz succeeds and leaves
// *pbstr null.
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz)
{
    if (!pbstr)
        return FALSE;
    // The new string is made before the old one is freed, so psz may point into the old string,
    // and a failed allocation leaves *pbstr as it was.
    BSTR fresh = SysAllocString(psz);
    if (psz && !fresh)
        return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len)
{
    if (!pbstr)
        return FALSE;
    BSTR fresh = SysAllocStringLen(psz, len);
    // Unlike SysReAllocString, a null result here always means a failed allocation, because a null
    // psz still yields a zero-filled string of len characters.
    if (!fresh)
        return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

UINT SysStringByteLen(BSTR bstr)
{
    if (!bstr)
        return 0;
    // Reads the count stored in front of the characters, so the pointer must be the start of a
    // BSTR; a plain OLECHAR string has no such word. The count leaves out the terminator: 4 for
    // "AB".
    DWORD len;
    std::memcpy(&len, reinterpret_cast<BYTE*>(bstr) - sizeof(DWORD), sizeof len);
    return len;
}

// An odd byte count rounds down: a BSTR made from 3 bytes has a length of 1 character.
UINT SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / sizeof(OLECHAR); }

// The allocation begins at the length word, so the pointer is moved back by it before free. Null
// is accepted, which lets callers pass an unset BSTR.
void SysFreeString(BSTR bstrString)
{
    if (bstrString)
        std::free(reinterpret_cast<BYTE*>(bstrString) - sizeof(DWORD));
}

// The size counts UTF-16 units, so a character outside the basic plane takes two. Qt puts the
// replacement character in place of malformed UTF-8 instead of reporting an error.
std::u16string KobuUtf16FromUtf8(std::string_view text)
{
    const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), static_cast<size_t>(q.size()));
}

std::string KobuUtf8FromUtf16(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toUtf8().toStdString();
}

// The length is passed on explicitly, so NULs inside the text survive. Empty text gives a
// zero-length BSTR, not null; null means that the allocation failed.
BSTR KobuBstrFromUtf8(std::string_view text)
{
    const std::u16string wide = KobuUtf16FromUtf8(text);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string KobuUtf8FromBstr(BSTR bstr)
{
    if (!bstr)
        return {};
    return KobuUtf8FromUtf16(std::u16string_view(bstr, SysStringLen(bstr)));
}

// ---------------------------------------------------------------------------------------------
// SAFEARRAY

namespace {

// The allocation behind each SAFEARRAY made here. Callers see only the address of sa; BlockOf
// finds the way back to vt and to the pointer that free needs.
struct ArrayBlock {
    DWORD vt; // kept in front of the descriptor, as FADF_HAVEVARTYPE says
    SAFEARRAY sa;
};

// Bytes per element, or 0 for a type that arrays cannot hold. Strings, interfaces and nested
// variants give 0, and SafeArrayCreate then refuses them; that is why destroying an array needs no
// release of its elements and copying can use memcpy.
ULONG ElementSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
    case VT_CY: return 8;
    default: return 0;
    }
}

// Valid only for arrays from SafeArrayCreate. offsetof also covers any padding between vt and sa.
ArrayBlock* BlockOf(SAFEARRAY* psa)
{
    return reinterpret_cast<ArrayBlock*>(reinterpret_cast<BYTE*>(psa) - offsetof(ArrayBlock, sa));
}

} // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound)
{
    const ULONG size = ElementSize(vt);
    if (cDims != 1 || !rgsabound || size == 0)
        return nullptr;
    auto* block = static_cast<ArrayBlock*>(std::calloc(1, sizeof(ArrayBlock)));
    if (!block)
        return nullptr;
    block->vt = vt;
    SAFEARRAY* sa = &block->sa;
    sa->cDims = 1;
    sa->fFeatures = FADF_HAVEVARTYPE;
    sa->cbElements = size;
    // The bound is copied into the descriptor, so the caller's structure may be a local, as in
    // SafeArrayCreateVector.
    sa->rgsabound[0] = rgsabound[0];
    const size_t bytes = static_cast<size_t>(rgsabound[0].cElements) * size;
    // An array without elements still gets one byte, because calloc of zero bytes may return null
    // and would be taken for a failure. The elements start out as zero.
    sa->pvData = std::calloc(bytes ? bytes : 1, 1);
    if (!sa->pvData) {
        std::free(block);
        return nullptr;
    }
    return sa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements)
{
    SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa)
{
    if (!psa)
        return S_OK;
    // A locked array is left whole, since someone still holds its data pointer. VariantClear
    // passes this failure on and keeps its variant unchanged.
    if (psa->cLocks > 0)
        return kobuHr(0x8002000Du); // DISP_E_ARRAYISLOCKED
    std::free(psa->pvData);
    std::free(BlockOf(psa));
    return S_OK;
}

// Each successful call adds a lock that one SafeArrayUnaccessData must take away; until the count
// is back at 0, SafeArrayDestroy refuses the array.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData)
{
    if (!psa || !ppvData)
        return E_INVALIDARG;
    ++psa->cLocks;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa)
{
    if (!psa)
        return E_INVALIDARG;
    if (psa->cLocks == 0)
        return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound)
{
    if (!psa || !plLbound)
        return E_INVALIDARG;
    if (nDim != 1)
        return E_BOUNDS;
    *plLbound = psa->rgsabound[0].lLbound;
    return S_OK;
}

// The upper bound is inclusive: lower bound 5 with 3 elements gives 7. An empty array gives one
// less than its lower bound, such as -1 for a lower bound of 0. Dimensions are numbered from 1.
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound)
{
    if (!psa || !plUbound)
        return E_INVALIDARG;
    if (nDim != 1)
        return E_BOUNDS;
    *plUbound = psa->rgsabound[0].lLbound + static_cast<LONG>(psa->rgsabound[0].cElements) - 1;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt)
{
    if (!psa || !pvt)
        return E_INVALIDARG;
    *pvt = static_cast<VARTYPE>(BlockOf(psa)->vt);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut)
{
    if (!ppsaOut)
        return E_INVALIDARG;
    *ppsaOut = nullptr;
    // A null array copies to null with success, so VariantCopy can handle an array variant whose
    // pointer is null.
    if (!psa)
        return S_OK;
    // The copy has its own data and starts with no locks, whatever the lock count of the source.
    SAFEARRAY* copy = SafeArrayCreate(static_cast<VARTYPE>(BlockOf(psa)->vt), 1, psa->rgsabound);
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy->pvData, psa->pvData, static_cast<size_t>(psa->rgsabound[0].cElements) * psa->cbElements);
    *ppsaOut = copy;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// VARIANT

void VariantInit(VARIANTARG* pvarg)
{
    // Overwrites without releasing anything, so it suits fresh storage; a variant that owns a
    // value goes through VariantClear.
    if (!pvarg)
        return;
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
    pvarg->llVal = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg)
{
    if (!pvarg)
        return E_INVALIDARG;
    // A VT_BYREF variant only points at a value owned elsewhere, so nothing is released for it.
    if (!(pvarg->vt & VT_BYREF)) {
        // The array flag is tested before the switch because it is combined with the element type:
        // an array of VT_UI1 has vt 0x2011, which matches no case below.
        if (pvarg->vt & VT_ARRAY) {
            if (HRESULT hr = SafeArrayDestroy(pvarg->parray); FAILED(hr))
                return hr;
        } else {
            switch (pvarg->vt) {
            case VT_BSTR: SysFreeString(pvarg->bstrVal); break;
            case VT_UNKNOWN:
            case VT_DISPATCH:
                if (pvarg->punkVal)
                    pvarg->punkVal->Release();
                break;
            default: break;
            }
        }
    }
    // Resetting to VT_EMPTY drops the released pointer, so clearing the same variant again does
    // nothing.
    VariantInit(pvarg);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc)
{
    if (!pvargDest || !pvargSrc)
        return E_INVALIDARG;
    if (pvargDest == pvargSrc)
        return S_OK;
    // Starts from a bitwise copy, which is enough for plain numbers and for VT_BYREF, where both
    // variants then share the referenced value. The branches below replace or add a reference to
    // what the copy must own itself.
    VARIANT copy = *pvargSrc;
    if (!(pvargSrc->vt & VT_BYREF)) {
        if (pvargSrc->vt & VT_ARRAY) {
            if (HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray); FAILED(hr))
                return hr;
        } else if (pvargSrc->vt == VT_BSTR) {
            copy.bstrVal = pvargSrc->bstrVal ? SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal))
                                             : nullptr;
            if (pvargSrc->bstrVal && !copy.bstrVal)
                return E_OUTOFMEMORY;
        } else if ((pvargSrc->vt == VT_UNKNOWN || pvargSrc->vt == VT_DISPATCH) && pvargSrc->punkVal) {
            pvargSrc->punkVal->AddRef();
        }
    }
    // The destination is cleared only once the copy is complete, so an earlier failure leaves it
    // untouched.
    if (HRESULT hr = VariantClear(pvargDest); FAILED(hr))
        return hr;
    *pvargDest = copy;
    return S_OK;
}

namespace {

// Selects the target types for which VariantChangeType rounds the value first.
bool IsInteger(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_BOOL:
    case VT_EMPTY: return true;
    default: return false;
    }
}

// The value as a wide integer (unsigned 64-bit values above INT64_MAX are refused).
bool ToInteger(const VARIANT& v, long double& out)
{
    // The whole vt is matched, so array and by-reference variants fail, as do VT_NULL, VT_DATE and
    // VT_CY. Floating-point values keep their fraction; rounding is left to VariantChangeType.
    switch (v.vt) {
    case VT_EMPTY: out = 0; return true;
    case VT_I1: out = v.cVal; return true;
    case VT_UI1: out = v.bVal; return true;
    case VT_I2: out = v.iVal; return true;
    case VT_UI2: out = v.uiVal; return true;
    case VT_I4: out = v.lVal; return true;
    case VT_UI4: out = v.ulVal; return true;
    case VT_INT: out = v.intVal; return true;
    case VT_UINT: out = v.uintVal; return true;
    case VT_I8: out = static_cast<long double>(v.llVal); return true;
    case VT_UI8: out = static_cast<long double>(v.ullVal); return true;
    case VT_BOOL: out = v.boolVal ? -1 : 0; return true;
    case VT_R4: out = v.fltVal; return true;
    case VT_R8: out = v.dblVal; return true;
    default: return false;
    }
}

template <class T>
bool Fits(long double x)
{
    return x >= static_cast<long double>(std::numeric_limits<T>::min()) &&
           x <= static_cast<long double>(std::numeric_limits<T>::max());
}

} // namespace

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT, VARTYPE vt)
{
    if (!pvargDest || !pvarSrc)
        return E_INVALIDARG;
    if (pvarSrc->vt == vt)
        return VariantCopy(pvargDest, pvarSrc);
    // The result is built in a local variant and stored at the end, so source and destination may
    // be the same variant, and a failed conversion leaves the destination alone.
    VARIANT result;
    VariantInit(&result);
    result.vt = vt;
    long double x = 0;
    if (pvarSrc->vt == VT_BSTR) {
        const std::string text = KobuUtf8FromBstr(pvarSrc->bstrVal);
        if (vt == VT_BOOL) {
            const QString t = QString::fromUtf8(text.c_str()).trimmed();
            if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                x = -1;
            else if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                x = 0;
            else {
                // Other text must be a number, and any nonzero one counts as true: "2" gives
                // VARIANT_TRUE, while "yes" is a type mismatch.
                bool ok = false;
                x = t.toDouble(&ok);
                if (!ok)
                    return DISP_E_TYPEMISMATCH;
            }
        } else {
            bool ok = false;
            x = QString::fromUtf8(text.c_str()).trimmed().toDouble(&ok);
            if (!ok)
                return DISP_E_TYPEMISMATCH;
        }
    } else if (!ToInteger(*pvarSrc, x)) {
        return DISP_E_TYPEMISMATCH;
    }
    // Integers round to the nearest value, halves to even, as the platform's coercion does.
    const long double r = IsInteger(vt) ? std::nearbyint(x) : x;
    // The range check sees the rounded value: for VT_UI1, 255.4 becomes 255 and fits, while 255.5
    // becomes 256 and overflows.
    switch (vt) {
    case VT_I1: if (!Fits<int8_t>(r)) return DISP_E_OVERFLOW; result.cVal = static_cast<CHAR>(r); break;
    case VT_UI1: if (!Fits<uint8_t>(r)) return DISP_E_OVERFLOW; result.bVal = static_cast<BYTE>(r); break;
    case VT_I2: if (!Fits<int16_t>(r)) return DISP_E_OVERFLOW; result.iVal = static_cast<SHORT>(r); break;
    case VT_UI2: if (!Fits<uint16_t>(r)) return DISP_E_OVERFLOW; result.uiVal = static_cast<USHORT>(r); break;
    case VT_I4: if (!Fits<int32_t>(r)) return DISP_E_OVERFLOW; result.lVal = static_cast<LONG>(r); break;
    case VT_INT: if (!Fits<int32_t>(r)) return DISP_E_OVERFLOW; result.intVal = static_cast<INT>(r); break;
    case VT_UI4: if (!Fits<uint32_t>(r)) return DISP_E_OVERFLOW; result.ulVal = static_cast<ULONG>(r); break;
    case VT_UINT: if (!Fits<uint32_t>(r)) return DISP_E_OVERFLOW; result.uintVal = static_cast<UINT>(r); break;
    case VT_I8: if (!Fits<int64_t>(r)) return DISP_E_OVERFLOW; result.llVal = static_cast<LONGLONG>(r); break;
    case VT_UI8: if (!Fits<uint64_t>(r)) return DISP_E_OVERFLOW; result.ullVal = static_cast<ULONGLONG>(r); break;
    // Tests the unrounded x, so 0.4 is true although it would round to 0.
    case VT_BOOL: result.boolVal = x != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_R4: result.fltVal = static_cast<FLOAT>(x); break;
    case VT_R8: result.dblVal = static_cast<double>(x); break;
    case VT_BSTR: {
        QString text;
        // The text form follows the source type. VT_R4 gets 7 significant digits, so 0.1f reads
        // "0.1" and not "0.100000001490116". The 64-bit integers are printed from their own
        // fields, independent of the precision of long double.
        if (pvarSrc->vt == VT_BOOL)
            text = pvarSrc->boolVal ? QStringLiteral("True") : QStringLiteral("False");
        else if (pvarSrc->vt == VT_R4 || pvarSrc->vt == VT_R8)
            text = QString::number(static_cast<double>(x), 'g', pvarSrc->vt == VT_R4 ? 7 : 15);
        else if (pvarSrc->vt == VT_UI8)
            text = QString::number(pvarSrc->ullVal);
        else if (pvarSrc->vt == VT_I8)
            text = QString::number(pvarSrc->llVal);
        else
            text = QString::number(static_cast<qlonglong>(x));
        result.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()),
                                           static_cast<UINT>(text.size()));
        if (!result.bstrVal)
            return E_OUTOFMEMORY;
        break;
    }
    default: return DISP_E_BADVARTYPE;
    }
    // If the destination cannot be cleared, for example because it holds a locked array, the new
    // value is freed here, as nobody else owns it.
    if (HRESULT hr = VariantClear(pvargDest); FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *pvargDest = result;
    return S_OK;
}

// The four results are success codes from 0 to 3, so SUCCEEDED does not tell them apart; callers
// compare with the VARCMP values. A VT_NULL on either side is answered before any conversion.
HRESULT VarCmp(LPVARIANT pvarLeft, LPVARIANT pvarRight, LCID, ULONG dwFlags)
{
    if (!pvarLeft || !pvarRight)
        return E_INVALIDARG;
    if (pvarLeft->vt == VT_NULL || pvarRight->vt == VT_NULL)
        return VARCMP_NULL;
    const bool leftText = pvarLeft->vt == VT_BSTR, rightText = pvarRight->vt == VT_BSTR;
    if (leftText && rightText) {
        const QString a = QString::fromUtf16(pvarLeft->bstrVal ? pvarLeft->bstrVal : u"",
                                             pvarLeft->bstrVal ? SysStringLen(pvarLeft->bstrVal) : 0);
        const QString b = QString::fromUtf16(pvarRight->bstrVal ? pvarRight->bstrVal : u"",
                                             pvarRight->bstrVal ? SysStringLen(pvarRight->bstrVal) : 0);
        const Qt::CaseSensitivity cs = (dwFlags & NORM_IGNORECASE) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        // Equality is decided by the characters, order by the collator. Where the collator sees no
        // difference between unequal strings, the plain comparison orders them, so VARCMP_EQ is
        // returned only for strings that compare equal here.
        if (a.compare(b, cs) == 0)
            return VARCMP_EQ;
        QCollator collator;
        collator.setCaseSensitivity(cs);
        const int c = collator.compare(a, b);
        if (c == 0)
            return a.compare(b, cs) < 0 ? VARCMP_LT : VARCMP_GT;
        return c < 0 ? VARCMP_LT : VARCMP_GT;
    }
    // Any other pair is compared as doubles, with text parsed as a number: "10" against the
    // integer 9 gives VARCMP_GT, and "abc" against 9 a type mismatch. The two locals end up empty
    // or VT_R8, so they need no clearing.
    VARIANT left, right;
    VariantInit(&left);
    VariantInit(&right);
    HRESULT hr = VariantChangeType(&left, pvarLeft, 0, VT_R8);
    if (SUCCEEDED(hr))
        hr = VariantChangeType(&right, pvarRight, 0, VT_R8);
    if (FAILED(hr))
        return DISP_E_TYPEMISMATCH;
    // Two VT_I8 values are compared directly because a double holds only 53 significant bits:
    // 9007199254740992 and 9007199254740993 would come out equal.
    if (pvarLeft->vt == VT_I8 && pvarRight->vt == VT_I8)
        return pvarLeft->llVal < pvarRight->llVal ? VARCMP_LT : pvarLeft->llVal > pvarRight->llVal ? VARCMP_GT : VARCMP_EQ;
    return left.dblVal < right.dblVal ? VARCMP_LT : left.dblVal > right.dblVal ? VARCMP_GT : VARCMP_EQ;
}

/*
 * Turns raw bytes into named, typed values and reads them back. KobuMakeTypedValue checks a
 * value's size against its type before storing it, Number and Text read the stored bytes, and
 * KobuFindValue and KobuSetValue keep lists that are searched by exact name.
 */
#include "wmf/TypedValue.h"

std::optional<DWORD> KobuTypedValue::Number() const
{
    if ((type == WMT_TYPE_DWORD || type == WMT_TYPE_BOOL) && bytes.size() == 4) {
        DWORD v;
        std::memcpy(&v, bytes.data(), 4);
        return v;
    }
    if (type == WMT_TYPE_WORD && bytes.size() == 2) {
        WORD v;
        std::memcpy(&v, bytes.data(), 2);
        return v;
    }
    return std::nullopt;
}

std::string KobuTypedValue::Text() const
{
    std::string text(bytes.begin(), bytes.end());
    // Cuts at the first zero, so five bytes with a zero in third place give two characters; bytes
    // without a zero are kept whole.
    const size_t end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    return text;
}

HRESULT KobuMakeTypedValue(const char* name, WMT_ATTR_DATATYPE type, const BYTE* value, DWORD size,
                           KobuTypedValue* out)
{
    if (!name || !out || (!value && size))
        return E_POINTER;
    DWORD expected = 0;
    switch (type) {
    case WMT_TYPE_DWORD:
    case WMT_TYPE_BOOL: expected = 4; break;
    case WMT_TYPE_QWORD: expected = 8; break;
    case WMT_TYPE_WORD: expected = 2; break;
    case WMT_TYPE_GUID: expected = 16; break;
    case WMT_TYPE_STRING:
    // No fixed size: comparing size with itself lets any length through, zero included.
    case WMT_TYPE_BINARY: expected = size; break;
    default: return E_INVALIDARG;
    }
    if (size != expected || !*name)
        return E_INVALIDARG;
    // Reached only after the checks, so a refused value leaves out untouched.
    out->name = name;
    out->type = type;
    out->bytes.assign(value, value + size);
    return S_OK;
}

// The pointer goes into the vector, so it must not be kept across a KobuSetValue that appends.
const KobuTypedValue* KobuFindValue(const std::vector<KobuTypedValue>& values, const std::string& name)
{
    for (const KobuTypedValue& v : values)
        if (v.name == name)
            return &v;
    return nullptr;
}

void KobuSetValue(std::vector<KobuTypedValue>& values, KobuTypedValue value)
{
    for (KobuTypedValue& v : values)
        if (v.name == value.name) {
            v = std::move(value);
            return;
        }
    values.push_back(std::move(value));
}

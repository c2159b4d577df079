#pragma once
// How the runtime's getters hand out text and typed values: without a buffer they answer the size
// needed, with one too small ASF_E_BUFFERTOOSMALL (and the size needed).

#include "wmf/WmsdkTypes.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

template <class Count>
HRESULT KobuBytesOut(const BYTE* data, size_t size, BYTE* buffer, Count* count)
{
    if (!count)
        return E_POINTER;
    if (size > std::numeric_limits<Count>::max())
        return E_UNEXPECTED;
    if (!buffer) {
        *count = Count(size);
        return S_OK;
    }
    if (*count < size) {
        *count = Count(size);
        return ASF_E_BUFFERTOOSMALL;
    }
    if (size)
        std::memcpy(buffer, data, size);
    *count = Count(size);
    return S_OK;
}

// The text with its terminating zero.
template <class Count>
HRESULT KobuStringOut(const std::string& text, LPSTR buffer, Count* count)
{
    return KobuBytesOut(reinterpret_cast<const BYTE*>(text.c_str()), text.size() + 1,
                        reinterpret_cast<BYTE*>(buffer), count);
}

template <class Count>
HRESULT KobuBytesOut(const std::vector<BYTE>& value, BYTE* buffer, Count* count)
{
    return KobuBytesOut(value.data(), value.size(), buffer, count);
}

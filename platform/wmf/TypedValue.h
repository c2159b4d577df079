#pragma once
// A named value of one of the runtime's attribute types, as stream settings, input settings and
// header attributes keep them, and the checks of its size against its type.

#include "wmf/WmsdkTypes.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

struct KobuTypedValue {
    std::string name;
    WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
    std::vector<BYTE> bytes;

    // The value of a DWORD, BOOL or WORD; nothing for other types.
    std::optional<DWORD> Number() const;
    // The text of a string value without its terminating zero.
    std::string Text() const;
};

// E_INVALIDARG when the size does not fit the type (DWORD and BOOL 4 bytes, QWORD 8, WORD 2, GUID
// 16) or the type is unknown; a null value with a size → E_POINTER.
HRESULT KobuMakeTypedValue(const char* name, WMT_ATTR_DATATYPE type, const BYTE* value, DWORD size,
                           KobuTypedValue* out);

// The entry of that name in a list of values, or null.
const KobuTypedValue* KobuFindValue(const std::vector<KobuTypedValue>& values, const std::string& name);
// Replaces the entry of that name, or appends it.
void KobuSetValue(std::vector<KobuTypedValue>& values, KobuTypedValue value);

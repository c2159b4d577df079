/*
 * Reads one named value from a property bag, converts it if it is a BSTR, and clears it.
 */
#include "platform/capture/PropertyBagText.h"

#include "com/OleAuto.h"

std::string PropertyBagText(IPropertyBag* bag, const char* name)
{
    VARIANT v;
    VariantInit(&v);
    std::string text;
    if (bag && SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR)
        text = KobuUtf8FromBstr(v.bstrVal);
    VariantClear(&v);
    return text;
}

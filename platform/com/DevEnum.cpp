// The system device enumerator, the filter mapper, device monikers and their property bags.

#include "com/DevEnum.h"

#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "com/FilterData.h"
#include "win32/Registry.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Keeps filters and device categories as registry keys and finds them again as monikers. A
// registration encodes a filter's pins into a "FilterData" value under
// CLSID\{category}\Instance\{instance}; the device enumerator lists the keys of one category, and
// the filter mapper walks the listed categories, decodes that value and matches it against the
// wanted pins. Both return DeviceMoniker objects, which hold just the category and instance name
// and go back to the registry when they are bound. The built-in categories are written once,
// before a listing or registration that depends on them.
HRESULT KobuRegisterBuiltinClass(REFCLSID clsid, const char* friendlyName, KobuClassCreator creator); // Com.cpp

// ---------------------------------------------------------------------------------------------
// FilterData

namespace {

// Writes the value's memory as it is, so T must be trivially copyable, and its layout is the
// stored format that Take reads back.
template <class T>
void Append(std::vector<BYTE>& out, const T& value)
{
    const BYTE* p = reinterpret_cast<const BYTE*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

// Reads one value and moves p past it; when too few bytes are left it returns false and p stays.
// memcpy is used because the position in the byte block need not be aligned for T.
template <class T>
bool Take(const BYTE*& p, const BYTE* end, T& value)
{
    if (static_cast<size_t>(end - p) < sizeof(T))
        return false;
    std::memcpy(&value, p, sizeof(T));
    p += sizeof(T);
    return true;
}

// A null type pointer becomes GUID_NULL, which GuidMatches treats as a wildcard when the match is
// not exact.
FilterDataType TypeOf(const REGPINTYPES& t)
{
    return FilterDataType{t.clsMajorType ? *t.clsMajorType : GUID_NULL, t.clsMinorType ? *t.clsMinorType : GUID_NULL};
}

} // namespace

// Layout: one header, then for each pin a FilterDataPin followed by its types and its mediums. A
// filter with one pin, two types and no medium gives header, pin, type, type. On E_INVALIDARG the
// contents of out are not to be used, since earlier pins may already be in it.
HRESULT KobuEncodeFilterData(const REGFILTER2& rf2, std::vector<BYTE>& out)
{
    out.clear();
    if (rf2.dwVersion != 1 && rf2.dwVersion != 2)
        return E_INVALIDARG;
    const ULONG count = rf2.cPins;
    // dwVersion decides which of the two pin arrays is read. A filter without pins may leave the
    // array null.
    if (count && (rf2.dwVersion == 1 ? rf2.rgPins == nullptr : rf2.rgPins2 == nullptr))
        return E_INVALIDARG;
    Append(out, FilterDataHeader{KOBU_FILTERDATA_MAGIC, rf2.dwVersion, rf2.dwMerit, count});
    for (ULONG i = 0; i < count; ++i) {
        // Zeroed, so a version 1 pin, which has no instances, category or mediums, is stored with
        // 0, GUID_NULL and 0.
        FilterDataPin pin{};
        std::vector<FilterDataType> types;
        const REGPINMEDIUM* mediums = nullptr;
        if (rf2.dwVersion == 1) {
            const REGFILTERPINS& p = rf2.rgPins[i];
            // The four booleans of version 1 become the flag bits of version 2, so matching deals
            // with one form. A pin with bRendered and bOutput set gets the renderer and output
            // bits.
            pin.flags = (p.bRendered ? REG_PINFLAG_B_RENDERER : 0) | (p.bOutput ? REG_PINFLAG_B_OUTPUT : 0) |
                        (p.bZero ? REG_PINFLAG_B_ZERO : 0) | (p.bMany ? REG_PINFLAG_B_MANY : 0);
            if (p.nMediaTypes && !p.lpMediaType)
                return E_INVALIDARG;
            for (UINT t = 0; t < p.nMediaTypes; ++t)
                types.push_back(TypeOf(p.lpMediaType[t]));
        } else {
            const REGFILTERPINS2& p = rf2.rgPins2[i];
            if ((p.nMediaTypes && !p.lpMediaType) || (p.nMediums && !p.lpMedium))
                return E_INVALIDARG;
            pin.flags = p.dwFlags;
            pin.instances = p.cInstances;
            pin.category = p.clsPinCategory ? *p.clsPinCategory : GUID_NULL;
            for (UINT t = 0; t < p.nMediaTypes; ++t)
                types.push_back(TypeOf(p.lpMediaType[t]));
            pin.mediumCount = p.nMediums;
            mediums = p.lpMedium;
        }
        // The counts must be final before the pin is appended, because the decoder uses them to
        // find where the next pin begins.
        pin.typeCount = static_cast<DWORD>(types.size());
        Append(out, pin);
        for (const auto& t : types)
            Append(out, t);
        // For version 1 mediums is null, but mediumCount is 0 then and the loop does not run.
        for (DWORD m = 0; m < pin.mediumCount; ++m)
            Append(out, mediums[m]);
    }
    return S_OK;
}

// Reverse of KobuEncodeFilterData. A false return may leave some pins already in out, so callers
// must look at the result first.
bool KobuDecodeFilterData(const BYTE* data, size_t size, KobuFilterData& out)
{
    out = KobuFilterData{};
    if (!data)
        return false;
    const BYTE* p = data;
    const BYTE* end = data + size;
    FilterDataHeader header;
    if (!Take(p, end, header) || header.magic != KOBU_FILTERDATA_MAGIC)
        return false;
    out.version = header.version;
    out.merit = header.merit;
    for (DWORD i = 0; i < header.pinCount; ++i) {
        FilterDataPin pin;
        if (!Take(p, end, pin))
            return false;
        // Counts beyond the bytes that are there cannot be real.
        const size_t need = static_cast<size_t>(pin.typeCount) * sizeof(FilterDataType) +
                            static_cast<size_t>(pin.mediumCount) * sizeof(REGPINMEDIUM);
        // Checked before the resize calls, so a damaged count cannot ask for a huge allocation: a
        // pin claiming 1000 types with 64 bytes left is refused here. It also means that the Take
        // calls below cannot fail, which is why their results are not tested.
        if (static_cast<size_t>(end - p) < need)
            return false;
        KobuFilterPin decoded;
        decoded.flags = pin.flags;
        decoded.instances = pin.instances;
        decoded.category = pin.category;
        decoded.types.resize(pin.typeCount);
        for (auto& t : decoded.types)
            Take(p, end, t);
        decoded.mediums.resize(pin.mediumCount);
        for (auto& m : decoded.mediums)
            Take(p, end, m);
        out.pins.push_back(std::move(decoded));
    }
    // Left-over bytes make the data invalid, as they show that counts and contents disagree.
    return p == end;
}

// ---------------------------------------------------------------------------------------------
// Registry helpers

namespace {

const char kInstance[] = "\\Instance";

// A category's entries are the subkeys of this path; the instance name is appended after a
// backslash.
std::string CategoryPath(REFCLSID category) { return "CLSID\\" + KobuGuidText(category) + kInstance; }

// Asks for the size first and then for the bytes. A false return covers both a missing key and a
// missing value.
bool ReadValue(const std::string& path, const char* name, DWORD& type, std::vector<BYTE>& data)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    LONG r = RegQueryValueEx(key, name, nullptr, &type, nullptr, &size);
    if (r == ERROR_SUCCESS) {
        data.resize(size);
        r = RegQueryValueEx(key, name, nullptr, &type, data.data(), &size);
        // The second call reports how many bytes it really wrote, which can be fewer if the value
        // changed between the two calls.
        data.resize(size);
    }
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

bool ReadText(const std::string& path, const char* name, std::string& text)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadValue(path, name, type, data) || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    text.assign(data.begin(), data.end());
    // Cuts at the first zero byte. A value stored without a terminator also works: find gives npos
    // and substr keeps the whole text.
    text = text.substr(0, text.find('\0'));
    return true;
}

// Collects the names and closes the key before returning, so callers can open or change subkeys
// while going through the list. A missing key gives an empty list.
std::vector<std::string> SubkeyNames(const std::string& path)
{
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    char name[1024];
    for (DWORD i = 0;; ++i) {
        // Set anew on each pass, because the call replaces the buffer size with the length of the
        // name it found.
        DWORD cch = sizeof name;
        if (RegEnumKeyEx(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, cch);
    }
    RegCloseKey(key);
    return names;
}

LONG SetText(HKEY key, const char* name, const std::string& text)
{
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
}

// One entry of the category list, with the merit that places it in the search order.
struct CategoryInfo {
    GUID clsid;
    DWORD merit;
};

// The listed categories, highest merit first.
std::vector<CategoryInfo> ListedCategories()
{
    std::vector<CategoryInfo> categories;
    const std::string base = CategoryPath(CLSID_ActiveMovieCategories);
    for (const auto& name : SubkeyNames(base)) {
        const std::string path = base + "\\" + name;
        // A category without a readable merit counts as MERIT_DO_NOT_USE, which leaves it out of
        // searches that ask for more than that.
        CategoryInfo info{GUID_NULL, MERIT_DO_NOT_USE};
        std::string text;
        // The "CLSID" value comes first and the key's own name is the fallback. An entry where
        // neither parses as a class id is skipped.
        if ((!ReadText(path, "CLSID", text) || FAILED(CLSIDFromString(text.c_str(), &info.clsid))) &&
            FAILED(CLSIDFromString(name.c_str(), &info.clsid)))
            continue;
        DWORD type = 0;
        std::vector<BYTE> data;
        // Type and size are both checked before four bytes are copied into the merit.
        if (ReadValue(path, "Merit", type, data) && type == REG_DWORD && data.size() == 4)
            std::memcpy(&info.merit, data.data(), 4);
        categories.push_back(info);
    }
    // A stable sort keeps categories of equal merit in registry order, so repeated searches give
    // the same sequence.
    std::stable_sort(categories.begin(), categories.end(),
                     [](const CategoryInfo& a, const CategoryInfo& b) { return a.merit > b.merit; });
    return categories;
}

// Writes a registration key: its "FriendlyName", "CLSID" and one more value.
HRESULT WriteEntry(const std::string& path, bool persistent, LPCSTR name, REFCLSID clsid, LPCSTR valueName,
                   DWORD type, const BYTE* data, DWORD size)
{
    HKEY key = nullptr;
    LONG r = RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr,
                            persistent ? REG_OPTION_NON_VOLATILE : REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr);
    if (r != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(static_cast<uint32_t>(r));
    r = SetText(key, "FriendlyName", name ? name : "");
    // Each step runs only if the one before succeeded, so r keeps the first error, and the key is
    // closed on either outcome.
    if (r == ERROR_SUCCESS)
        r = SetText(key, "CLSID", KobuGuidText(clsid));
    if (r == ERROR_SUCCESS)
        r = RegSetValueEx(key, valueName, 0, type, data, size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<uint32_t>(r));
}

HRESULT WriteCategory(REFCLSID category, DWORD merit, LPCSTR description, bool persistent)
{
    // Categories are themselves instances of the category CLSID_ActiveMovieCategories, which is
    // where ListedCategories looks for them. The "CLSID" value is the category's own id.
    const std::string path = CategoryPath(CLSID_ActiveMovieCategories) + "\\" + KobuGuidText(category);
    return WriteEntry(path, persistent, description, category, "Merit", REG_DWORD,
                      reinterpret_cast<const BYTE*>(&merit), sizeof merit);
}

void EnsureCategories()
{
    static std::once_flag once;
    // Runs once per process; callers that arrive at the same time wait until the list is written.
    std::call_once(once, [] {
        // The merit decides which searches reach a category. EnumMatchingFilters with a dwMerit
        // above MERIT_DO_NOT_USE passes over the entries marked with that value, so a search of
        // that kind does not turn up capture devices or compressors from those categories.
        const struct {
            const GUID& clsid;
            const char* name;
            DWORD merit;
        } builtin[] = {
            {CLSID_AudioInputDeviceCategory, "Audio Capture Sources", MERIT_DO_NOT_USE},
            {CLSID_AudioCompressorCategory, "Audio Compressors", MERIT_DO_NOT_USE},
            {CLSID_AudioRendererCategory, "Audio Renderers", MERIT_NORMAL},
            {CLSID_DeviceControlCategory, "Device Control Filters", MERIT_DO_NOT_USE},
            {CLSID_LegacyAmFilterCategory, "DirectShow Filters", MERIT_NORMAL},
            {CLSID_TransmitCategory, "External Renderers", MERIT_DO_NOT_USE},
            {CLSID_MidiRendererCategory, "Midi Renderers", MERIT_NORMAL},
            {CLSID_VideoInputDeviceCategory, "Video Capture Sources", MERIT_DO_NOT_USE},
            {CLSID_VideoCompressorCategory, "Video Compressors", MERIT_DO_NOT_USE},
            {CLSID_DVDHWDecodersCategory, "WDM Stream Decompression Devices", MERIT_DO_NOT_USE},
            {CLSID_MediaEncoderCategory, "Media Encoders", MERIT_DO_NOT_USE},
            {CLSID_MediaMultiplexerCategory, "Media Multiplexers", MERIT_DO_NOT_USE},
        };
        for (const auto& c : builtin) {
            // A stored listing of the category (CreateCategory) stays as it is.
            const std::string path = CategoryPath(CLSID_ActiveMovieCategories) + "\\" + KobuGuidText(c.clsid);
            HKEY key = nullptr;
            if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
                RegCloseKey(key);
                continue;
            }
            // Written as volatile. The result is not looked at: a category that could not be
            // written is simply not listed, and the others still are.
            WriteCategory(c.clsid, c.merit, c.name, false);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Objects

// The property bag of a device moniker: the values of its registry key.
class RegistryBag final : public KobuComObject<RegistryBag, IPropertyBag> {
public:
    // Keeps the path and not an open key, so each Read or Write opens the key afresh and sees its
    // current values.
    explicit RegistryBag(std::string path) : m_path(std::move(path)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return HandOut(riid, ppv, {IID_IPropertyBag}); }

    // On entry pVar->vt is a request: VT_EMPTY takes the value in its natural type, another type
    // asks for a conversion. A REG_DWORD read with vt set to VT_BSTR starts as VT_I4 and goes
    // through VariantChangeType. A missing value gives E_INVALIDARG. pVar must therefore be
    // initialised by the caller.
    HRESULT Read(LPCSTR pszPropName, VARIANT* pVar, IErrorLog*) override
    {
        if (!pszPropName || !pVar)
            return E_POINTER;
        DWORD type = 0;
        std::vector<BYTE> data;
        if (!ReadValue(m_path, pszPropName, type, data))
            return E_INVALIDARG;
        VARIANT value;
        VariantInit(&value);
        switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            std::string text(data.begin(), data.end());
            value.vt = VT_BSTR;
            value.bstrVal = KobuBstrFromUtf8(text.substr(0, text.find('\0')));
            // Empty text still makes a real BSTR, so null here means that the allocation failed.
            if (!value.bstrVal)
                return E_OUTOFMEMORY;
            break;
        }
        case REG_DWORD:
            // A damaged value of another size is refused before the fixed-size copy.
            if (data.size() != 4)
                return E_FAIL;
            value.vt = VT_I4;
            std::memcpy(&value.lVal, data.data(), 4);
            break;
        case REG_QWORD:
            if (data.size() != 8)
                return E_FAIL;
            value.vt = VT_I8;
            std::memcpy(&value.llVal, data.data(), 8);
            break;
        // REG_BINARY and the types not named above come back as a byte array indexed from 0.
        default: {
            SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(data.size()));
            if (!array)
                return E_OUTOFMEMORY;
            // An empty vector may have no storage to copy from, so the copy is skipped; the result
            // is an array of no elements.
            if (!data.empty())
                std::memcpy(array->pvData, data.data(), data.size());
            value.vt = VT_ARRAY | VT_UI1;
            value.parray = array;
            break;
        }
        }
        HRESULT hr = S_OK;
        if (pVar->vt == VT_EMPTY || pVar->vt == value.vt) {
            // Frees what the caller's variant held. The plain assignment that follows hands over
            // the string or array inside value, so value must not be cleared on this path.
            VariantClear(pVar);
            *pVar = value;
        } else {
            // Saved first, because VariantClear resets vt and the request would be lost.
            const VARTYPE wanted = pVar->vt;
            VariantClear(pVar);
            hr = VariantChangeType(pVar, &value, 0, wanted);
            // The conversion result is separate from value, so the source is freed here, whether
            // or not the conversion worked.
            VariantClear(&value);
        }
        return hr;
    }

    // Picks the registry type from the variant type; types not listed give E_INVALIDARG before the
    // key is opened. Signedness is not stored, so a VT_UI4 written here is read back as VT_I4.
    HRESULT Write(LPCSTR pszPropName, VARIANT* pVar) override
    {
        if (!pszPropName || !pVar)
            return E_POINTER;
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
        switch (pVar->vt) {
        case VT_BSTR: {
            const std::string text = KobuUtf8FromBstr(pVar->bstrVal);
            type = REG_SZ;
            data.assign(text.begin(), text.end());
            // REG_SZ data includes its terminator, so even an empty string is stored as one byte.
            data.push_back(0);
            break;
        }
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT: {
            type = REG_DWORD;
            data.resize(4);
            // The four 32-bit kinds share the same storage in the variant, so lVal reaches the
            // bits of each.
            std::memcpy(data.data(), &pVar->lVal, 4);
            break;
        }
        case VT_I8:
        case VT_UI8:
            type = REG_QWORD;
            data.resize(8);
            std::memcpy(data.data(), &pVar->llVal, 8);
            break;
        case VT_ARRAY | VT_UI1:
            type = REG_BINARY;
            // A null array is written as an empty REG_BINARY value.
            if (pVar->parray)
                data.assign(static_cast<BYTE*>(pVar->parray->pvData),
                            static_cast<BYTE*>(pVar->parray->pvData) + pVar->parray->rgsabound[0].cElements);
            break;
        default: return E_INVALIDARG;
        }
        HKEY key = nullptr;
        // Opens and does not create: writing through the bag of a removed device fails and does
        // not bring back a partial key.
        LONG r = RegOpenKeyEx(HKEY_CLASSES_ROOT, m_path.c_str(), 0, KEY_SET_VALUE, &key);
        if (r == ERROR_SUCCESS) {
            r = RegSetValueEx(key, pszPropName, 0, type, data.data(), static_cast<DWORD>(data.size()));
            RegCloseKey(key);
        }
        return r == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<uint32_t>(r));
    }

private:
    std::string m_path;
};

// Names one registered filter or device by category and instance name. Making one does not touch
// the registry, so it can outlive its key; binding is what finds out.
class DeviceMoniker final : public KobuComObject<DeviceMoniker, IMoniker> {
public:
    DeviceMoniker(REFCLSID category, std::string instance) : m_category(category), m_instance(std::move(instance)) {}

    const GUID& Category() const { return m_category; }
    const std::string& Instance() const { return m_instance; }
    std::string Path() const { return CategoryPath(m_category) + "\\" + m_instance; }
    std::string DisplayName() const
    {
        // An instance name that starts with "@device:" is already a full display name and is used
        // unchanged. Others are prefixed with the category: instance "Cam" becomes
        // "@device:sw:{category id}\Cam".
        if (m_instance.rfind("@device:", 0) == 0)
            return m_instance;
        return "@device:sw:" + KobuGuidText(m_category) + "\\" + m_instance;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        // The IMoniker pointer also serves IPersist, whose GetClassID is implemented below.
        return HandOut(riid, ppv, {IID_IMoniker, IID_IPersist});
    }
    HRESULT GetClassID(CLSID* pClassID) override
    {
        if (!pClassID)
            return E_POINTER;
        *pClassID = CLSID_CDeviceMoniker;
        return S_OK;
    }

    // Reads the class id from the moniker's key, creates the object, lets it load its settings
    // from the same key, and only then hands out the interface asked for. A failure on the way
    // releases the object through its smart pointer and leaves *ppvResult null.
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riidResult, void** ppvResult) override
    {
        if (!ppvResult)
            return E_POINTER;
        *ppvResult = nullptr;
        std::string text;
        CLSID clsid;
        // A missing key, a missing "CLSID" value and text that does not parse give the same
        // answer, MK_E_NOOBJECT.
        if (!ReadText(Path(), "CLSID", text) || FAILED(CLSIDFromString(text.c_str(), &clsid)))
            return MK_E_NOOBJECT;
        CComPtr<IUnknown> object;
        HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      reinterpret_cast<void**>(&object));
        if (FAILED(hr))
            return hr;
        // Loading is optional: an object without IPersistPropertyBag leaves persist null and is
        // returned as created.
        CComQIPtr<IPersistPropertyBag> persist(object.p);
        if (persist) {
            CComPtr<IPropertyBag> bag;
            // The new bag already has one reference, so it is attached; the converting constructor
            // would add a second that nobody releases.
            bag.Attach(new RegistryBag(Path()));
            hr = persist->Load(bag, nullptr);
            if (FAILED(hr))
                return hr;
        }
        // This adds the caller's reference; the one held by object goes away on return.
        return object->QueryInterface(riidResult, ppvResult);
    }

    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppvObj) override
    {
        if (!ppvObj)
            return E_POINTER;
        *ppvObj = nullptr;
        if (riid != IID_IPropertyBag && riid != IID_IUnknown)
            return E_NOINTERFACE;
        HKEY key = nullptr;
        // The key is opened just to see that it exists, so a moniker whose device is gone fails
        // here and not at the first Read.
        if (RegOpenKeyEx(HKEY_CLASSES_ROOT, Path().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return MK_E_NOSTORAGE;
        RegCloseKey(key);
        *ppvObj = static_cast<IPropertyBag*>(new RegistryBag(Path()));
        return S_OK;
    }

    HRESULT IsEqual(IMoniker* other) override
    {
        // A moniker of another class fails the cast and counts as different; so does a null
        // pointer.
        auto* device = dynamic_cast<DeviceMoniker*>(other);
        if (!device)
            return S_FALSE;
        return device->DisplayName() == DisplayName() ? S_OK : S_FALSE;
    }
    // Built from the same display name that IsEqual compares, so equal monikers have equal hashes.
    // std::hash promises stable values just within one run, so the result is not fit for storing.
    HRESULT Hash(DWORD* pdwHash) override
    {
        if (!pdwHash)
            return E_POINTER;
        *pdwHash = static_cast<DWORD>(std::hash<std::string>{}(DisplayName()));
        return S_OK;
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPSTR* ppszDisplayName) override
    {
        if (!ppszDisplayName)
            return E_POINTER;
        const std::string name = DisplayName();
        *ppszDisplayName = static_cast<LPSTR>(CoTaskMemAlloc(name.size() + 1));
        if (!*ppszDisplayName)
            return E_OUTOFMEMORY;
        // The extra byte copies the terminator along with the name.
        std::memcpy(*ppszDisplayName, name.c_str(), name.size() + 1);
        return S_OK;
    }
    HRESULT IsSystemMoniker(DWORD* pdwMksys) override
    {
        if (!pdwMksys)
            return E_POINTER;
        *pdwMksys = MKSYS_NONE;
        return S_FALSE;
    }

private:
    GUID m_category;
    std::string m_instance;
};

// Walks a fixed list made when the enumerator was created; later registry changes do not alter it.
// m_position stays between 0 and the size of the list, which the subtraction in Skip relies on.
class MonikerEnum final : public KobuComObject<MonikerEnum, IEnumMoniker> {
public:
    explicit MonikerEnum(std::vector<CComPtr<IMoniker>> items, size_t position = 0)
        : m_items(std::move(items)), m_position(position)
    {
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return HandOut(riid, ppv, {IID_IEnumMoniker}); }

    // Returns S_OK for a full batch only. With three monikers, Next(2) gives two and S_OK, the
    // following Next(2) gives one and S_FALSE. Slots past the fetched count are not written.
    HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) override
    {
        // The caller may leave out the count just when asking for at most one item, where S_OK or
        // S_FALSE already tells it.
        if (!rgelt || (celt > 1 && !pceltFetched))
            return E_POINTER;
        ULONG fetched = 0;
        while (fetched < celt && m_position < m_items.size()) {
            // CopyTo adds a reference that the caller must release; the list keeps its own.
            m_items[m_position++].CopyTo(&rgelt[fetched]);
            ++fetched;
        }
        if (pceltFetched)
            *pceltFetched = fetched;
        return fetched == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override
    {
        const size_t left = m_items.size() - m_position;
        // Stops at the end of the list: Skip(5) with three left moves by three and returns
        // S_FALSE.
        m_position += std::min<size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    // The clone starts at the current position and then moves by itself. Both lists hold
    // references to the same monikers.
    HRESULT Clone(IEnumMoniker** ppenum) override
    {
        if (!ppenum)
            return E_POINTER;
        *ppenum = new MonikerEnum(m_items, m_position);
        return S_OK;
    }

private:
    std::vector<CComPtr<IMoniker>> m_items;
    size_t m_position;
};

CComPtr<IMoniker> MakeMoniker(REFCLSID category, const std::string& instance)
{
    CComPtr<IMoniker> moniker;
    // Attach takes over the reference that the new object starts with.
    moniker.Attach(new DeviceMoniker(category, instance));
    return moniker;
}

// False for a missing value as well as for one that does not decode; callers skip such entries
// either way.
bool ReadFilterData(const std::string& path, KobuFilterData& data)
{
    DWORD type = 0;
    std::vector<BYTE> bytes;
    return ReadValue(path, "FilterData", type, bytes) && KobuDecodeFilterData(bytes.data(), bytes.size(), data);
}

struct Refresher {
    GUID category;
    void (*refresh)();
};

// Guards g_refreshers alone, and is not held while a callback runs.
std::mutex g_refreshersMutex;
std::vector<Refresher> g_refreshers;

void RefreshCategory(REFCLSID category)
{
    // The callbacks are copied out and run after the lock has ended, so a refresh may call
    // KobuSetCategoryRefresher without blocking itself.
    std::vector<void (*)()> due;
    {
        std::lock_guard<std::mutex> lock(g_refreshersMutex);
        for (const Refresher& r : g_refreshers)
            if (r.category == category)
                due.push_back(r.refresh);
    }
    for (auto refresh : due)
        refresh();
}

class SystemDeviceEnum final : public KobuComObject<SystemDeviceEnum, ICreateDevEnum> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return HandOut(riid, ppv, {IID_ICreateDevEnum}); }

    HRESULT CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker, DWORD dwFlags) override
    {
        if (!ppEnumMoniker)
            return E_POINTER;
        *ppEnumMoniker = nullptr;
        EnsureCategories();
        // Must come before the subkeys are read, so that devices the callback registers or removes
        // show up in this very enumeration.
        RefreshCategory(clsidDeviceClass);
        std::vector<CComPtr<IMoniker>> monikers;
        const std::string base = CategoryPath(clsidDeviceClass);
        for (const auto& instance : SubkeyNames(base)) {
            // With this flag an entry needs readable filter data and a merit above
            // MERIT_DO_NOT_USE. Without it each subkey is listed, even one with no "FilterData"
            // value.
            if (dwFlags & CDEF_MERIT_ABOVE_DO_NOT_USE) {
                KobuFilterData data;
                if (!ReadFilterData(base + "\\" + instance, data) || data.merit <= MERIT_DO_NOT_USE)
                    continue;
            }
            monikers.push_back(MakeMoniker(clsidDeviceClass, instance));
        }
        // An empty category gives S_FALSE and a null enumerator. S_FALSE passes a SUCCEEDED test,
        // so callers have to compare with S_OK or check the pointer.
        if (monikers.empty())
            return S_FALSE;
        *ppEnumMoniker = new MonikerEnum(std::move(monikers));
        return S_OK;
    }
};

// ---------------------------------------------------------------------------------------------
// Filter registration and matching

HRESULT WriteFilter(REFCLSID clsidFilter, LPCSTR name, const std::string& path, const REGFILTER2* prf2,
                    bool persistent)
{
    if (!prf2)
        return E_POINTER;
    std::vector<BYTE> data;
    // Encoding comes before the registry is touched, so an invalid description leaves no key
    // behind and an existing entry unchanged.
    if (HRESULT hr = KobuEncodeFilterData(*prf2, data); FAILED(hr))
        return hr;
    return WriteEntry(path, persistent, name, clsidFilter, "FilterData", REG_BINARY, data.data(),
                      static_cast<DWORD>(data.size()));
}

HRESULT RemoveFilter(const CLSID* pclsidCategory, LPCSTR szInstance, REFCLSID clsidFilter)
{
    // Deletes the instance key with all beneath it. The path must be built from the same category
    // and instance as at registration.
    const LONG r = RegDeleteTree(HKEY_CLASSES_ROOT, KobuFilterInstancePath(pclsidCategory, szInstance, clsidFilter).c_str());
    return r == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<uint32_t>(r));
}

bool SameMedium(const REGPINMEDIUM& a, const REGPINMEDIUM& b)
{
    return a.clsMedium == b.clsMedium && a.dw1 == b.dw1 && a.dw2 == b.dw2;
}

// A registered GUID_NULL is a wildcard unless an exact match is asked for; an asked one always.
bool GuidMatches(const GUID& asked, const GUID& registered, bool exact)
{
    // Example: asked X against registered GUID_NULL matches in a loose search and fails in an
    // exact one, while asked GUID_NULL matches in both.
    return asked == GUID_NULL || registered == asked || (!exact && registered == GUID_NULL);
}

// What a search wants from one side of a filter, its inputs or its outputs. Null pointers and a
// zero count mean no condition. The pointers are the caller's own arguments and are used just for
// the duration of the search.
struct SideQuery {
    bool needed;
    DWORD typeCount;
    const GUID* types;  // pairs
    const REGPINMEDIUM* medium;
    const CLSID* category;
    bool render;
};

// Each condition that is set must hold for this one pin; conditions are not spread over several
// pins.
bool PinMatches(const KobuFilterPin& pin, const SideQuery& q, bool exact)
{
    if (q.render && !(pin.flags & REG_PINFLAG_B_RENDERER))
        return false;
    if (q.category && !GuidMatches(*q.category, pin.category, exact))
        return false;
    if (q.medium) {
        bool found = false;
        for (const auto& m : pin.mediums)
            found = found || SameMedium(m, *q.medium);
        // A pin that lists no mediums fits whatever medium is asked for in a loose search, but not
        // in an exact one. A pin that lists some must have the one asked for.
        if (!found && (exact || !pin.mediums.empty()))
            return false;
    }
    if (q.typeCount == 0)
        return true;
    // The same rule for types: a pin registered without types takes anything unless the match is
    // exact.
    if (pin.types.empty())
        return !exact;
    // One fitting pair is enough. The asked list is flat, major then minor, so pair 1 is types[2]
    // and types[3]; both halves must fit the same registered pair.
    for (DWORD i = 0; i < q.typeCount; ++i)
        for (const auto& t : pin.types)
            if (GuidMatches(q.types[2 * i], t.major, exact) && GuidMatches(q.types[2 * i + 1], t.minor, exact))
                return true;
    return false;
}

// Decides for one direction. With neither need nor conditions the side is ignored. Otherwise a
// single pin of that direction has to pass PinMatches; when the side is needed without further
// conditions, the mere presence of such a pin is enough.
bool SideMatches(const KobuFilterData& filter, bool output, const SideQuery& q, bool exact)
{
    const bool criteria = q.typeCount > 0 || q.medium || q.category || q.render;
    if (!q.needed && !criteria)
        return true;
    bool any = false;
    for (const auto& pin : filter.pins) {
        if (((pin.flags & REG_PINFLAG_B_OUTPUT) != 0) != output)
            continue;
        any = true;
        if (PinMatches(pin, q, exact))
            return true;
    }
    // Reached when no pin fitted. A filter with no pin at all in this direction still passes if
    // the side is not needed; one that has such pins, none of them fitting, does not.
    return !any && !q.needed;
}

class FilterMapper final : public KobuComObject<FilterMapper, IFilterMapper2> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return HandOut(riid, ppv, {IID_IFilterMapper2}); }

    HRESULT CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCSTR Description) override
    {
        // The last argument makes the listing persistent, unlike KobuRegisterCategory, which
        // writes it as volatile.
        return WriteCategory(clsidCategory, dwCategoryMerit, Description, true);
    }

    HRESULT UnregisterFilter(const CLSID* pclsidCategory, LPCSTR szInstance, REFCLSID Filter) override
    {
        return RemoveFilter(pclsidCategory, szInstance, Filter);
    }

    // ppMoniker works in both directions. A moniker passed in decides where the filter is stored,
    // a null pointer inside it is filled with a new moniker on success, and a null ppMoniker
    // leaves the choice to the other arguments.
    HRESULT RegisterFilter(REFCLSID clsidFilter, LPCSTR Name, IMoniker** ppMoniker, const CLSID* pclsidCategory,
                           LPCSTR szInstance, const REGFILTER2* prf2) override
    {
        std::string path;
        // Defaults: the legacy filter category, and the filter's own class id text as the instance
        // name.
        GUID category = pclsidCategory ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
        std::string instance = szInstance ? szInstance : KobuGuidText(clsidFilter);
        if (ppMoniker && *ppMoniker) {
            auto* device = dynamic_cast<DeviceMoniker*>(*ppMoniker);
            if (!device)
                return E_INVALIDARG;
            // The moniker's category and instance replace pclsidCategory and szInstance, even if
            // those were given.
            category = device->Category();
            instance = device->Instance();
        }
        path = CategoryPath(category) + "\\" + instance;
        const HRESULT hr = WriteFilter(clsidFilter, Name, path, prf2, true);
        // Detach passes the moniker's one reference to the caller.
        if (SUCCEEDED(hr) && ppMoniker && !*ppMoniker)
            *ppMoniker = MakeMoniker(category, instance).Detach();
        return hr;
    }

    // Gathers the filters that fit on both sides, highest merit first. No match still gives S_OK
    // with an empty enumerator, unlike CreateClassEnumerator.
    HRESULT EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD, BOOL bExactMatch, DWORD dwMerit, BOOL bInputNeeded,
                                DWORD cInputTypes, const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
                                const CLSID* pPinCategoryIn, BOOL bRender, BOOL bOutputNeeded, DWORD cOutputTypes,
                                const GUID* pOutputTypes, const REGPINMEDIUM* pMedOut,
                                const CLSID* pPinCategoryOut) override
    {
        if (!ppEnum)
            return E_POINTER;
        *ppEnum = nullptr;
        // A count without its array is refused here, since PinMatches reads the arrays without
        // testing them.
        if ((cInputTypes && !pInputTypes) || (cOutputTypes && !pOutputTypes))
            return E_POINTER;
        EnsureCategories();
        const SideQuery input{bInputNeeded != FALSE, cInputTypes, pInputTypes, pMedIn, pPinCategoryIn, bRender != FALSE};
        // Rendering concerns input pins, so the output side is asked with render off.
        const SideQuery output{bOutputNeeded != FALSE, cOutputTypes, pOutputTypes, pMedOut, pPinCategoryOut, false};
        struct Match {
            DWORD merit;
            CComPtr<IMoniker> moniker;
        };
        std::vector<Match> matches;
        for (const auto& category : ListedCategories()) {
            // Low-merit categories are passed over as a whole when the caller wants more than
            // MERIT_DO_NOT_USE. With a dwMerit at or below that value they are searched too.
            if (dwMerit > MERIT_DO_NOT_USE && category.merit <= MERIT_DO_NOT_USE)
                continue;
            const std::string base = CategoryPath(category.clsid);
            for (const auto& instance : SubkeyNames(base)) {
                KobuFilterData data;
                if (!ReadFilterData(base + "\\" + instance, data) || data.merit < dwMerit)
                    continue;
                // The second argument picks the direction: false checks the input pins, true the
                // output pins.
                if (!SideMatches(data, false, input, bExactMatch != FALSE) ||
                    !SideMatches(data, true, output, bExactMatch != FALSE))
                    continue;
                matches.push_back({data.merit, MakeMoniker(category.clsid, instance)});
            }
        }
        // Orders by filter merit across all categories. The sort is stable, so filters of equal
        // merit stay in the order found, with those of the higher-merit category in front.
        std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.merit > b.merit; });
        std::vector<CComPtr<IMoniker>> monikers;
        for (auto& m : matches)
            monikers.push_back(std::move(m.moniker));
        *ppEnum = new MonikerEnum(std::move(monikers));
        return S_OK;
    }
};

// Keeps objects alive for the length of a binding; its references go at the latest when the
// context itself is destroyed.
class BindCtx final : public KobuComObject<BindCtx, IBindCtx> {
public:
    ~BindCtx() override { ReleaseBoundObjects(); }
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return HandOut(riid, ppv, {IID_IBindCtx}); }
    HRESULT RegisterObjectBound(IUnknown* punk) override
    {
        if (!punk)
            return E_INVALIDARG;
        // The element is built as a CComPtr, which adds a reference. Registering an object twice
        // stores it twice.
        m_bound.emplace_back(punk);
        return S_OK;
    }
    HRESULT RevokeObjectBound(IUnknown* punk) override
    {
        for (auto it = m_bound.begin(); it != m_bound.end(); ++it)
            if (it->p == punk) {
                // Removes one entry per call, so an object registered twice needs two revokes.
                // Returning right away matters, as erase invalidates the iterator.
                m_bound.erase(it);
                return S_OK;
            }
        return MK_E_NOOBJECT;
    }
    HRESULT ReleaseBoundObjects() override
    {
        m_bound.clear();
        return S_OK;
    }

private:
    std::vector<CComPtr<IUnknown>> m_bound;
};

template <class T>
HRESULT CreateObject(IUnknown*, REFIID riid, void** ppv)
{
    // The object starts with one reference. A successful query adds the caller's, and the Release
    // then leaves just that one; after a failed query the same Release deletes the object.
    T* object = new T;
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

} // namespace

// Run once through EnsureBuiltins in Com.cpp. Classes that are already registered under these ids
// are kept.
void KobuRegisterBuiltinClasses()
{
    KobuRegisterBuiltinClass(CLSID_SystemDeviceEnum, "System Device Enum", CreateObject<SystemDeviceEnum>);
    KobuRegisterBuiltinClass(CLSID_FilterMapper2, "Filter Mapper2", CreateObject<FilterMapper>);
}

HRESULT CreateBindCtx(DWORD, LPBC* ppbc)
{
    if (!ppbc)
        return E_INVALIDARG;
    *ppbc = new BindCtx;
    return S_OK;
}

// Used for registering and removing alike, so both reach the same key when given the same
// arguments. A null category means the legacy filter category, and a null instance the filter's
// class id text.
std::string KobuFilterInstancePath(const CLSID* pclsidCategory, LPCSTR szInstance, REFCLSID clsidFilter)
{
    return CategoryPath(pclsidCategory ? *pclsidCategory : CLSID_LegacyAmFilterCategory) + "\\" +
           (szInstance ? std::string(szInstance) : KobuGuidText(clsidFilter));
}

// Writes the same data as FilterMapper::RegisterFilter, but into a volatile key.
HRESULT KobuRegisterFilter(REFCLSID clsidFilter, LPCSTR name, const CLSID* pclsidCategory, LPCSTR szInstance,
                           const REGFILTER2* prf2)
{
    EnsureCategories();
    return WriteFilter(clsidFilter, name, KobuFilterInstancePath(pclsidCategory, szInstance, clsidFilter), prf2,
                       false);
}

HRESULT KobuUnregisterFilter(const CLSID* pclsidCategory, LPCSTR szInstance, REFCLSID clsidFilter)
{
    return RemoveFilter(pclsidCategory, szInstance, clsidFilter);
}

HRESULT KobuRegisterCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCSTR description)
{
    EnsureCategories();
    // Runs after the built-in list is in place, so for one of those categories this replaces the
    // name and merit already written.
    return WriteCategory(clsidCategory, dwCategoryMerit, description, false);
}

// One callback per category: a second call for the same category replaces the first. It is called
// without a test whenever the category is enumerated, so refresh must not be null, and it must be
// fit to run on the enumerating thread.
void KobuSetCategoryRefresher(REFCLSID clsidCategory, void (*refresh)())
{
    std::lock_guard<std::mutex> lock(g_refreshersMutex);
    for (Refresher& r : g_refreshers)
        if (r.category == clsidCategory) {
            r.refresh = refresh;
            return;
        }
    g_refreshers.push_back(Refresher{clsidCategory, refresh});
}

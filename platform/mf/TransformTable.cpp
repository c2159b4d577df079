// The transforms of the process and MFTEnumEx over them.

#include "mf/AttributeStore.h"
#include "mf/MfApi.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>

namespace {

// Keeps a process-wide list of registered transforms and answers enumeration requests from it.
// Registering adds an entry under a fresh cookie, and hiding a CLSID filters its entries out
// without removing them. An enumeration copies the matching registrations under the table lock,
// then wraps each copy in an activation object that creates the transform on the first
// ActivateObject call. One mutex guards the list, the hidden CLSIDs and the cookie counter.
struct Entry {
    ULONG_PTR cookie;
    KobuTransformRegistration registration;
};

// The lock, the list and the hidden set are function-local statics, built on first use, because
// registration can run from another file's static initialiser before main.
std::mutex& TableLock()
{
    static std::mutex lock;
    return lock;
}

std::list<Entry>& Table()
{
    static std::list<Entry> table;
    return table;
}

std::vector<CLSID>& Hidden()
{
    static std::vector<CLSID> hidden;
    return hidden;
}

// A null request matches everything, and GUID_NULL in either field matches any value there.
// Otherwise one entry must match both fields, so video with an audio subtype fails against a list
// of audio types.
bool Takes(const std::vector<MFT_REGISTER_TYPE_INFO>& types, const MFT_REGISTER_TYPE_INFO* wanted)
{
    if (!wanted)
        return true;
    for (const auto& t : types)
        if ((wanted->guidMajorType == GUID_NULL || t.guidMajorType == wanted->guidMajorType) &&
            (wanted->guidSubtype == GUID_NULL || t.guidSubtype == wanted->guidSubtype))
            return true;
    return false;
}

// Carries the registration's details as attributes and holds at most one transform at a time,
// shared by later activations until it is shut down or detached.
class CKobuActivate : public TKobuAttributes<IMFActivate> {
public:
    explicit CKobuActivate(const KobuTransformRegistration& r) : m_create(r.create)
    {
        SetGUID(MFT_TRANSFORM_CLSID_Attribute, r.clsid);
        SetString(MFT_FRIENDLY_NAME_Attribute, r.name);
        SetUINT32(MF_TRANSFORM_FLAGS_Attribute, r.flags);
        SetGUID(MF_TRANSFORM_CATEGORY_Attribute, r.category);
        // The blob is the raw array of type pairs, 32 bytes each, so two input types give 64
        // bytes. An empty list leaves the attribute unset.
        if (!r.inputs.empty())
            SetBlob(MFT_INPUT_TYPES_Attributes, reinterpret_cast<const UINT8*>(r.inputs.data()),
                    UINT32(r.inputs.size() * sizeof(MFT_REGISTER_TYPE_INFO)));
        if (!r.outputs.empty())
            SetBlob(MFT_OUTPUT_TYPES_Attributes, reinterpret_cast<const UINT8*>(r.outputs.data()),
                    UINT32(r.outputs.size() * sizeof(MFT_REGISTER_TYPE_INFO)));
    }
    // The object lives on with whoever activated it; only ShutdownObject shuts it down.
    ~CKobuActivate() override { DetachObject(); }

    HRESULT ActivateObject(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_pObject) {
            HRESULT hr = m_create(IID_IUnknown, reinterpret_cast<void**>(&m_pObject));
            if (FAILED(hr))
                return hr;
        }
        // QueryInterface gives the caller its own reference; the one in m_pObject stays until
        // shutdown or detach.
        return m_pObject->QueryInterface(riid, ppv);
    }
    HRESULT ShutdownObject() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_pObject) {
            // IMFShutdown is optional: a transform without it is just released.
            IMFShutdown* shutdown = nullptr;
            if (SUCCEEDED(m_pObject->QueryInterface(IID_PPV_ARGS(&shutdown)))) {
                shutdown->Shutdown();
                shutdown->Release();
            }
            m_pObject->Release();
            m_pObject = nullptr;
        }
        return S_OK;
    }
    HRESULT DetachObject() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_pObject)
            m_pObject->Release();
        m_pObject = nullptr;
        return S_OK;
    }

private:
    KobuTransformCreator m_create;
    std::mutex m_lock;
    IUnknown* m_pObject = nullptr;
};

} // namespace

ULONG_PTR KobuRegisterTransform(KobuTransformRegistration registration)
{
    static ULONG_PTR next = 1;
    std::lock_guard<std::mutex> guard(TableLock());
    const ULONG_PTR cookie = next++;
    Table().push_back({cookie, std::move(registration)});
    return cookie;
}

void KobuHideTransforms(REFCLSID clsid, bool hidden)
{
    std::lock_guard<std::mutex> guard(TableLock());
    auto& list = Hidden();
    // Erasing first keeps a CLSID in the list at most once, so a single call with false undoes
    // repeated hides.
    list.erase(std::remove(list.begin(), list.end(), clsid), list.end());
    if (hidden)
        list.push_back(clsid);
}

void KobuUnregisterTransform(ULONG_PTR cookie)
{
    std::lock_guard<std::mutex> guard(TableLock());
    Table().remove_if([&](const Entry& e) { return e.cookie == cookie; });
}

HRESULT MFTEnumEx(GUID guidCategory, UINT32 Flags, const MFT_REGISTER_TYPE_INFO* pInputType,
                  const MFT_REGISTER_TYPE_INFO* pOutputType, IMFActivate*** pppMFTActivate, UINT32* pnumMFTActivate)
{
    if (!pppMFTActivate || !pnumMFTActivate)
        return E_POINTER;
    *pppMFTActivate = nullptr;
    *pnumMFTActivate = 0;
    // Without a kind of transform asked for, synchronous ones are meant.
    const UINT32 kinds = (Flags & (MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_HARDWARE)) ? Flags
                                                                                                            : Flags | MFT_ENUM_FLAG_SYNCMFT;
    // Copies let the activation objects be built after the lock is dropped.
    std::vector<KobuTransformRegistration> found;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        for (const Entry& e : Table()) {
            const KobuTransformRegistration& r = e.registration;
            if (r.category != guidCategory ||
                std::find(Hidden().begin(), Hidden().end(), r.clsid) != Hidden().end())
                continue;
            // An entry with none of the three kind bits set is never found.
            const UINT32 kind = r.flags & (MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_HARDWARE);
            if (!(kind & kinds))
                continue;
            if ((r.flags & MFT_ENUM_FLAG_TRANSCODE_ONLY) && !(Flags & MFT_ENUM_FLAG_TRANSCODE_ONLY))
                continue;
            if (!Takes(r.inputs, pInputType) || !Takes(r.outputs, pOutputType))
                continue;
            found.push_back(r);
        }
    }
    // No match is a success with a null array and a count of zero.
    if (found.empty())
        return S_OK;
    // The caller releases each activation object and frees the array with CoTaskMemFree.
    auto** list = static_cast<IMFActivate**>(CoTaskMemAlloc(found.size() * sizeof(IMFActivate*)));
    if (!list)
        return E_OUTOFMEMORY;
    UINT32 n = 0;
    for (const auto& r : found) {
        IMFActivate* a = new (std::nothrow) CKobuActivate(r);
        if (a)
            list[n++] = a;
    }
    *pppMFTActivate = list;
    *pnumMFTActivate = n;
    return S_OK;
}

#pragma once
// IUnknown, IClassFactory and the way interfaces name their ids. Every interface of the layer is
// declared with KOBU_INTERFACE_ID so that IID_PPV_ARGS and ComPtr find its id from its type.

#include "win32/WinError.h"

#include <type_traits>

#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHOD(method) virtual HRESULT method
#define STDMETHOD_(type, method) virtual type method
#define STDMETHODIMP HRESULT
#define STDMETHODIMP_(type) type
#define STDAPI extern "C" HRESULT
#define STDAPI_(type) extern "C" type
#define PURE = 0

// Interface ids are found through a tag type by argument-dependent lookup, so an interface may be
// declared in any namespace, and an interface that did not declare its own id never takes the id
// of its base.
template <class T>
struct KobuIidTag {};

// Declares IID_<name> and ties it to the interface type <name> (which must be declared before),
// in the namespace of the interface.
#define KOBU_INTERFACE_ID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)          \
    KOBU_DEFINE_GUID(IID_##name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8);          \
    constexpr const GUID& KobuIidOf(KobuIidTag<name>) { return IID_##name; }         \
    static_assert(true, "")

template <class T>
constexpr const GUID& KobuUuidOf()
{
    return KobuIidOf(KobuIidTag<T>{});
}
#define KOBU_UUIDOF(Type) KobuUuidOf<Type>()
#define IID_PPV_ARGS(pp) KobuUuidOf<std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>>(), reinterpret_cast<void**>(pp)

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    template <class Q>
    HRESULT QueryInterface(Q** pp)
    {
        return QueryInterface(KobuUuidOf<Q>(), reinterpret_cast<void**>(pp));
    }

protected:
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;
KOBU_INTERFACE_ID(IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(BOOL fLock) = 0;
};
KOBU_INTERFACE_ID(IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

/*
 * Binds a moniker to its property bag or its filter under the abort guard, both through one
 * helper. The object pointer is cleared before the bind and after a failure, so a caller has
 * something to release only on success.
 */
#include "decoders/AbortFaultGuard.h"

#include "core/base/ProcessHelpers.h"

namespace {

HRESULT GuardedBind(IMoniker* moniker, bool storage, REFIID riid, void** object, uint32_t* abortFaults)
{
    *object = nullptr;
    int32_t aborts = 0;
    HRESULT hr = CallWithAbortGuard(
        [&] {
            return storage ? moniker->BindToStorage(nullptr, nullptr, riid, object)
                           : moniker->BindToObject(nullptr, nullptr, riid, object);
        },
        &aborts);
    // Added, not assigned, so one counter can run through a whole search; null means no count is
    // wanted.
    if (abortFaults)
        *abortFaults += static_cast<uint32_t>(aborts);
    if (SUCCEEDED(hr) && !*object)
        hr = E_FAIL;
    if (FAILED(hr))
        *object = nullptr;   // whatever a failed call left there is not ours to release
    return hr;
}

} // namespace

HRESULT AbortFaultGuard::BindToStorage(IMoniker* moniker, IPropertyBag** bag, uint32_t* abortFaults)
{
    return GuardedBind(moniker, true, IID_IPropertyBag, reinterpret_cast<void**>(bag), abortFaults);
}

HRESULT AbortFaultGuard::BindToObject(IMoniker* moniker, IBaseFilter** filter, uint32_t* abortFaults)
{
    return GuardedBind(moniker, false, IID_IBaseFilter, reinterpret_cast<void**>(filter), abortFaults);
}

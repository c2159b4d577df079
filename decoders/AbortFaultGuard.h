#pragma once
// Binding another maker's decoder or compressor loads its code into the process, and that code may
// crash, throw or call abort while it loads. Each bind of a search runs under the abort guard
// (CallWithAbortGuard): such a failure fails the bind with E_FAIL and the search goes on. Aborts
// are added to the caller's count, which the search reports once at its end; a bind that succeeds
// without handing out an object fails with E_FAIL too.

#include "com/ObjIdl.h"
#include "dshow/base/DShow.h"

#include <cstdint>

struct AbortFaultGuard {
    static HRESULT BindToStorage(IMoniker* moniker, IPropertyBag** bag, uint32_t* abortFaults);
    static HRESULT BindToObject(IMoniker* moniker, IBaseFilter** filter, uint32_t* abortFaults);
};

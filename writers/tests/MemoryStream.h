#pragma once
// An IStream over memory for the WMV writer's sink tests: it notes where each write went and how
// often it was committed, and may write short (one byte fewer than asked, with no error). The
// test owns it; its references are not counted.

#include "dshow/base/ObjectInterfaces.h"

#include <cstring>
#include <utility>
#include <vector>

namespace asftest {

class MemoryStream : public IStream {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream) {
            *ppv = static_cast<IStream*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override
    {
        writes.push_back({position, cb});
        if (bytes.size() < position + cb)
            bytes.resize(position + cb);
        std::memcpy(bytes.data() + position, pv, cb);
        position += cb;
        if (written)
            *written = shortWrites ? cb - 1 : cb;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* where) override
    {
        if (origin != STREAM_SEEK_SET)
            return E_NOTIMPL;
        position = size_t(move.QuadPart);
        if (where)
            where->QuadPart = position;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override
    {
        ++commits;
        return S_OK;
    }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

    std::vector<BYTE> bytes;
    std::vector<std::pair<size_t, ULONG>> writes;  // where, how many
    size_t position = 0;
    int commits = 0;
    bool shortWrites = false;
};

} // namespace asftest

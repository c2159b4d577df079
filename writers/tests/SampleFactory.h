/*
 * Hands out real media samples, with data, times and sync flag filled in, so that code taking an
 * IMediaSample can be tested without a graph. The constructor sizes and commits one allocator, and
 * the Make calls draw from its fixed set of buffers. A caller owns one reference to each sample
 * and must release it to make the buffer available again.
 */
#pragma once
// Media samples for the multiplexer's unit tests, from a committed memory allocator.

#include "dshow/base/Allocator.h"

#include <cstring>
#include <optional>

namespace muxtest {

class SampleFactory {
public:
    SampleFactory(LONG buffers, LONG size)
    {
        HRESULT hr = S_OK;
        m_allocator = new CMemAllocator("test samples", nullptr, &hr);
        // The base class starts its count at zero, so this takes the reference the destructor
        // gives back.
        m_allocator->AddRef();
        ALLOCATOR_PROPERTIES request{buffers, size, 1, 0}, actual{};
        m_allocator->SetProperties(&request, &actual);
        m_allocator->Commit();
    }
    ~SampleFactory()
    {
        m_allocator->Decommit();
        m_allocator->Release();
    }
    SampleFactory(const SampleFactory&) = delete;
    SampleFactory& operator=(const SampleFactory&) = delete;

    // A sample (one reference) of length bytes filled with fill, with the times given.
    IMediaSample* Make(LONG length, std::optional<REFERENCE_TIME> start, std::optional<REFERENCE_TIME> stop,
                       bool sync = true, BYTE fill = 0x5A)
    {
        IMediaSample* s = nullptr;
        // Does not wait: with all buffers handed out the result is null.
        if (FAILED(m_allocator->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT)) || !s)
            return nullptr;
        BYTE* p = nullptr;
        s->GetPointer(&p);
        // The length must not exceed the buffer size given to the constructor.
        std::memset(p, fill, size_t(length));
        s->SetActualDataLength(length);
        REFERENCE_TIME a = start.value_or(0), b = stop.value_or(0);
        // A missing time is passed as a null pointer, which makes an untimed sample and not one at
        // time 0.
        s->SetTime(start ? &a : nullptr, stop ? &b : nullptr);
        s->SetSyncPoint(sync);
        return s;
    }
    IMediaSample* Make(const BYTE* data, LONG length, REFERENCE_TIME start, REFERENCE_TIME stop)
    {
        IMediaSample* s = Make(length, start, stop);
        if (s) {
            BYTE* p = nullptr;
            s->GetPointer(&p);
            std::memcpy(p, data, size_t(length));
        }
        return s;
    }

private:
    CMemAllocator* m_allocator;
};

} // namespace muxtest

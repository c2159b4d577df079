// Samples and memory buffers.

#include "com/ComObject.h"
#include "mf/AttributeStore.h"
#include "mf/MfApi.h"

#include <cstdlib>
#include <cstring>

namespace {

// Heap memory with a fixed capacity, m_max, and a separate count of valid bytes, m_current, which
// starts at 0 and can't exceed m_max. Writing through the locked pointer doesn't move that count,
// so a writer must call SetCurrentLength or readers find the buffer empty.
class CKobuMemoryBuffer : public KobuComObject<CKobuMemoryBuffer, IMFMediaBuffer> {
public:
    static CKobuMemoryBuffer* Create(DWORD maxLength, DWORD alignment)
    {
        auto* buffer = new (std::nothrow) CKobuMemoryBuffer(maxLength);
        if (!buffer)
            return nullptr;
        // The alignment argument is one less than the wanted boundary: 31 asks for 32 bytes, and 0
        // falls back to the minimum of 16.
        const size_t align = std::max<size_t>(16, size_t(alignment) + 1);
        // The size is rounded up because std::aligned_alloc expects a multiple of the alignment:
        // for 100 bytes at 32, (100 + 31) / 32 * 32 = 128. The padding isn't reported, as m_max
        // stays 100. A maxLength of 0 counts as 1, so even an empty buffer has real memory behind
        // it.
        const size_t size = (std::max<size_t>(maxLength, 1) + align - 1) / align * align;
        buffer->m_data = static_cast<BYTE*>(std::aligned_alloc(align, size));
        if (!buffer->m_data) {
            // The destructor passes the null m_data to std::free, which ignores it.
            delete buffer;
            return nullptr;
        }
        return buffer;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return HandOut(riid, ppv, {IID_IMFMediaBuffer}); }

    // Locking neither waits nor excludes: overlapping calls get the same pointer. Both lengths are
    // optional.
    HRESULT Lock(BYTE** data, DWORD* maxLength, DWORD* currentLength) override
    {
        if (!data)
            return E_POINTER;
        *data = m_data;
        if (maxLength)
            *maxLength = m_max;
        if (currentLength)
            *currentLength = m_current;
        ++m_locks;
        return S_OK;
    }
    HRESULT Unlock() override
    {
        if (m_locks > 0)
            --m_locks;
        return S_OK;
    }
    HRESULT GetCurrentLength(DWORD* length) override
    {
        if (!length)
            return E_POINTER;
        *length = m_current;
        return S_OK;
    }
    // Moves only the mark and leaves the bytes alone; a length above the capacity is refused and
    // the old one stays.
    HRESULT SetCurrentLength(DWORD length) override
    {
        if (length > m_max)
            return E_INVALIDARG;
        m_current = length;
        return S_OK;
    }
    HRESULT GetMaxLength(DWORD* length) override
    {
        if (!length)
            return E_POINTER;
        *length = m_max;
        return S_OK;
    }

    ~CKobuMemoryBuffer() override { std::free(m_data); }

private:
    explicit CKobuMemoryBuffer(DWORD maxLength) : m_max(maxLength) {}

    BYTE* m_data = nullptr;
    DWORD m_max;
    DWORD m_current = 0;
    std::atomic<int> m_locks{0};
};

// Holds one reference to each entry of m_buffers, whose order is the order of the bytes. m_lock
// guards that list, and the two helpers with Locked in their names expect it to be held.
// std::mutex can't be taken twice by one thread, so code that holds it must not call public
// methods that take it, such as RemoveAllBuffers.
class CKobuSample : public TKobuAttributes<IMFSample> {
public:
    ~CKobuSample() override { RemoveAllBuffers(); }

    HRESULT GetSampleFlags(DWORD* flags) override
    {
        if (!flags)
            return E_POINTER;
        *flags = m_flags;
        return S_OK;
    }
    HRESULT SetSampleFlags(DWORD flags) override
    {
        m_flags = flags;
        return S_OK;
    }
    HRESULT GetSampleTime(LONGLONG* time) override
    {
        if (!time)
            return E_POINTER;
        // A flag of its own is needed because 0 is a valid timestamp. On this path *time stays
        // untouched.
        if (!m_hasTime)
            return MF_E_NO_SAMPLE_TIMESTAMP;
        *time = m_time;
        return S_OK;
    }
    HRESULT SetSampleTime(LONGLONG time) override
    {
        m_time = time;
        m_hasTime = true;
        return S_OK;
    }
    HRESULT GetSampleDuration(LONGLONG* duration) override
    {
        if (!duration)
            return E_POINTER;
        if (!m_hasDuration)
            return MF_E_NO_SAMPLE_DURATION;
        *duration = m_duration;
        return S_OK;
    }
    HRESULT SetSampleDuration(LONGLONG duration) override
    {
        m_duration = duration;
        m_hasDuration = true;
        return S_OK;
    }
    HRESULT GetBufferCount(DWORD* count) override
    {
        if (!count)
            return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        *count = DWORD(m_buffers.size());
        return S_OK;
    }
    // The reference is added under the lock, so a removal on another thread can't free the buffer
    // before the caller has its own hold on it.
    HRESULT GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) override
    {
        if (!buffer)
            return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        if (index >= m_buffers.size())
            return E_INVALIDARG;
        *buffer = m_buffers[index];
        (*buffer)->AddRef();
        return S_OK;
    }
    // A lone buffer is handed out as it is, without a copy. Otherwise the list is replaced by one
    // new buffer: 100 and 50 bytes become a single 150. A sample without buffers gains one of
    // length 0.
    HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override
    {
        if (!buffer)
            return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_buffers.size() == 1) {
            *buffer = m_buffers[0];
            (*buffer)->AddRef();
            return S_OK;
        }
        const DWORD total = TotalLocked();
        IMFMediaBuffer* joined = nullptr;
        // The allocation comes before any change to the list, so a failure leaves the sample as it
        // was.
        HRESULT hr = MFCreateMemoryBuffer(total, &joined);
        if (FAILED(hr))
            return hr;
        BYTE* dst = nullptr;
        joined->Lock(&dst, nullptr, nullptr);
        CopyLocked(dst);
        joined->Unlock();
        // A new buffer starts with length 0, so the joined bytes count only after this call.
        joined->SetCurrentLength(total);
        for (IMFMediaBuffer* b : m_buffers)
            b->Release();
        m_buffers.assign(1, joined);
        // The reference from creation now belongs to m_buffers; the caller needs a second one.
        joined->AddRef();
        *buffer = joined;
        return S_OK;
    }
    // Duplicates aren't filtered: a buffer added twice is counted, copied and released twice.
    HRESULT AddBuffer(IMFMediaBuffer* buffer) override
    {
        if (!buffer)
            return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        buffer->AddRef();
        m_buffers.push_back(buffer);
        return S_OK;
    }
    HRESULT RemoveBufferByIndex(DWORD index) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (index >= m_buffers.size())
            return E_INVALIDARG;
        m_buffers[index]->Release();
        // Later buffers move down by one, so a caller removing several should go from the highest
        // index to the lowest.
        m_buffers.erase(m_buffers.begin() + index);
        return S_OK;
    }
    HRESULT RemoveAllBuffers() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (IMFMediaBuffer* b : m_buffers)
            b->Release();
        m_buffers.clear();
        return S_OK;
    }
    HRESULT GetTotalLength(DWORD* length) override
    {
        if (!length)
            return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        *length = TotalLocked();
        return S_OK;
    }
    HRESULT CopyToBuffer(IMFMediaBuffer* buffer) override
    {
        if (!buffer)
            return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        const DWORD total = TotalLocked();
        BYTE* dst = nullptr;
        DWORD max = 0;
        buffer->Lock(&dst, &max, nullptr);
        // The capacity decides, not the target's current length, which is replaced at the end. On
        // refusal nothing has been copied.
        if (max < total) {
            buffer->Unlock();
            return MF_E_BUFFERTOOSMALL;
        }
        CopyLocked(dst);
        buffer->Unlock();
        return buffer->SetCurrentLength(total);
    }

private:
    // The bytes of every buffer, with the lock held.
    DWORD TotalLocked()
    {
        DWORD total = 0;
        for (IMFMediaBuffer* b : m_buffers) {
            DWORD n = 0;
            b->GetCurrentLength(&n);
            total += n;
        }
        return total;
    }
    // Needs room for TotalLocked() bytes at dst. Callers work out that total under the same hold
    // of the lock, so the list can't change in between. Buffers of 100 and 50 bytes land at
    // offsets 0 and 100.
    void CopyLocked(BYTE* dst)
    {
        for (IMFMediaBuffer* b : m_buffers) {
            BYTE* src = nullptr;
            DWORD n = 0;
            b->Lock(&src, nullptr, &n);
            std::memcpy(dst, src, n);
            dst += n;
            b->Unlock();
        }
    }

    std::mutex m_lock;
    std::vector<IMFMediaBuffer*> m_buffers;
    DWORD m_flags = 0;
    LONGLONG m_time = 0;
    LONGLONG m_duration = 0;
    bool m_hasTime = false;
    bool m_hasDuration = false;
};

} // namespace

// The nothrow form makes a failed allocation a null pointer, so the caller gets E_OUTOFMEMORY and
// a null *ppIMFSample, not an exception.
HRESULT MFCreateSample(IMFSample** ppIMFSample)
{
    if (!ppIMFSample)
        return E_POINTER;
    *ppIMFSample = new (std::nothrow) CKobuSample();
    return *ppIMFSample ? S_OK : E_OUTOFMEMORY;
}

HRESULT MFCreateMemoryBuffer(DWORD cbMaxLength, IMFMediaBuffer** ppBuffer)
{
    return MFCreateAlignedMemoryBuffer(cbMaxLength, 0, ppBuffer);
}

HRESULT MFCreateAlignedMemoryBuffer(DWORD cbMaxLength, DWORD cbAligment, IMFMediaBuffer** ppBuffer)
{
    if (!ppBuffer)
        return E_POINTER;
    *ppBuffer = CKobuMemoryBuffer::Create(cbMaxLength, cbAligment);
    return *ppBuffer ? S_OK : E_OUTOFMEMORY;
}

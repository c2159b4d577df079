/*
 * Carries a synchronous audio transform from type negotiation to finished samples, leaving the
 * codec work to virtual hooks. SetType keeps private copies of both stream types. ProcessInput
 * opens the codec when needed and passes locked bytes to Consume, whose results come back through
 * Emit into m_pieces, and ProcessOutput copies that queue into the caller's samples. Input is
 * refused until the queue is empty, so a caller alternates between feeding one sample and pulling
 * everything out. One non-recursive mutex guards this state and is held while the hooks run, so a
 * hook must not call a public method that locks it.
 */
#include "mf/AudioTransform.h"

#include <algorithm>
#include <cstring>

#ifndef MF_E_INVALIDREQUEST
#define MF_E_INVALIDREQUEST kobuHr(0xC00D36B2u)
#endif

// The creation result is not kept, as a constructor cannot return it; a null m_pAttributes shows
// up later as E_OUTOFMEMORY from GetAttributes.
CKobuAudioTransform::CKobuAudioTransform() { MFCreateAttributes(&m_pAttributes, 4); }

// Close is not called here: the derived part is already destroyed by now, so a derived transform
// has to let go of its codec in its own destructor.
CKobuAudioTransform::~CKobuAudioTransform()
{
    if (m_pInput)
        m_pInput->Release();
    if (m_pOutput)
        m_pOutput->Release();
    if (m_pAttributes)
        m_pAttributes->Release();
}

HRESULT CKobuAudioTransform::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // Both bases derive from IUnknown, so a direct cast would be ambiguous. IUnknown goes through
    // IMFTransform each time, because COM compares object identity by that pointer.
    if (riid == IID_IUnknown || riid == IID_IMFTransform)
        *ppv = static_cast<IMFTransform*>(this);
    else if (riid == IID_IMFShutdown)
        *ppv = static_cast<IMFShutdown*>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT CKobuAudioTransform::NewAudioType(IMFMediaType** type)
{
    HRESULT hr = MFCreateMediaType(type);
    if (SUCCEEDED(hr))
        (*type)->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    return hr;
}

UINT32 CKobuAudioTransform::Get32(IMFMediaType* type, REFGUID key, UINT32 otherwise)
{
    UINT32 v = otherwise;
    // The fallback is returned explicitly on failure, so the result does not depend on what a
    // failed read left in v.
    if (!type || FAILED(type->GetUINT32(key, &v)))
        return otherwise;
    return v;
}

// Gives a separate object with the same items. A caller that later edits the type it passed to
// SetType, or the one it got from a current-type call, therefore does not alter the type in use.
HRESULT CKobuAudioTransform::Clone(IMFMediaType* type, IMFMediaType** copy)
{
    HRESULT hr = MFCreateMediaType(copy);
    if (FAILED(hr))
        return hr;
    hr = type->CopyAllItems(*copy);
    if (FAILED(hr)) {
        (*copy)->Release();
        *copy = nullptr;
    }
    return hr;
}

HRESULT CKobuAudioTransform::GetStreamLimits(DWORD* inMin, DWORD* inMax, DWORD* outMin, DWORD* outMax)
{
    if (!inMin || !inMax || !outMin || !outMax)
        return E_POINTER;
    *inMin = *inMax = *outMin = *outMax = 1;
    return S_OK;
}

HRESULT CKobuAudioTransform::GetStreamCount(DWORD* inputs, DWORD* outputs)
{
    if (!inputs || !outputs)
        return E_POINTER;
    *inputs = *outputs = 1;
    return S_OK;
}

HRESULT CKobuAudioTransform::GetInputStreamInfo(DWORD id, MFT_INPUT_STREAM_INFO* info)
{
    if (!info)
        return E_POINTER;
    if (id != 0)
        return MF_E_INVALIDSTREAMNUMBER;
    *info = MFT_INPUT_STREAM_INFO{};
    return S_OK;
}

HRESULT CKobuAudioTransform::GetOutputStreamInfo(DWORD id, MFT_OUTPUT_STREAM_INFO* info)
{
    if (!info)
        return E_POINTER;
    if (id != 0)
        return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard<std::mutex> guard(m_lock);
    // No flag says that the transform provides samples, so the caller must bring its own;
    // ProcessOutput answers E_INVALIDARG when pSample is null.
    info->dwFlags = MFT_OUTPUT_STREAM_WHOLE_SAMPLES | MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER;
    info->cbSize = OutputSize();
    info->cbAlignment = 0;
    return S_OK;
}

HRESULT CKobuAudioTransform::GetAttributes(IMFAttributes** attributes)
{
    if (!attributes)
        return E_POINTER;
    *attributes = m_pAttributes;
    if (!m_pAttributes)
        return E_OUTOFMEMORY;
    m_pAttributes->AddRef();
    return S_OK;
}

HRESULT CKobuAudioTransform::AvailableType(DWORD id, DWORD index, IMFMediaType** type, bool output)
{
    if (!type)
        return E_POINTER;
    if (id != 0)
        return MF_E_INVALIDSTREAMNUMBER;
    // The hook receives a type that already has its audio major type and only fills in the rest.
    // When it rejects the index, the half-built type is released and the caller gets null with the
    // hook's error.
    HRESULT hr = NewAudioType(type);
    if (FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> guard(m_lock);
    hr = output ? OutputAvailable(index, *type) : InputAvailable(index, *type);
    if (FAILED(hr)) {
        (*type)->Release();
        *type = nullptr;
    }
    return hr;
}

HRESULT CKobuAudioTransform::GetInputAvailableType(DWORD id, DWORD index, IMFMediaType** type)
{
    return AvailableType(id, index, type, false);
}

HRESULT CKobuAudioTransform::GetOutputAvailableType(DWORD id, DWORD index, IMFMediaType** type)
{
    return AvailableType(id, index, type, true);
}

// Shared by both directions. A null type clears the kept one, the test-only flag stops before
// anything changes, and otherwise a copy replaces the kept type. Close runs on a change even when
// m_open is false, so a derived Close must cope with nothing being open.
HRESULT CKobuAudioTransform::SetType(DWORD id, IMFMediaType* type, DWORD flags, bool output)
{
    if (id != 0)
        return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_shutdown)
        return MF_E_SHUTDOWN;
    // A reference to the member pointer, so the assignments below change m_pInput or m_pOutput
    // itself.
    IMFMediaType*& kept = output ? m_pOutput : m_pInput;
    if (!type) {
        if (!(flags & MFT_SET_TYPE_TEST_ONLY) && kept) {
            kept->Release();
            kept = nullptr;
            Close();
            m_open = false;
        }
        return S_OK;
    }
    // The output check may need the input type, so the output waits for it unless the derived
    // transform says otherwise through OutputFirst.
    if (output && !m_pInput && !OutputFirst())
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    HRESULT hr = output ? CheckOutput(type) : CheckInput(type);
    if (FAILED(hr) || (flags & MFT_SET_TYPE_TEST_ONLY))
        return hr;
    // The copy is made before the old type is released, so a failed clone leaves the current type
    // in force. CompleteOutput then works on the copy and leaves the caller's object alone.
    IMFMediaType* copy = nullptr;
    hr = Clone(type, &copy);
    if (FAILED(hr))
        return hr;
    if (output)
        CompleteOutput(copy);
    if (kept)
        kept->Release();
    kept = copy;
    // The codec opens again with the next input, for the new types.
    Close();
    m_open = false;
    // Queued pieces were made for the previous types, and ProcessOutput would cut them by the new
    // block alignment, so they are dropped.
    m_pieces.clear();
    return S_OK;
}

HRESULT CKobuAudioTransform::SetInputType(DWORD id, IMFMediaType* type, DWORD flags)
{
    return SetType(id, type, flags, false);
}

HRESULT CKobuAudioTransform::SetOutputType(DWORD id, IMFMediaType* type, DWORD flags)
{
    return SetType(id, type, flags, true);
}

HRESULT CKobuAudioTransform::GetInputCurrentType(DWORD id, IMFMediaType** type)
{
    if (!type)
        return E_POINTER;
    if (id != 0)
        return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_pInput)
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    return Clone(m_pInput, type);
}

HRESULT CKobuAudioTransform::GetOutputCurrentType(DWORD id, IMFMediaType** type)
{
    if (!type)
        return E_POINTER;
    if (id != 0)
        return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_pOutput)
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    return Clone(m_pOutput, type);
}

HRESULT CKobuAudioTransform::GetInputStatus(DWORD id, DWORD* flags)
{
    if (!flags)
        return E_POINTER;
    if (id != 0)
        return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard<std::mutex> guard(m_lock);
    *flags = m_pieces.empty() ? MFT_INPUT_STATUS_ACCEPT_DATA : 0;
    return S_OK;
}

HRESULT CKobuAudioTransform::GetOutputStatus(DWORD* flags)
{
    if (!flags)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    *flags = m_pieces.empty() ? 0 : MFT_OUTPUT_STATUS_SAMPLE_READY;
    return S_OK;
}

// A flush discards queued output and the codec's pending state but leaves the codec open, and the
// next piece is marked as a discontinuity. A drain lets Finish emit what the codec still holds, to
// be fetched with ProcessOutput. Other messages are accepted without effect.
HRESULT CKobuAudioTransform::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_shutdown)
        return MF_E_SHUTDOWN;
    switch (message) {
    case MFT_MESSAGE_COMMAND_FLUSH:
        m_pieces.clear();
        if (m_open)
            Forget();
        m_discontinuity = true;
        return S_OK;
    case MFT_MESSAGE_COMMAND_DRAIN:
        return m_open ? Finish() : S_OK;
    default:
        return S_OK;
    }
}

// Overwrites the flag the piece came with: the pending mark goes to the first piece emitted after
// the start, a flush or an input sample flagged as discontinuous, and is then used up. It takes no
// lock, as the hooks that call it already run under m_lock.
void CKobuAudioTransform::Emit(Piece piece)
{
    piece.discontinuity = m_discontinuity;
    m_discontinuity = false;
    m_pieces.push_back(std::move(piece));
}

HRESULT CKobuAudioTransform::ProcessInput(DWORD id, IMFSample* sample, DWORD)
{
    if (!sample)
        return E_POINTER;
    if (id != 0)
        return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_shutdown)
        return MF_E_SHUTDOWN;
    if (!m_pInput || !m_pOutput)
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    if (!m_pieces.empty())
        return MF_E_NOTACCEPTING;
    // Opening waits for the first input because both types are known only then. If Open fails,
    // m_open stays false and the next input tries again.
    if (!m_open) {
        HRESULT hr = Open();
        if (FAILED(hr))
            return hr;
        m_open = true;
    }
    UINT32 discontinuity = 0;
    if (SUCCEEDED(sample->GetUINT32(MFSampleExtension_Discontinuity, &discontinuity)) && discontinuity)
        m_discontinuity = true;
    LONGLONG time = 0;
    bool timed = SUCCEEDED(sample->GetSampleTime(&time));
    DWORD count = 0;
    sample->GetBufferCount(&count);
    for (DWORD i = 0; i < count; ++i) {
        IMFMediaBuffer* buffer = nullptr;
        if (FAILED(sample->GetBufferByIndex(i, &buffer)))
            continue;
        BYTE* data = nullptr;
        DWORD length = 0;
        if (SUCCEEDED(buffer->Lock(&data, nullptr, &length))) {
            HRESULT hr = Consume(data, length, timed, time);
            buffer->Unlock();
            if (FAILED(hr)) {
                buffer->Release();
                return hr;
            }
        }
        buffer->Release();
        // The sample time belongs to its first buffer. Later buffers go in untimed, so the same
        // time is not applied twice within one sample.
        timed = false;
    }
    return S_OK;
}

HRESULT CKobuAudioTransform::ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status)
{
    if (!buffers || !status)
        return E_POINTER;
    if (count != 1 || buffers[0].dwStreamID != 0)
        return MF_E_INVALIDSTREAMNUMBER;
    *status = 0;
    // Cleared before the remaining checks, so an error return from here on leaves no stale status
    // or event pointer in the caller's structure.
    buffers[0].dwStatus = 0;
    buffers[0].pEvents = nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_shutdown)
        return MF_E_SHUTDOWN;
    if (!m_pOutput)
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    if (m_pieces.empty())
        return MF_E_TRANSFORM_NEED_MORE_INPUT;
    IMFSample* sample = buffers[0].pSample;
    if (!sample)
        return E_INVALIDARG;
    IMFMediaBuffer* buffer = nullptr;
    HRESULT hr = sample->ConvertToContiguousBuffer(&buffer);
    if (FAILED(hr))
        return hr;
    BYTE* data = nullptr;
    DWORD max = 0;
    buffer->Lock(&data, &max, nullptr);
    Piece& piece = m_pieces.front();
    // At least 1, because the alignment is a divisor below and may be missing or zero.
    const UINT32 block = std::max<UINT32>(Get32(m_pOutput, MF_MT_AUDIO_BLOCK_ALIGNMENT, 1), 1);
    size_t n = piece.data.size();
    if (n > max) {
        // What does not fit stays for the next call, a whole number of blocks at a time.
        n = max / block * block;
        // The buffer is smaller than one block, for example 3 bytes with a block of 4. The piece
        // stays queued, so the caller can retry with a larger buffer.
        if (n == 0) {
            buffer->Unlock();
            buffer->Release();
            return MF_E_BUFFERTOOSMALL;
        }
    }
    std::memcpy(data, piece.data.data(), n);
    buffer->Unlock();
    buffer->SetCurrentLength(DWORD(n));
    buffer->Release();
    // The duration is split by bytes. With a 6144-byte piece lasting 320000, a block of 4 and room
    // for 4098 bytes, n is 4096 and the duration 213333. The empty case avoids dividing by zero.
    const LONGLONG duration = piece.data.empty() ? piece.duration : piece.duration * LONGLONG(n) / LONGLONG(piece.data.size());
    if (piece.timed)
        sample->SetSampleTime(piece.time);
    sample->SetSampleDuration(duration);
    sample->SetUINT32(MFSampleExtension_CleanPoint, TRUE);
    sample->SetUINT32(MFSampleExtension_Discontinuity, piece.discontinuity ? TRUE : FALSE);
    if (n < piece.data.size()) {
        piece.data.erase(piece.data.begin(), piece.data.begin() + ptrdiff_t(n));
        // The rest starts where this part ended and keeps the remaining duration: in the example
        // above 320000 - 213333 = 106667, so rounding loses nothing over the piece. Only the first
        // part carries the discontinuity.
        piece.time += duration;
        piece.duration -= duration;
        piece.discontinuity = false;
        buffers[0].dwStatus = MFT_OUTPUT_DATA_BUFFER_INCOMPLETE;
    } else {
        m_pieces.pop_front();
        // Further whole pieces are reported in the same way as a cut one, telling the caller to
        // call again before it feeds more input.
        if (!m_pieces.empty())
            buffers[0].dwStatus = MFT_OUTPUT_DATA_BUFFER_INCOMPLETE;
    }
    return S_OK;
}

// Repeated calls do nothing more. The kept types stay until destruction, so the current types can
// still be read, while setting types, input, output and messages answer MF_E_SHUTDOWN.
HRESULT CKobuAudioTransform::Shutdown()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_shutdown) {
        m_shutdown = true;
        if (m_open)
            Close();
        m_open = false;
        m_pieces.clear();
    }
    return S_OK;
}

HRESULT CKobuAudioTransform::GetShutdownStatus(MFSHUTDOWN_STATUS* status)
{
    if (!status)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    // Shutdown finishes its work before it returns, so there is no state between not requested and
    // completed.
    if (!m_shutdown)
        return MF_E_INVALIDREQUEST;
    *status = MFSHUTDOWN_COMPLETED;
    return S_OK;
}

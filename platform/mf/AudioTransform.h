#pragma once
// CKobuAudioTransform: the plumbing the platform's synchronous audio transforms share (one input
// and one output stream, their types, the queue of finished output, messages, shutdown). A
// derived transform judges the types and turns input bytes into output pieces.

#include "com/ComObject.h"
#include "mf/AttributeStore.h"
#include "mf/MfApi.h"

#include <deque>
#include <mutex>
#include <vector>

class CKobuAudioTransform : public KobuComObject<CKobuAudioTransform, IMFTransform, IMFShutdown> {
public:
    ~CKobuAudioTransform() override;

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override;

    // IMFTransform
    HRESULT GetStreamLimits(DWORD* inMin, DWORD* inMax, DWORD* outMin, DWORD* outMax) override;
    HRESULT GetStreamCount(DWORD* inputs, DWORD* outputs) override;
    HRESULT GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetInputStreamInfo(DWORD id, MFT_INPUT_STREAM_INFO* info) override;
    HRESULT GetOutputStreamInfo(DWORD id, MFT_OUTPUT_STREAM_INFO* info) override;
    HRESULT GetAttributes(IMFAttributes** attributes) override;
    HRESULT GetInputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
    HRESULT GetOutputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
    HRESULT DeleteInputStream(DWORD) override { return E_NOTIMPL; }
    HRESULT AddInputStreams(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetInputAvailableType(DWORD id, DWORD index, IMFMediaType** type) override;
    HRESULT GetOutputAvailableType(DWORD id, DWORD index, IMFMediaType** type) override;
    HRESULT SetInputType(DWORD id, IMFMediaType* type, DWORD flags) override;
    HRESULT SetOutputType(DWORD id, IMFMediaType* type, DWORD flags) override;
    HRESULT GetInputCurrentType(DWORD id, IMFMediaType** type) override;
    HRESULT GetOutputCurrentType(DWORD id, IMFMediaType** type) override;
    HRESULT GetInputStatus(DWORD id, DWORD* flags) override;
    HRESULT GetOutputStatus(DWORD* flags) override;
    HRESULT SetOutputBounds(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    HRESULT ProcessEvent(DWORD, IMFMediaEvent*) override { return E_NOTIMPL; }
    HRESULT ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) override;
    HRESULT ProcessInput(DWORD id, IMFSample* sample, DWORD flags) override;
    HRESULT ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override;

    // IMFShutdown
    HRESULT Shutdown() override;
    HRESULT GetShutdownStatus(MFSHUTDOWN_STATUS* status) override;

protected:
    CKobuAudioTransform();

    struct Piece {
        std::vector<uint8_t> data;
        LONGLONG time = 0;
        LONGLONG duration = 0;
        bool timed = false;
        bool discontinuity = false;
    };

    // The types a derived transform offers and takes; output types may need the input's.
    virtual HRESULT InputAvailable(DWORD index, IMFMediaType* type) = 0;
    virtual HRESULT OutputAvailable(DWORD index, IMFMediaType* type) = 0;
    virtual HRESULT CheckInput(IMFMediaType* type) = 0;
    virtual HRESULT CheckOutput(IMFMediaType* type) = 0;
    // Whether the output type may be set before the input type.
    virtual bool OutputFirst() const = 0;
    // The current output type as it is kept (a derived transform may complete it).
    virtual void CompleteOutput(IMFMediaType* type) { (void)type; }
    virtual DWORD OutputSize() = 0;
    // Streaming, under the transform's lock; output goes out through Emit.
    virtual HRESULT Open() = 0;
    virtual void Close() = 0;
    virtual HRESULT Consume(const BYTE* data, DWORD size, bool timed, LONGLONG time) = 0;
    virtual HRESULT Finish() = 0;
    virtual void Forget() = 0;

    void Emit(Piece piece);
    static HRESULT NewAudioType(IMFMediaType** type);
    static UINT32 Get32(IMFMediaType* type, REFGUID key, UINT32 otherwise = 0);

    IMFMediaType* m_pInput = nullptr;   // copies kept by the transform
    IMFMediaType* m_pOutput = nullptr;

private:
    HRESULT Clone(IMFMediaType* type, IMFMediaType** copy);
    HRESULT AvailableType(DWORD id, DWORD index, IMFMediaType** type, bool output);
    HRESULT SetType(DWORD id, IMFMediaType* type, DWORD flags, bool output);

    std::mutex m_lock;
    IMFAttributes* m_pAttributes = nullptr;
    std::deque<Piece> m_pieces;
    bool m_open = false;
    bool m_discontinuity = true;
    bool m_shutdown = false;
};

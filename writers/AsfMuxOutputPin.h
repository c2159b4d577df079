#pragma once
// The WMV writer filter's optional output pin "out": a writer sink that streams the file's bytes
// into the IStream of the connected input pin (normally a file writer). It cannot seek, so the
// header that comes at the end is refused and the file stays as it was streamed. A failed write
// is kept and answered to every later one. With a file name it renders itself (IStreamBuilder):
// into a free input of a filter that takes a file name, else into a new "FileWriter".

#include "writers/AsfMuxBaseSink.h"

#include "dshow/base/BaseFilter.h"
#include "dshow/base/ObjectInterfaces.h"

#include <string>

class CAsfMuxOutputPin final : public CBaseOutputPin, public IStreamBuilder {
public:
    CAsfMuxOutputPin(CBaseFilter* pFilter, CCritSec* pLock, const char* fileName, HRESULT* phr);
    ~CAsfMuxOutputPin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT Active() override;

    // IStreamBuilder
    HRESULT Render(IPin* ppinOut, IGraphBuilder* pGraph) override;
    HRESULT Backout(IPin* ppinOut, IGraphBuilder* pGraph) override;

    // The writer sink the pin is.
    IWMWriterSink* Sink() { return &m_sink; }
    bool Failed();
    HRESULT WriteError();

private:
    class PinSink final : public CAsfMuxBaseSink {
    public:
        explicit PinSink(CAsfMuxOutputPin* pin) : m_pin(pin) {}

    protected:
        HRESULT WriteAtPosition(INSSBuffer* buffer, ULONGLONG position, DWORD length, const BYTE* data) override;
        void OnFinalRelease() override {}

    private:
        CAsfMuxOutputPin* m_pin;
    };

    HRESULT Write(const BYTE* data, DWORD length);
    // Gives the pin's file name to the filter of a pin (see Render).
    HRESULT GiveFileName(IBaseFilter* filter);

    PinSink m_sink{this};
    CCritSec m_streamLock;
    HRESULT m_writeError = S_OK;
    bool m_failed = true;  // until the pin is activated
    IStream* m_stream = nullptr;
    std::string m_fileName;
    bool m_createdFileWriter = false;
};

#pragma once
// The configuration interface of the WMV writer filter, its class identifier and its creation.

#include "dshow/base/Interfaces.h"
#include "wmf/WmsdkInterfaces.h"

KOBU_DEFINE_GUID(CLSID_AsfMuxFilter, 0xE2791886, 0x87BA, 0x11DF, 0x8D, 0x62, 0x29, 0x92, 0xDF, 0xD7, 0x20, 0x85);

// Slots 3 to 9 take effect when an input's type is checked or writing starts: they are called
// before the inputs connect.
struct IAsfMuxFilter : IUnknown {
    // A WAVEFORMATEX type's copy takes the subtype's first field as its tag.
    virtual HRESULT SetAudioMediaType(const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT SetPixelAspectRatio(BYTE x, BYTE y) = 0;
    // An index into the 29 qualities from 1 to 100 (above 28: 28).
    virtual HRESULT SetQualityIndex(DWORD index) = 0;
    virtual HRESULT SetInterlaced(BYTE interlaced, BYTE topFieldFirst) = 0;
    virtual HRESULT SetDeinterlace(BYTE deinterlace) = 0;
    // 0 or less: the source size.
    virtual HRESULT SetOutputSize(LONG width, LONG height, BYTE keepAspect) = 0;
    virtual HRESULT SetVideoNeverWaits(BYTE neverWaits) = 0;
    virtual HRESULT SetEndAllOnFirstEnd(BOOL endAll) = 0;
    // The output pin "out" (a file name lets it render itself into a file writer).
    virtual HRESULT SetOutputPin(BOOL enable, LPCSTR fileName) = 0;
    virtual HRESULT AddWriterSink(IUnknown* sink) = 0;
    virtual HRESULT CreateFileSink(LPCSTR fileName, BOOL autoIndexing, IWMWriterFileSink3** sink) = 0;
    virtual HRESULT CreateNetworkSink(WORD port, WORD* actualPort, IWMWriterNetworkSink** sink) = 0;
    virtual HRESULT CreateStreamSink(IStream* stream, IWMWriterSink** sink) = 0;
    virtual HRESULT LoadProfileFile(LPCSTR path) = 0;
    // The start (100 ns) of the last video sample written, or of any while there is no video.
    virtual HRESULT GetLastSampleTime(LONGLONG* time) = 0;
    virtual HRESULT SetInterleaveWait(BOOL wait) = 0;
    // Inputs that ended take samples again.
    virtual HRESULT RestartInputs() = 0;
};
KOBU_INTERFACE_ID(IAsfMuxFilter, 0xBF4C33F4, 0x87B3, 0x11DF, 0xBB, 0x7A, 0x8C, 0x89, 0xDF, 0xD7, 0x20, 0x85);

// The filter with its only reference, E_POINTER without an out pointer.
HRESULT CreateAsfMuxFilter(IBaseFilter** ppFilter);

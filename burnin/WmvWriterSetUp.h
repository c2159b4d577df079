#pragma once
// How the output chain sets up the WMV writer of output type 1 (its configuration interface, in
// its slot order) before any pin connects.

#include "com/Unknwn.h"
#include "dshow/base/MediaTypes.h"

struct IStream;

struct IAsfMuxFilter : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetAudioMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPixelAspectRatio(BYTE x, BYTE y) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetQualityIndex(UINT index) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInterlaced(BYTE interlaced, BYTE topFieldFirst) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDeinterlace(BYTE deinterlace) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputSize(LONG width, LONG height, BYTE keepAspect) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVideoNeverWaits(BYTE neverWaits) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetEndAllOnFirstEnd(BOOL endAll) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputPin(BOOL enable, LPCWSTR fileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddWriterSink(IUnknown* sink) = 0;
    // The sink comes back as the runtime's file sink (IWMWriterFileSink3) when asked for.
    virtual HRESULT STDMETHODCALLTYPE CreateFileSink(LPCWSTR fileName, BOOL autoIndex, IUnknown** sink) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateNetworkSink(WORD port, WORD* actualPort, IUnknown** sink) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateStreamSink(IStream* stream, IUnknown** sink) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadProfileFile(LPCWSTR path) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastSampleTime(LONGLONG* time) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInterleaveWait(BOOL wait) = 0;
    virtual HRESULT STDMETHODCALLTYPE RestartInputs() = 0;
};
KOBU_INTERFACE_ID(IAsfMuxFilter, 0xBF4C33F4, 0x87B3, 0x11DF, 0xBB, 0x7A, 0x8C, 0x89, 0xDF, 0xD7, 0x20, 0x85);

// NS_E_VIDEO_CODEC_NOT_INSTALLED: the writer has no VC-1 encoder for the video.
inline constexpr HRESULT kWmvVideoCodecMissing = static_cast<HRESULT>(0xC00D0BC4);

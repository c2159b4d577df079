#pragma once
// The presenter interfaces of the enhanced video renderer: a presenter object (as the maker's
// plug-in library makes one) is given to the renderer with IMFVideoRenderer::InitializeRenderer.
// Here the renderer keeps drawing itself; a presenter that answers IKobuEvrPicturePresenter gets
// each picture first and hands back what is to be shown instead (turned, for example).

#include "dshow/base/Interfaces.h"
#include "dshow/renderers/VideoPresenter.h"

struct IMFTransform;
struct IMFVideoMediaType;

using MFTIME = LONGLONG;

struct IMFClockStateSink : IUnknown {
    virtual HRESULT OnClockStart(MFTIME hnsSystemTime, LONGLONG llClockStartOffset) = 0;
    virtual HRESULT OnClockStop(MFTIME hnsSystemTime) = 0;
    virtual HRESULT OnClockPause(MFTIME hnsSystemTime) = 0;
    virtual HRESULT OnClockRestart(MFTIME hnsSystemTime) = 0;
    virtual HRESULT OnClockSetRate(MFTIME hnsSystemTime, float flRate) = 0;
};
KOBU_INTERFACE_ID(IMFClockStateSink, 0xF6696E82, 0x74F7, 0x4F3D, 0xA1, 0x78, 0x8A, 0x5E, 0x09, 0xC3, 0x65, 0x9F);

enum MFVP_MESSAGE_TYPE : DWORD {
    MFVP_MESSAGE_FLUSH = 0,
    MFVP_MESSAGE_INVALIDATEMEDIATYPE = 0x1,
    MFVP_MESSAGE_PROCESSINPUTNOTIFY = 0x2,
    MFVP_MESSAGE_BEGINSTREAMING = 0x3,
    MFVP_MESSAGE_ENDSTREAMING = 0x4,
    MFVP_MESSAGE_ENDOFSTREAM = 0x5,
    MFVP_MESSAGE_STEP = 0x6,
    MFVP_MESSAGE_CANCELSTEP = 0x7,
};

struct IMFVideoPresenter : IMFClockStateSink {
    virtual HRESULT ProcessMessage(MFVP_MESSAGE_TYPE eMessage, ULONG_PTR ulParam) = 0;
    virtual HRESULT GetCurrentMediaType(IMFVideoMediaType** ppMediaType) = 0;
};
KOBU_INTERFACE_ID(IMFVideoPresenter, 0x29AFF080, 0x182A, 0x4A5D, 0xAF, 0x3B, 0x44, 0x8F, 0x3A, 0x63, 0x46, 0xCB);

// A null presenter puts the renderer's own back; the renderer has no mixers of other makers, so
// the mixer must be null.
struct IMFVideoRenderer : IUnknown {
    virtual HRESULT InitializeRenderer(IMFTransform* pVideoMixer, IMFVideoPresenter* pVideoPresenter) = 0;
};
KOBU_INTERFACE_ID(IMFVideoRenderer, 0xDFDFD197, 0xA9CA, 0x43D8, 0xB3, 0x41, 0x6A, 0xF3, 0x50, 0x37, 0x92, 0xCD);

struct IKobuEvrPicturePresenter : IUnknown {
    // The renderer's input pin: the presenter may look upstream for what the stream says of
    // itself. Called when the presenter is installed.
    virtual HRESULT SetRendererPin(IPin* pPin) = 0;
    // The picture (32-bit, top row first) as the presenter shows it; *out and its bits stay valid
    // until the next call. displayAspect: the shape the shown picture has on screen.
    virtual HRESULT PreparePicture(const KobuVideoPicture& in, LONG arX, LONG arY, KobuVideoPicture* out,
                                   SIZE* displayAspect) = 0;
};
KOBU_INTERFACE_ID(IKobuEvrPicturePresenter, 0x3C5C2E8A, 0x6B1D, 0x4B7E, 0x9A, 0x41, 0x2D, 0x7F, 0x5E, 0x90, 0x11, 0xA4);

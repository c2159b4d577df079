#pragma once
// The class ids of the objects in the maker's codec libraries and the interfaces the system asks
// of them, shared by the callers and by the libraries themselves (codeclibs/).

#include "com/Unknwn.h"
#include "win32/Windows.h"

// libkobu1-32 and libkobu2-32: the QuickSync decoders (DirectShow filters).
KOBU_DEFINE_GUID(CLSID_QsvMpeg2Decoder, 0xDD0B47B2, 0xBE12, 0x11E1, 0x94, 0x04, 0x57, 0xDE, 0x61, 0x88, 0x70, 0x9B);
KOBU_DEFINE_GUID(CLSID_QsvAvcDecoder, 0xC1659742, 0xBE12, 0x11E1, 0x9B, 0x94, 0x1D, 0xDE, 0x61, 0x88, 0x70, 0x9B);
// libkobu3-32 and libkobu4-32: the older MPEG-2 and AVC encoders (option "Xiold" = 1); libkobu5-32:
// the Cineform encoder; libkobu6-32: the current AVC/MPEG-2 encoder.
KOBU_DEFINE_GUID(CLSID_MakerMpeg2EncoderOld, 0x0049151A, 0xBE13, 0x11E1, 0xAF, 0x7C, 0x64, 0xDE, 0x61, 0x88, 0x70, 0x9B);
KOBU_DEFINE_GUID(CLSID_MakerAvcEncoderOld, 0xF7CD0B80, 0xBE12, 0x11E1, 0xBB, 0x70, 0x60, 0xDE, 0x61, 0x88, 0x70, 0x9B);
KOBU_DEFINE_GUID(CLSID_CineformEncoder, 0x09DAA65B, 0xC867, 0x45F2, 0xAD, 0x24, 0x42, 0x17, 0xE3, 0x8E, 0xF6, 0xD9);
KOBU_DEFINE_GUID(CLSID_MakerVideoEncoder, 0xB13D4F0D, 0xB8CE, 0x44D8, 0xB3, 0x21, 0x91, 0x76, 0x0B, 0x01, 0x0D, 0x68);
// libkobup-32: the EVR presenter.
KOBU_DEFINE_GUID(CLSID_MakerVideoPresenter, 0xFDEECFA3, 0xCAC9, 0x44E8, 0x8F, 0xA7, 0x40, 0x00, 0x5F, 0xBB, 0x4D, 0x2C);

// The QuickSync decoders: which Media SDK implementation they run on (0 none, 1 software, other
// values hardware).
struct IQuickSyncInfo : IUnknown {
    virtual HRESULT GetImplementation(DWORD* implementation) = 0;
};
KOBU_INTERFACE_ID(IQuickSyncInfo, 0x241AB2FE, 0xC841, 0x11E1, 0xA9, 0x2C, 0x6E, 0x49, 0x61, 0x88, 0x70, 0x9B);

// The first control interface of the maker's encoders; the Cineform encoder takes its quality
// through SetCodec.
struct IMakerEncoderControl : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetCodec(LONG codec) = 0;  // 0 AVC, 1 MPEG-2; Cineform: quality
    virtual HRESULT STDMETHODCALLTYPE SetEncodedSize(LONG width, LONG height) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBitrate(WORD kbitPerSecond) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInfoValue(LONG* value) = 0;
    // The information text, NUL-terminated and cut to size characters.
    virtual HRESULT STDMETHODCALLTYPE GetInfoText(LPWSTR text, DWORD size) = 0;
};
KOBU_INTERFACE_ID(IMakerEncoderControl, 0x10EB49C9, 0x15F6, 0x4586, 0xBD, 0x40, 0xB2, 0x2F, 0x2C, 0xAB, 0xB1, 0x28);

// The second, older control interface.
struct IMakerEncoderControl2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Reserved1() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved2() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetEncodedSize(WORD width, WORD height) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBitrate(LONG kbitPerSecond) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInfoValue(LONG* value) = 0;
};
KOBU_INTERFACE_ID(IMakerEncoderControl2, 0x6BABAF70, 0x864B, 0x486B, 0xB4, 0x71, 0xCC, 0x4E, 0x9A, 0xFF, 0x93, 0x1B);

// The maker's EVR presenter: the rotation it turns the picture by (degrees clockwise, taken from
// the stream), and a forced display aspect of the video before turning ((0, 0): none).
struct IMakerPresenterSettings : IUnknown {
    virtual HRESULT GetRotation(int* degrees) = 0;
    virtual HRESULT SetForcedAspect(int x, int y) = 0;
};
KOBU_INTERFACE_ID(IMakerPresenterSettings, 0xD54059EF, 0xCA38, 0x46A5, 0x91, 0x23, 0x02, 0x49, 0x77, 0x04, 0x82, 0xEE);

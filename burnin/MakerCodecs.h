#pragma once
// The maker's codec libraries as the burners use them: the class ids of their decoders and
// encoders, the two control interfaces of the encoders, and the creation of an object by class id
// from the library in the program folder that holds it.

#include "com/Unknwn.h"
#include "dshow/DShow.h"
#include "win32/Windows.h"

// Decoders (DirectShow filters).
KOBU_DEFINE_GUID(CLSID_QsvAvcDecoder, 0xC1659742, 0xBE12, 0x11E1, 0x9B, 0x94, 0x1D, 0xDE, 0x61, 0x88, 0x70, 0x9B);
KOBU_DEFINE_GUID(CLSID_QsvMpeg2Decoder, 0xDD0B47B2, 0xBE12, 0x11E1, 0x94, 0x04, 0x57, 0xDE, 0x61, 0x88, 0x70, 0x9B);
// Encoders: the current AVC/MPEG-2 encoder, the older MPEG-2 and AVC ones (option "Xiold" = 1),
// and the Cineform encoder.
KOBU_DEFINE_GUID(CLSID_MakerVideoEncoder, 0xB13D4F0D, 0xB8CE, 0x44D8, 0xB3, 0x21, 0x91, 0x76, 0x0B, 0x01, 0x0D, 0x68);
KOBU_DEFINE_GUID(CLSID_MakerMpeg2EncoderOld, 0x0049151A, 0xBE13, 0x11E1, 0xAF, 0x7C, 0x64, 0xDE, 0x61, 0x88, 0x70, 0x9B);
KOBU_DEFINE_GUID(CLSID_MakerAvcEncoderOld, 0xF7CD0B80, 0xBE12, 0x11E1, 0xBB, 0x70, 0x60, 0xDE, 0x61, 0x88, 0x70, 0x9B);
KOBU_DEFINE_GUID(CLSID_CineformEncoder, 0x09DAA65B, 0xC867, 0x45F2, 0xAD, 0x24, 0x42, 0x17, 0xE3, 0x8E, 0xF6, 0xD9);

// The first control interface of the maker's encoders; the Cineform encoder takes its quality
// through SetCodec.
struct IMakerEncoderControl : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetCodec(LONG codec) = 0;            // 0 AVC, 1 MPEG-2; Cineform: quality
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

// The library file ("libkobu1-32.dll" ... "libkobu6-32.dll") that holds the class, or null.
const char* MakerCodecLibrary(REFCLSID clsid);

// Creates the object of that class id from its library in the program folder and returns it as a
// filter (a filter already in *filter is released). E_FAIL, loading nothing, for a class id no
// library holds. *library receives the library when this call loaded it, else null: the caller
// frees it once the object is gone. A failure frees what the call loaded.
HRESULT CreateMakerCodec(REFCLSID clsid, IBaseFilter** filter, HMODULE* library);

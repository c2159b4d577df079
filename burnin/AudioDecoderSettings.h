/*
 * Declares a COM interface whose calls reach the decoder by their position in the virtual table,
 * so the order and number of the declarations matter, and the numbered slots are there to keep the
 * four setters in their places.
 */
#pragma once
// The settings interface of the one third-party audio decoder that the MPEG-2 outputs set up
// (ConfigureAudioDecoder), in its slot order after IUnknown.

#include "com/Unknwn.h"
#include "win32/Windows.h"

KOBU_DEFINE_GUID(CLSID_SettingsAudioDecoder, 0xE8E73B6B, 0x4CB3, 0x44A4, 0xBE, 0x99, 0x4F, 0x7B, 0xCB, 0x96, 0xE4, 0x91);

struct IAudioDecoderSettings : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetOption1(int value) = 0;
    // The slot methods are fillers declared without arguments; adding or removing one would shift
    // every later setter onto a different function of the decoder.
    virtual HRESULT STDMETHODCALLTYPE Slot2() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot3() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot5() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot6() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot8() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot9() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot10() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot11() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot12() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot13() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot14() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot15() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot16() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot17() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot18() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot19() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot20() = 0;
    // Entry 23 of the table, counted from 0: the three methods of IUnknown, then the twenty
    // declared before this one.
    virtual HRESULT STDMETHODCALLTYPE SetOption21(int index, BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot22() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot23() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOption24(int value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot25() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOption26(int value) = 0;
};
KOBU_INTERFACE_ID(IAudioDecoderSettings, 0x4158A22B, 0x6553, 0x45D0, 0x80, 0x69, 0x24, 0x71, 0x6F, 0x8F, 0xF1, 0x71);

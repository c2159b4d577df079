#pragma once
// The QuickSync MPEG-2 and AVC/H.264 decoders of the maker's libraries (libkobu1-32, libkobu2-32):
// installed-decoder filters that report the Media SDK implementation the QuickSync probe finds
// (IQuickSyncInfo) and refuse to start where it finds none, with the Intel decoder's status
// code. Where an implementation exists they decode as the installed decoders do.

#include "codecs/VideoDecoder.h"
#include "core/codecs/MakerCodecInterfaces.h"

class CQuickSyncDecoder : public CKobuVideoDecoder, public IQuickSyncInfo {
public:
    CQuickSyncDecoder(const KobuVideoDecoderSetup& setup, LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CreateAvc(LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CreateMpeg2(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IQuickSyncInfo: 0 none, 1 software, the Media SDK's code of a hardware implementation.
    HRESULT GetImplementation(DWORD* implementation) override;

protected:
    HRESULT CanStart() override;
};

// What the probe found, asked once a process: the implementation code (0 when none) and the
// status that ended the probe.
void QuickSyncImplementation(DWORD* implementation, int32_t* status);
// Tests stand in for the probe (a negative code gives back the probe's answer).
void SetQuickSyncImplementationForTesting(int32_t implementation);

#pragma once
// The maker's EVR presenter (libkobup-32): installed in the enhanced renderer for clips whose
// picture is stored turned, it turns every picture upright by the rotation the stream declares
// (the "ROTATION" property of a filter upstream, in degrees clockwise) and shows it in the forced
// display aspect when one is set.

#include "com/ComObject.h"
#include "core/codecs/MakerCodecInterfaces.h"
#include "dshow/renderers/EvrPresenter.h"

#include <atomic>
#include <mutex>
#include <vector>

class CMakerPresenter
    : public KobuComObject<CMakerPresenter, IMFVideoPresenter, IKobuEvrPicturePresenter, IMakerPresenterSettings> {
public:
    static HRESULT Create(REFIID riid, void** ppv);

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override;

    // IMFClockStateSink, IMFVideoPresenter: the renderer draws; the presenter follows along.
    HRESULT OnClockStart(MFTIME, LONGLONG) override { return S_OK; }
    HRESULT OnClockStop(MFTIME) override { return S_OK; }
    HRESULT OnClockPause(MFTIME) override { return S_OK; }
    HRESULT OnClockRestart(MFTIME) override { return S_OK; }
    HRESULT OnClockSetRate(MFTIME, float) override { return S_OK; }
    HRESULT ProcessMessage(MFVP_MESSAGE_TYPE, ULONG_PTR) override { return S_OK; }
    HRESULT GetCurrentMediaType(IMFVideoMediaType** ppMediaType) override;

    // IKobuEvrPicturePresenter
    HRESULT SetRendererPin(IPin* pPin) override;
    HRESULT PreparePicture(const KobuVideoPicture& in, LONG arX, LONG arY, KobuVideoPicture* out,
                           SIZE* displayAspect) override;

    // IMakerPresenterSettings
    HRESULT GetRotation(int* degrees) override;
    HRESULT SetForcedAspect(int x, int y) override;

    // Turns a picture of 32-bit pixels clockwise by 0, 90, 180 or 270 degrees.
    static void Rotate(const BYTE* src, LONG width, LONG height, LONG stride, int degrees, std::vector<BYTE>* dst);

private:
    friend class KobuComObject<CMakerPresenter, IMFVideoPresenter, IKobuEvrPicturePresenter, IMakerPresenterSettings>;
    CMakerPresenter() = default;
    ~CMakerPresenter() override;
    // The rotation the stream declares, looked up once per renderer pin.
    int Rotation();

    std::mutex m_lock;
    IPin* m_pPin = nullptr;  // not counted: the renderer owns it and outlives the presenter's use
    bool m_resolved = false;
    int m_rotation = 0;
    int m_aspectX = 0, m_aspectY = 0;
    std::vector<BYTE> m_picture;
};

// The rotation of a value of the "ROTATION" property ("90", "180", "270"), normalised to a
// quarter turn; 0 for anything else.
int ParseRotation(const char* text);

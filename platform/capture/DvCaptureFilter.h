#pragma once
// The DV capture-device filter of the video-input category: one device (FireWire or the virtual
// camera), chosen by the "DevicePath" of its moniker's property bag, with an interleaved "dvsd"
// capture pin (time-stamped frames, with gaps where the device lost frames) and a preview pin
// (the latest frame, untimed, never holding up the capture pin), the device's identity
// (IAMExtDevice), tape transport (IAMExtTransport: mode notification or polling) and time-code
// reader (IAMTimecodeReader). An unplugged device ends with EC_DEVICE_LOST.

#include "platform/capture/DvDeviceBackend.h"
#include "com/ObjIdl.h"
#include "dshow/base/BaseFilter.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

KOBU_DEFINE_GUID(CLSID_KobuDvCaptureDevice, 0x5A0C4D10, 0x2B71, 0x4C8E, 0x9D, 0x41, 0x6E, 0x0B, 0x3F, 0x52, 0xA1,
                 0x07);

class CDvCapturePin;

class CDvCaptureFilter : public CBaseFilter,
                         public IAMExtDevice,
                         public IAMExtTransport,
                         public IAMTimecodeReader,
                         public IPersistPropertyBag,
                         private DvDeviceEvents {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~CDvCaptureFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    // The device streams to this filter while it is in a graph.
    HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCSTR pName) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME tStart) override;
    // A live source: paused, it has nothing to cue.
    HRESULT GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    HRESULT GetClassID(CLSID* pClsID) override;

    // IPersistPropertyBag: "DevicePath" names the device.
    HRESULT InitNew() override { return S_OK; }
    HRESULT Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) override;
    HRESULT Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

    // IAMExtDevice and IAMExtTransport (one capability list for both).
    HRESULT GetCapability(long Capability, long* pValue, double* pdblValue) override;
    HRESULT get_ExternalDeviceID(LPSTR* ppszData) override;
    HRESULT get_ExternalDeviceVersion(LPSTR* ppszData) override;
    HRESULT get_DevicePort(long* pDevicePort) override;
    HRESULT GetStatus(long StatusItem, long* pValue) override;
    HRESULT GetTransportBasicParameters(long Param, long* pValue, LPSTR* ppszData) override;
    HRESULT put_Mode(long Mode) override;
    HRESULT get_Mode(long* pMode) override;

    // IAMTimecodeReader: frames 0xFF… when the tape carries no time code.
    HRESULT GetTimecode(PTIMECODE_SAMPLE pTimecodeSample) override;

    // Opens the device directly (without a moniker).
    HRESULT UseDevice(std::shared_ptr<DvDeviceBackend> device);

private:
    CDvCaptureFilter(LPUNKNOWN pUnk, HRESULT* phr);

    void OnFrame(const BYTE* data, LONG size, LONGLONG slot) override;
    void OnModeChanged(long mode) override;
    void OnRemoved() override;

    void PreviewLoop();
    void StartPreview();
    void StopPreview();
    REFERENCE_TIME FrameTime() const;

    CCritSec m_filterLock;
    // Held while a frame is delivered, and by the state changes, so that no frame goes out after Stop.
    CCritSec m_deliveryLock;
    std::shared_ptr<DvDeviceBackend> m_device;
    std::unique_ptr<CDvCapturePin> m_capture;
    std::unique_ptr<CDvCapturePin> m_preview;
    bool m_attached = false;
    bool m_removed = false;

    // Mode-change notification.
    std::mutex m_notifyMutex;
    HANDLE m_notifyEvent = nullptr;
    bool m_notifyArmed = false;
    // A change while nobody was waiting: the next wait ends at once, so none is missed.
    bool m_changeUnseen = false;

    // Sample times: frame slots mapped onto stream time from the first frame of a run.
    bool m_haveBase = false;
    REFERENCE_TIME m_timeBase = 0;
    bool m_discontinuity = true;

    // The preview's mailbox: only the latest frame waits.
    std::mutex m_previewMutex;
    std::condition_variable m_previewWake;
    std::vector<BYTE> m_previewFrame;
    bool m_previewReady = false;
    bool m_previewStop = false;
    std::thread m_previewThread;
};

/*
 * Turns a DV device into a DirectShow source with a capture and a preview pin, plus transport
 * control and timecode. Load() finds the device by path, UseDevice() makes the pins, and joining a
 * graph attaches the filter to the device, whose frames, mode changes and removal arrive in
 * OnFrame(), OnModeChanged() and OnRemoved(). Capture frames are timed and sent on the calling
 * thread; a preview thread sends a copy of the newest frame, so a slow preview does not hold up
 * capture. m_deliveryLock guards timing and removal, m_previewMutex the preview copy,
 * m_notifyMutex the mode-change event.
 */
#include "platform/capture/DvCaptureFilter.h"

#include "platform/capture/CaptureDeviceList.h"
#include "com/OleAuto.h"
#include "dshow/filters/DvDif.h"

#include <cstring>
#include <new>

namespace {

// Room for the largest frames a DV device sends (50 Mb/s PAL).
constexpr LONG kBufferSize = 2 * dvdif::kFrameSize625;

} // namespace

// An output pin of the device: the capture or the preview stream, told by its category.
class CDvCapturePin : public CBaseOutputPin, public IKsPropertySet {
public:
    CDvCapturePin(CDvCaptureFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCSTR name, const GUID& category,
                  const CMediaType& type)
        : CBaseOutputPin("DV capture pin", pFilter, pLock, phr, name), m_category(category), m_type(type)
    {
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IKsPropertySet)
            return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
        return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
    }

    // Only the major type and subtype are compared, so a type with a different DVINFO block is
    // accepted too.
    HRESULT CheckMediaType(const CMediaType* pmt) override
    {
        return pmt->majortype == MEDIATYPE_Interleaved && pmt->subtype == MEDIASUBTYPE_dvsd ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override
    {
        if (iPosition < 0)
            return E_INVALIDARG;
        if (iPosition > 0)
            return VFW_S_NO_MORE_ITEMS;
        *pmt = m_type;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override
    {
        // These are lower limits: a larger wish of the connected pin is kept.
        pProps->cBuffers = std::max<LONG>(pProps->cBuffers, 4);
        pProps->cbBuffer = std::max<LONG>(pProps->cbBuffer, kBufferSize);
        pProps->cbAlign = std::max<LONG>(pProps->cbAlign, 1);
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = pAlloc->SetProperties(pProps, &actual);
        if (FAILED(hr))
            return hr;
        // An allocator may grant less than it was asked for. Smaller buffers are refused here,
        // because SendFrame() would drop the largest frames.
        return actual.cbBuffer < kBufferSize ? E_FAIL : S_OK;
    }

    // Sends one frame; untimed when start is null.
    HRESULT SendFrame(const BYTE* data, LONG size, const REFERENCE_TIME* start, REFERENCE_TIME duration,
                      bool discontinuity)
    {
        // S_FALSE means that the frame was not sent, though it passes SUCCEEDED(). Callers that
        // need to know must compare with S_OK.
        if (!IsConnected())
            return S_FALSE;
        IMediaSample* sample = nullptr;
        // May wait until a buffer is free. From here on every way out has to release the sample,
        // or the allocator runs out of buffers.
        HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr))
            return hr;
        BYTE* buffer = nullptr;
        // Only whole frames go out: one larger than the buffer is lost, as on a bus.
        if (FAILED(sample->GetPointer(&buffer)) || size > sample->GetSize()) {
            sample->Release();
            return S_FALSE;
        }
        std::memcpy(buffer, data, static_cast<size_t>(size));
        sample->SetActualDataLength(size);
        if (start) {
            REFERENCE_TIME begin = *start, end = *start + duration;
            sample->SetTime(&begin, &end);
        } else {
            // Samples are reused, so times left from an earlier use must be cleared.
            sample->SetTime(nullptr, nullptr);
        }
        // Each DV frame can be decoded by itself, so each is a sync point.
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(discontinuity ? TRUE : FALSE);
        hr = Deliver(sample);
        sample->Release();
        return hr;
    }

    // IKsPropertySet: the pin category, read only.
    HRESULT Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_PROP_ID_UNSUPPORTED; }
    HRESULT Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size, DWORD* returned) override
    {
        if (set != AMPROPSETID_Pin)
            return E_PROP_SET_UNSUPPORTED;
        if (id != AMPROPERTY_PIN_CATEGORY)
            return E_PROP_ID_UNSUPPORTED;
        // A buffer too small for a GUID gets the same error as a null one.
        if (!data || size < sizeof(GUID))
            return E_POINTER;
        *static_cast<GUID*>(data) = m_category;
        if (returned)
            *returned = sizeof(GUID);
        return S_OK;
    }
    HRESULT QuerySupported(REFGUID set, DWORD id, DWORD* support) override
    {
        if (set != AMPROPSETID_Pin)
            return E_PROP_SET_UNSUPPORTED;
        if (id != AMPROPERTY_PIN_CATEGORY)
            return E_PROP_ID_UNSUPPORTED;
        if (support)
            *support = KSPROPERTY_SUPPORT_GET;
        return S_OK;
    }

private:
    GUID m_category;
    CMediaType m_type;
};

CDvCaptureFilter::CDvCaptureFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter("DV capture device", pUnk, &m_filterLock, CLSID_KobuDvCaptureDevice, phr)
{
}

CDvCaptureFilter::~CDvCaptureFilter()
{
    // The preview thread works on this object and its pins, so it must have ended before they are
    // destroyed. Destroying a std::thread that is still joinable would also end the program.
    StopPreview();
    // Still set only if the filter has not left its graph through JoinFilterGraph().
    if (m_attached)
        m_device->Detach();
    if (m_notifyEvent)
        CloseHandle(m_notifyEvent);
}

CUnknown* CDvCaptureFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    auto* filter = new (std::nothrow) CDvCaptureFilter(pUnk, phr);
    if (!filter && phr)
        *phr = E_OUTOFMEMORY;
    return filter;
}

HRESULT CDvCaptureFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IAMExtDevice)
        return GetInterface(static_cast<IAMExtDevice*>(this), ppv);
    if (riid == IID_IAMExtTransport)
        return GetInterface(static_cast<IAMExtTransport*>(this), ppv);
    if (riid == IID_IAMTimecodeReader)
        return GetInterface(static_cast<IAMTimecodeReader*>(this), ppv);
    if (riid == IID_IPersistPropertyBag)
        return GetInterface(static_cast<IPersistPropertyBag*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CDvCaptureFilter::GetClassID(CLSID* pClsID)
{
    return CBaseFilter::GetClassID(pClsID);
}

int CDvCaptureFilter::GetPinCount()
{
    // There are no pins until UseDevice() has succeeded, because their media type depends on the
    // device.
    return m_capture ? 2 : 0;
}

CBasePin* CDvCaptureFilter::GetPin(int n)
{
    if (!m_capture)
        return nullptr;
    return n == 0 ? static_cast<CBasePin*>(m_capture.get()) : n == 1 ? m_preview.get() : nullptr;
}

HRESULT CDvCaptureFilter::Load(IPropertyBag* pPropBag, IErrorLog*)
{
    CheckPointer(pPropBag, E_POINTER);
    VARIANT path;
    VariantInit(&path);
    // The bag carries the DevicePath written when the device was registered. The string is
    // converted before VariantClear() frees it, and both ways out clear it.
    HRESULT hr = pPropBag->Read("DevicePath", &path, nullptr);
    if (FAILED(hr) || path.vt != VT_BSTR) {
        VariantClear(&path);
        return VFW_E_NOT_FOUND;
    }
    std::shared_ptr<DvDeviceBackend> device = CaptureDeviceList::Find(KobuUtf8FromBstr(path.bstrVal));
    VariantClear(&path);
    if (!device)
        return VFW_E_NOT_FOUND;
    return UseDevice(std::move(device));
}

HRESULT CDvCaptureFilter::UseDevice(std::shared_ptr<DvDeviceBackend> device)
{
    CAutoLock lock(&m_filterLock);
    // A filter takes one device for its whole life, since the pins carry that device's format.
    if (m_device)
        return E_UNEXPECTED;
    if (!device || device->Removed())
        return VFW_E_NOT_FOUND;
    const std::vector<BYTE> frame = device->SampleFrame();
    CMediaType type;
    type.SetType(&MEDIATYPE_Interleaved);
    type.SetSubtype(&MEDIASUBTYPE_dvsd);
    type.SetFormatType(&FORMAT_DvInfo);
    // Without a sample frame the size follows from the PAL or NTSC system, and the DVINFO below
    // stays filled with 0xFF, the DV sign for no information.
    type.SetSampleSize(frame.empty() ? dvdif::FrameSize(device->Pal()) : LONG(frame.size()));
    DVINFO info;
    std::memset(&info, 0xFF, sizeof info);
    if (!frame.empty())
        dvdif::ReadDvInfo(frame.data(), LONG(frame.size()), &info);
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    HRESULT hr = S_OK;
    m_capture = std::make_unique<CDvCapturePin>(this, &m_filterLock, &hr, "Capture", PIN_CATEGORY_CAPTURE, type);
    m_preview = std::make_unique<CDvCapturePin>(this, &m_filterLock, &hr, "Preview", PIN_CATEGORY_PREVIEW, type);
    // Both pins report into the same hr. On failure both go and m_device stays empty, so the
    // filter is as it was before the call.
    if (FAILED(hr)) {
        m_capture.reset();
        m_preview.reset();
        return hr;
    }
    m_device = std::move(device);
    // Tells open pin enumerators that their list is out of date.
    IncrementPinVersion();
    return S_OK;
}

HRESULT CDvCaptureFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCSTR pName)
{
    {
        CAutoLock lock(&m_filterLock);
        // The device is attached before the base class joins, so that a refusal keeps the filter
        // out of the graph.
        if (pGraph && m_device && !m_attached) {
            // The device serves one graph at a time.
            const HRESULT hr = m_device->Attach(this);
            if (FAILED(hr))
                return hr;
            m_attached = true;
        }
    }
    const HRESULT hr = CBaseFilter::JoinFilterGraph(pGraph, pName);
    // A null graph means that the filter is leaving, which frees the device for another graph.
    if (!pGraph && m_attached) {
        m_device->Detach();
        m_attached = false;
    }
    return hr;
}

REFERENCE_TIME CDvCaptureFilter::FrameTime() const
{
    // In units of 100 ns: a frame at 25 per second lasts 400000. Without a device the 525-line
    // time is used.
    return m_device && m_device->Pal() ? dvdif::kFrameTime625 : dvdif::kFrameTime525;
}

HRESULT CDvCaptureFilter::Stop()
{
    HRESULT hr;
    {
        // The state changes under the delivery lock, so a capture frame is either sent completely
        // before the change or sees the new state.
        CAutoLock delivery(&m_deliveryLock);
        hr = CBaseFilter::Stop();
    }
    // Comes after the base Stop(), which decommits the pins' allocators. A preview thread waiting
    // for a buffer then returns and can be joined.
    StopPreview();
    return hr;
}

HRESULT CDvCaptureFilter::Pause()
{
    // Read before the base call changes m_State. Going from running to paused needs no new thread.
    const bool starting = m_State == State_Stopped;
    HRESULT hr;
    {
        CAutoLock delivery(&m_deliveryLock);
        hr = CBaseFilter::Pause();
    }
    if (SUCCEEDED(hr) && starting)
        StartPreview();
    return hr;
}

HRESULT CDvCaptureFilter::Run(REFERENCE_TIME tStart)
{
    const bool starting = m_State == State_Stopped;
    HRESULT hr;
    {
        CAutoLock delivery(&m_deliveryLock);
        hr = CBaseFilter::Run(tStart);
        // Stream time starts anew with each run, so the next frame sets a new time base and is
        // marked as a discontinuity.
        m_haveBase = false;
        m_discontinuity = true;
    }
    if (SUCCEEDED(hr) && starting)
        StartPreview();
    return hr;
}

HRESULT CDvCaptureFilter::GetState(DWORD dwMSecs, FILTER_STATE* State)
{
    const HRESULT hr = CBaseFilter::GetState(dwMSecs, State);
    // A paused live source sends no frames, see OnFrame(). This result tells the graph not to wait
    // for one.
    return SUCCEEDED(hr) && *State == State_Paused ? VFW_S_CANT_CUE : hr;
}

void CDvCaptureFilter::OnFrame(const BYTE* data, LONG size, LONGLONG slot)
{
    {
        CAutoLock delivery(&m_deliveryLock);
        if (m_State != State_Running || m_removed)
            return;
        const REFERENCE_TIME frameTime = FrameTime();
        if (!m_haveBase) {
            CRefTime now;
            StreamTime(now);
            // Slots number the frame positions, so a lost frame leaves a gap in the times. With a
            // frame time of 400000, slot 10 arriving at 5000000 sets the base to 1000000; slot 12
            // then starts at 5800000, even if slot 11 was lost.
            m_timeBase = now.m_time - slot * frameTime;
            m_haveBase = true;
        }
        const REFERENCE_TIME start = m_timeBase + slot * frameTime;
        // The mark stays set until a frame has really been delivered.
        if (m_capture->SendFrame(data, size, &start, frameTime, m_discontinuity) == S_OK)
            m_discontinuity = false;
    }
    if (m_preview->IsConnected()) {
        std::lock_guard<std::mutex> lock(m_previewMutex);
        // Overwrites a frame that the preview has not taken yet, so a slow preview skips frames
        // and no queue builds up.
        m_previewFrame.assign(data, data + size);
        m_previewReady = true;
    }
    m_previewWake.notify_one();
}

void CDvCaptureFilter::OnModeChanged(long)
{
    std::lock_guard<std::mutex> lock(m_notifyMutex);
    // Each request signals once. A change that comes while no request is open is remembered, and
    // the next ED_MODE_CHANGE_NOTIFY reports it.
    if (m_notifyArmed && m_notifyEvent) {
        m_notifyArmed = false;
        SetEvent(m_notifyEvent);
    } else {
        m_changeUnseen = true;
    }
}

void CDvCaptureFilter::OnRemoved()
{
    {
        CAutoLock delivery(&m_deliveryLock);
        // OnFrame() checks this under the same lock, so no later frame is sent.
        m_removed = true;
    }
    {
        // Whoever waits for a mode change learns of the removal at once.
        std::lock_guard<std::mutex> lock(m_notifyMutex);
        if (m_notifyEvent)
            SetEvent(m_notifyEvent);
    }
    NotifyEvent(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)), 0);
}

void CDvCaptureFilter::StartPreview()
{
    std::lock_guard<std::mutex> lock(m_previewMutex);
    // Pause() and Run() may both ask for the start; the second call finds the thread and leaves it
    // alone.
    if (m_previewThread.joinable())
        return;
    m_previewStop = false;
    m_previewReady = false;
    m_previewThread = std::thread(&CDvCaptureFilter::PreviewLoop, this);
}

void CDvCaptureFilter::StopPreview()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_previewMutex);
        m_previewStop = true;
        // The thread is moved out under the mutex but joined without it, because PreviewLoop()
        // needs the mutex to see the stop flag. A second call finds an empty thread and returns.
        thread = std::move(m_previewThread);
    }
    m_previewWake.notify_all();
    if (thread.joinable())
        thread.join();
}

void CDvCaptureFilter::PreviewLoop()
{
    std::vector<BYTE> frame;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_previewMutex);
            m_previewWake.wait(lock, [this] { return m_previewStop || m_previewReady; });
            // Stopping goes before a frame that is ready.
            if (m_previewStop)
                return;
            // Swapping keeps the lock short and lets both buffers be used again. The frame is then
            // sent without the mutex, so OnFrame() can store the next one meanwhile.
            frame.swap(m_previewFrame);
            m_previewReady = false;
        }
        if (m_State == State_Running)
            m_preview->SendFrame(frame.data(), LONG(frame.size()), nullptr, 0, false);
    }
}

HRESULT CDvCaptureFilter::GetCapability(long Capability, long* pValue, double* pdblValue)
{
    if (pdblValue)
        *pdblValue = 0;
    CheckPointer(pValue, E_POINTER);
    if (!m_device)
        return VFW_E_NOT_FOUND;
    switch (Capability) {
    case ED_DEVCAP_DEVICE_TYPE:
        *pValue = m_device->DeviceType();
        return S_OK;
    case ED_DEVCAP_TIMECODE_READ:
        *pValue = OATRUE;
        return S_OK;
    default:
        return E_NOTIMPL;
    }
}

HRESULT CDvCaptureFilter::get_ExternalDeviceID(LPSTR* ppszData)
{
    CheckPointer(ppszData, E_POINTER);
    *ppszData = nullptr;
    if (!m_device)
        return VFW_E_NOT_FOUND;
    auto* id = static_cast<BYTE*>(CoTaskMemAlloc(16));
    if (!id)
        return E_OUTOFMEMORY;
    std::memset(id, 0, 16);
    const uint64_t value = m_device->Id();
    // Writes the id lowest byte first into the first eight of 16 bytes; the rest stay zero. An id
    // of 0x0123 gives 23 01 and then zeros. The result is binary, not text, and the caller frees
    // it with CoTaskMemFree.
    for (int i = 0; i < 8; ++i)
        id[i] = static_cast<BYTE>(value >> (8 * i));
    *ppszData = reinterpret_cast<LPSTR>(id);
    return S_OK;
}

HRESULT CDvCaptureFilter::get_ExternalDeviceVersion(LPSTR* ppszData)
{
    CheckPointer(ppszData, E_POINTER);
    static const char kVersion[] = "1.0";
    *ppszData = static_cast<LPSTR>(CoTaskMemAlloc(sizeof kVersion));
    if (!*ppszData)
        return E_OUTOFMEMORY;
    std::memcpy(*ppszData, kVersion, sizeof kVersion);
    return S_OK;
}

HRESULT CDvCaptureFilter::get_DevicePort(long* pDevicePort)
{
    CheckPointer(pDevicePort, E_POINTER);
    if (!m_device)
        return VFW_E_NOT_FOUND;
    *pDevicePort = m_device->DevicePort();
    return S_OK;
}

HRESULT CDvCaptureFilter::GetStatus(long StatusItem, long* pValue)
{
    CheckPointer(pValue, E_POINTER);
    if (!m_device)
        return VFW_E_NOT_FOUND;
    switch (StatusItem) {
    // The mode is filled in even when the device is gone and the call fails.
    case ED_MODE:
        *pValue = m_device->Mode();
        return m_device->Removed() ? VFW_E_NOT_FOUND : S_OK;
    case ED_MEDIA_PRESENT:
        *pValue = m_device->MediaPresent() ? OATRUE : OAFALSE;
        return S_OK;
    case ED_NOTIFY_HEVENT_GET: {
        if (!m_device->NotifiesModeChanges())
            return E_NOTIMPL;
        std::lock_guard<std::mutex> lock(m_notifyMutex);
        if (!m_notifyEvent) {
            // A manual-reset event stays signalled until the client resets it. Later requests get
            // the same handle, and changes from before its creation do not count.
            m_notifyEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
            m_changeUnseen = false;
        }
        if (!m_notifyEvent)
            return E_OUTOFMEMORY;
        // Handles of this platform are below 2^30.
        *pValue = static_cast<long>(reinterpret_cast<intptr_t>(m_notifyEvent));
        return S_OK;
    }
    case ED_NOTIFY_HEVENT_RELEASE: {
        std::lock_guard<std::mutex> lock(m_notifyMutex);
        // The client hands back the number it was given, so it is compared after the same cast.
        if (!m_notifyEvent || *pValue != static_cast<long>(reinterpret_cast<intptr_t>(m_notifyEvent)))
            return E_INVALIDARG;
        CloseHandle(m_notifyEvent);
        m_notifyEvent = nullptr;
        m_notifyArmed = false;
        return S_OK;
    }
    case ED_MODE_CHANGE_NOTIFY: {
        if (!m_device->NotifiesModeChanges())
            return E_NOTIMPL;
        if (m_device->Removed())
            return VFW_E_NOT_FOUND;
        std::lock_guard<std::mutex> lock(m_notifyMutex);
        if (!m_notifyEvent)
            return E_UNEXPECTED;
        *pValue = m_device->Mode();
        // If a change came between the last signal and this request, the event is set at once,
        // otherwise the client would miss it. E_PENDING is the normal answer here: the current
        // mode is in pValue and the next change will come through the event.
        if (m_changeUnseen) {
            m_changeUnseen = false;
            SetEvent(m_notifyEvent);
        } else {
            m_notifyArmed = true;
        }
        return E_PENDING;
    }
    default:
        return E_NOTIMPL;
    }
}

HRESULT CDvCaptureFilter::GetTransportBasicParameters(long Param, long* pValue, LPSTR* ppszData)
{
    CheckPointer(pValue, E_POINTER);
    if (ppszData)
        *ppszData = nullptr;
    if (!m_device)
        return VFW_E_NOT_FOUND;
    if (Param != ED_TRANSBASIC_INPUT_SIGNAL)
        return E_NOTIMPL;
    *pValue = m_device->Pal() ? ED_TRANSBASIC_SIGNAL_625_50_SD : ED_TRANSBASIC_SIGNAL_525_60_SD;
    return S_OK;
}

HRESULT CDvCaptureFilter::put_Mode(long Mode)
{
    if (!m_device)
        return VFW_E_NOT_FOUND;
    return m_device->SetMode(Mode);
}

HRESULT CDvCaptureFilter::get_Mode(long* pMode)
{
    CheckPointer(pMode, E_POINTER);
    if (!m_device)
        return VFW_E_NOT_FOUND;
    *pMode = m_device->Mode();
    return m_device->Removed() ? VFW_E_NOT_FOUND : S_OK;
}

HRESULT CDvCaptureFilter::GetTimecode(PTIMECODE_SAMPLE pTimecodeSample)
{
    CheckPointer(pTimecodeSample, E_POINTER);
    if (!m_device || m_device->Removed())
        return VFW_E_NOT_FOUND;
    DWORD bcd = 0xFFFFFFFF;
    bool drop = false;
    // Drops whatever a failed read left behind. A missing timecode is not an error: the call
    // succeeds with all bits set in dwFrames.
    if (!m_device->Timecode(&bcd, &drop))
        bcd = 0xFFFFFFFF;
    *pTimecodeSample = TIMECODE_SAMPLE{};
    // The drop flag matters only for 525-line devices, as PAL is decided first.
    pTimecodeSample->timecode.wFrameRate =
        m_device->Pal() ? ED_FORMAT_SMPTE_25 : drop ? ED_FORMAT_SMPTE_30DROP : ED_FORMAT_SMPTE_30;
    pTimecodeSample->timecode.dwFrames = bcd;
    pTimecodeSample->dwFlags = ED_DEVCAP_TIMECODE_READ;
    return S_OK;
}

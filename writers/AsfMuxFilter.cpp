/*
 * Sets up an ASF writer as a DirectShow filter: it creates the writer and its profile, hands out
 * the pins, stores the encoding options and attaches the sinks that receive the file. Output goes
 * either through an output pin, whose sink lives inside the pin, or through sinks added to the
 * writer directly; each way is refused while the other is in use. Pin and sink changes are made
 * under m_lock. Write errors come back from the writer through a status callback that is part of
 * the filter.
 */
#include "writers/AsfMuxFilter.h"

#include "writers/AsfMuxStreamSink.h"

#include "com/Com.h"
#include "dshow/base/TaskMemory.h"
#include "win32/Kernel.h"
#include "wmf/Wmsdk.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A profile is a few kilobytes of text; a larger file is not one.
constexpr off_t kMaxProfileFile = 16 << 20;

// The text of a profile file: UTF-16 (with or without its byte-order mark) or UTF-8.
std::string ProfileText(const std::vector<BYTE>& bytes)
{
    const size_t n = bytes.size();
    const bool le = n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    const bool be = n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    // Without a mark, a non-zero byte followed by a zero one is taken for little-endian UTF-16: 3C
    // 00 is "<". With the mark FE FF, the bytes 00 3C give the same character. An odd last byte is
    // dropped.
    if (le || be || (n >= 2 && bytes[0] != 0 && bytes[1] == 0)) {
        std::u16string text;
        for (size_t i = (le || be) ? 2 : 0; i + 1 < n; i += 2)
            text.push_back(char16_t(be ? (bytes[i] << 8) | bytes[i + 1] : bytes[i] | (bytes[i + 1] << 8)));
        return KobuUtf16ToUtf8(text);
    }
    const size_t bom = n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    return std::string(bytes.begin() + ptrdiff_t(bom), bytes.end());
}

HRESULT FromErrno(int err) { return HRESULT_FROM_WIN32(KobuWin32ErrorFromErrno(err)); }

} // namespace

// Maps the quality index 0 to 28 to a VBR quality from 1 to 100.
const std::array<DWORD, 29> CAsfMuxFilter::kWmvQualityTable = {1,  4,  8,  11, 15, 18, 22, 25, 29, 33,
                                                               36, 40, 43, 47, 50, 54, 58, 61, 65, 68,
                                                               72, 75, 79, 83, 86, 90, 93, 97, 100};

HRESULT CreateAsfMuxFilter(IBaseFilter** ppFilter)
{
    if (!ppFilter)
        return E_POINTER;
    *ppFilter = nullptr;
    HRESULT hr = S_OK;
    // Nothing holds a reference yet, so the failure paths delete the filter directly. The query
    // for IBaseFilter below takes the caller's reference.
    auto* filter = new (std::nothrow) CAsfMuxFilter(nullptr, &hr);
    if (!filter)
        return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete filter;
        return hr;
    }
    hr = filter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
    if (FAILED(hr))
        delete filter;
    return hr;
}

CAsfMuxFilter::CAsfMuxFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : VAsfMuxFilter("AsfMuxFilter", pUnk, CLSID_AsfMuxFilter, phr)
{
    // The base class has already failed, so its error is kept and no writer is created.
    if (phr && FAILED(*phr))
        return;
    CComPtr<IWMProfileManager> manager;
    HRESULT hr = WMCreateProfileManager(&manager);
    if (SUCCEEDED(hr))
        hr = manager->CreateEmptyProfile(WMT_VER_9_0, &m_profile);
    if (SUCCEEDED(hr))
        hr = WMCreateWriter(nullptr, &m_writer);
    if (SUCCEEDED(hr))
        hr = m_writer.QueryInterface(&m_advanced);
    if (SUCCEEDED(hr))
        hr = m_advanced->SetSyncTolerance(0);
    // The three pointers are given up together, so a non-null m_profile also tells that the writer
    // exists. LoadProfileFile relies on this.
    if (FAILED(hr)) {
        m_advanced.Release();
        m_writer.Release();
        m_profile.Release();
        if (phr)
            *phr = hr;
    }
}

CAsfMuxFilter::~CAsfMuxFilter()
{
    if (m_outputPin) {
        // The sink is part of the pin, so the writer has to let go of it before the pin is
        // deleted.
        if (m_advanced)
            m_advanced->RemoveSink(m_outputPin->Sink());
        delete m_outputPin;
    }
    for (CAsfMuxInputPin*& pin : m_pins) {
        delete pin;
        pin = nullptr;
    }
    // The callback is a member of this object, so the registration must end before the object
    // does.
    if (m_statusRegistration)
        m_statusRegistration->Unadvise(&m_statusCallback, nullptr);
}

HRESULT CAsfMuxFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IAsfMuxFilter)
        return GetInterface(static_cast<IAsfMuxFilter*>(this), ppv);
    if (riid == IID_IAMFilterMiscFlags)
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    // Only the second form: a file writer is looked for by the plain one.
    if (riid == IID_IFileSinkFilter2)
        return GetInterface(static_cast<IFileSinkFilter2*>(this), ppv);
    return VAsfMuxFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Counting the pins may also add one: when every input is connected and there is room, a new free
// input is made, so an application can always connect one more stream. Inputs are numbered from 1
// and m_pinCount is one past the last. With m_pinCount 3 and inputs 1 and 2 connected, input 3 is
// made, m_pinCount becomes 4 and the result is 3, or 4 with an output pin. If the new pin cannot
// be made, the old count is returned.
int CAsfMuxFilter::GetPinCount()
{
    CAutoLock lock(&m_lock);
    if (m_pinCount < m_pins.size()) {
        bool free = false;
        for (WORD i = 1; i < m_pinCount && !free; ++i)
            free = !m_pins[i]->IsConnected();
        if (!free) {
            HRESULT hr = S_OK;
            auto* pin = new (std::nothrow) CAsfMuxInputPin(this, m_pinCount, &hr);
            if (pin && SUCCEEDED(hr)) {
                m_pins[m_pinCount++] = pin;
                // Tells pin enumerators that their list is out of date.
                IncrementPinVersion();
            } else {
                delete pin;
            }
        }
    }
    return m_pinCount - 1 + (m_outputPin ? 1 : 0);
}

// An output pin takes position 0, and each input then stands at its own index. Without one the
// inputs move down by one: with m_pinCount 4, positions 0 to 2 give m_pins[1] to m_pins[3]. Unlike
// GetPinCount, this makes no pin.
CBasePin* CAsfMuxFilter::GetPin(int n)
{
    CAutoLock lock(&m_lock);
    if (m_outputPin) {
        if (n == 0)
            return m_outputPin;
        return n >= 1 && n < m_pinCount ? m_pins[size_t(n)] : nullptr;
    }
    return n >= 0 && n <= m_pinCount - 2 ? m_pins[size_t(n) + 1] : nullptr;
}

CAsfMuxInputPin* CAsfMuxFilter::InputPin(WORD index)
{
    CAutoLock lock(&m_lock);
    return index >= 1 && index < m_pinCount ? m_pins[index] : nullptr;
}

HRESULT CAsfMuxFilter::InputQueryInternalConnections(WORD, IPin**, ULONG*)
{
    CAutoLock lock(&m_lock);
    return E_NOTIMPL;
}

ULONG CAsfMuxFilter::GetMiscFlags()
{
    CAutoLock lock(&m_lock);
    // Without an output pin the stream ends in this filter, so the graph has to treat it as a
    // renderer.
    return m_outputPin ? 0 : AM_FILTER_MISC_FLAGS_IS_RENDERER;
}

HRESULT CAsfMuxFilter::SetAudioMediaType(const AM_MEDIA_TYPE* pmt)
{
    if (!pmt)
        return E_POINTER;
    m_audioMediaType = *pmt;
    // The format tag is made to agree with the subtype, whose Data1 carries the tag for wave
    // formats: PCM gives 1. The size check comes first because a shorter block has no complete
    // WAVEFORMATEX.
    if (m_audioMediaType.formattype == FORMAT_WaveFormatEx && m_audioMediaType.cbFormat >= sizeof(WAVEFORMATEX))
        reinterpret_cast<WAVEFORMATEX*>(m_audioMediaType.pbFormat)->wFormatTag = WORD(m_audioMediaType.subtype.Data1);
    return S_OK;
}

HRESULT CAsfMuxFilter::SetPixelAspectRatio(BYTE x, BYTE y)
{
    // Packs x into the low byte and y into the high one: 16 and 11 give 11 * 256 + 16 = 2832.
    m_pixelAspect = WORD(y * 256 + x);
    return S_OK;
}

HRESULT CAsfMuxFilter::SetQualityIndex(DWORD index)
{
    // An index past the end takes the last entry: 10 gives 36, while 28 and 40 both give 100.
    m_vbrQuality = kWmvQualityTable[std::min<DWORD>(index, kWmvQualityTable.size() - 1)];
    return S_OK;
}

HRESULT CAsfMuxFilter::SetInterlaced(BYTE interlaced, BYTE topFieldFirst)
{
    m_interlaced = interlaced != 0;
    m_topFieldFirst = topFieldFirst != 0;
    return S_OK;
}

HRESULT CAsfMuxFilter::SetDeinterlace(BYTE deinterlace)
{
    m_deinterlace = deinterlace != 0;
    return S_OK;
}

HRESULT CAsfMuxFilter::SetOutputSize(LONG width, LONG height, BYTE keepAspect)
{
    m_outputWidth = width;
    m_outputHeight = height;
    m_keepAspect = keepAspect != 0;
    return S_OK;
}

HRESULT CAsfMuxFilter::SetVideoNeverWaits(BYTE neverWaits)
{
    m_videoNeverWaits = neverWaits != 0;
    return S_OK;
}

HRESULT CAsfMuxFilter::SetEndAllOnFirstEnd(BOOL endAll)
{
    CAutoLock lock(&m_lock);
    m_endAllOnFirstEnd = endAll != FALSE;
    return S_OK;
}

HRESULT CAsfMuxFilter::SetInterleaveWait(BOOL wait)
{
    CAutoLock lock(&m_lock);
    m_interleaveWait = wait != FALSE;
    return S_OK;
}

HRESULT CAsfMuxFilter::RestartInputs()
{
    CAutoLock lock(&m_lock);
    // Clears the end marks of the inputs and of the filter together, so that the end of the next
    // run is counted afresh.
    for (WORD i = 1; i < m_pinCount; ++i)
        m_pins[i]->m_ended = false;
    m_endDelivered = false;
    return S_OK;
}

HRESULT CAsfMuxFilter::GetLastSampleTime(LONGLONG* time)
{
    if (!time)
        return E_POINTER;
    *time = m_lastSampleTime;
    return S_OK;
}

// Adds or removes the output pin. Asking for the state the filter is already in succeeds and
// changes nothing.
HRESULT CAsfMuxFilter::SetOutputPin(BOOL enable, LPCSTR fileName)
{
    CAutoLock lock(&m_lock);
    if (enable) {
        if (m_outputPin)
            return S_OK;
        DWORD sinks = 0;
        HRESULT hr = m_advanced->GetSinkCount(&sinks);
        if (FAILED(hr))
            return hr;
        // The pin's sink must be the writer's only one. AddWriterSink keeps the other half of this
        // rule by refusing sinks while the pin exists.
        if (sinks > 0)
            return VFW_E_WRONG_STATE;
        hr = S_OK;
        auto* pin = new (std::nothrow) CAsfMuxOutputPin(this, &m_lock, fileName, &hr);
        if (!pin)
            return E_OUTOFMEMORY;
        // The pin is stored in m_outputPin only after the writer has taken its sink, so a failure
        // leaves the filter as it was.
        if (SUCCEEDED(hr))
            hr = m_advanced->AddSink(pin->Sink());
        if (FAILED(hr)) {
            delete pin;
            return hr;
        }
        m_outputPin = pin;
        IncrementPinVersion();
        return S_OK;
    }
    if (!m_outputPin)
        return S_OK;
    if (m_outputPin->IsConnected())
        return VFW_E_WRONG_STATE;
    // The writer drops the sink first; if it refuses, the pin stays, because its sink is still in
    // use.
    HRESULT hr = m_advanced->RemoveSink(m_outputPin->Sink());
    if (FAILED(hr))
        return hr;
    delete m_outputPin;
    m_outputPin = nullptr;
    IncrementPinVersion();
    return S_OK;
}

HRESULT CAsfMuxFilter::AddWriterSink(IUnknown* sink)
{
    if (!sink)
        return E_POINTER;
    CComPtr<IWMWriterSink> writerSink;
    HRESULT hr = sink->QueryInterface(IID_PPV_ARGS(&writerSink));
    if (FAILED(hr))
        return hr;
    CAutoLock lock(&m_lock);
    if (m_outputPin)
        return VFW_E_WRONG_STATE;
    return m_advanced->AddSink(writerSink);
}

HRESULT CAsfMuxFilter::CreateFileSink(LPCSTR fileName, BOOL autoIndexing, IWMWriterFileSink3** sink)
{
    CComPtr<IWMWriterFileSink> created;
    CComPtr<IWMWriterFileSink3> fileSink;
    HRESULT hr = WMCreateWriterFileSink(&created);
    if (SUCCEEDED(hr))
        hr = created.QueryInterface(&fileSink);
    if (SUCCEEDED(hr))
        hr = fileSink->Open(fileName);
    if (SUCCEEDED(hr))
        hr = fileSink->SetAutoIndexing(autoIndexing);
    if (SUCCEEDED(hr))
        hr = AddWriterSink(fileSink);
    // Detach passes this function's reference to the caller. If no sink was asked for, it is
    // released on return. On failure *sink is not written.
    if (SUCCEEDED(hr) && sink)
        *sink = fileSink.Detach();
    return hr;
}

HRESULT CAsfMuxFilter::CreateNetworkSink(WORD port, WORD* actualPort, IWMWriterNetworkSink** sink)
{
    CComPtr<IWMWriterNetworkSink> networkSink;
    // Open takes the wanted port in this variable and leaves the port it really opened there,
    // which is what actualPort reports.
    DWORD opened = port;
    HRESULT hr = WMCreateWriterNetworkSink(&networkSink);
    if (SUCCEEDED(hr))
        hr = networkSink->Open(&opened);
    if (SUCCEEDED(hr))
        hr = AddWriterSink(networkSink);
    if (FAILED(hr)) {
        // Closes the sink on any failure, also when it opened but the writer refused it, so that
        // the port does not stay taken.
        if (networkSink)
            networkSink->Close();
        return hr;
    }
    if (actualPort)
        *actualPort = WORD(opened);
    if (sink)
        *sink = networkSink.Detach();
    return S_OK;
}

HRESULT CAsfMuxFilter::CreateStreamSink(IStream* stream, IWMWriterSink** sink)
{
    CAsfMuxStreamSink* created = nullptr;
    HRESULT hr = CAsfMuxStreamSink::Create(stream, &created);
    if (FAILED(hr))
        return hr;
    CComPtr<IWMWriterSink> streamSink;
    // Attach takes over the reference the new sink was created with and adds none, so the sink is
    // released on every path that does not detach it.
    streamSink.Attach(created);
    hr = AddWriterSink(streamSink);
    if (SUCCEEDED(hr) && sink)
        *sink = streamSink.Detach();
    return hr;
}

// Reads and parses the file before taking the lock, and replaces the current profile only once the
// writer has accepted the new one. A failure at any step leaves the old profile in place.
HRESULT CAsfMuxFilter::LoadProfileFile(LPCSTR path)
{
    if (!m_profile || !path)
        return E_POINTER;
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; the check for a
    // regular file then turns it away.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return FromErrno(errno);
    struct stat st;
    HRESULT hr = fstat(fd, &st) != 0 ? FromErrno(errno) : S_OK;
    if (SUCCEEDED(hr) && !S_ISREG(st.st_mode))
        hr = NS_E_INVALID_NAME;
    // Checked before the buffer is sized, so the file's size cannot ask for more than 16 MiB.
    if (SUCCEEDED(hr) && st.st_size > kMaxProfileFile)
        hr = NS_E_INVALIDPROFILE;
    std::vector<BYTE> bytes;
    if (SUCCEEDED(hr)) {
        try {
            bytes.resize(size_t(st.st_size));
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    }
    size_t done = 0;
    // A read may return less than asked, so it goes on until the buffer is full. If the file
    // shrank meanwhile, read returns 0 and the buffer is cut to what came, which also ends the
    // loop.
    while (SUCCEEDED(hr) && done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            hr = FromErrno(errno);
        else if (n == 0)
            bytes.resize(done);
        else
            done += size_t(n);
    }
    close(fd);
    if (FAILED(hr))
        return hr;
    CComPtr<IWMProfileManager> manager;
    CComPtr<IWMProfile> profile;
    hr = WMCreateProfileManager(&manager);
    if (SUCCEEDED(hr))
        hr = manager->LoadProfileByData(ProfileText(bytes).c_str(), &profile);
    if (FAILED(hr))
        return hr;
    CAutoLock lock(&m_lock);
    hr = m_writer->SetProfile(profile);
    if (FAILED(hr))
        return hr;
    m_profile = profile;
    m_profileFromFile = true;
    return S_OK;
}

// Naming a file creates the output pin with that name, so it fails with VFW_E_WRONG_STATE when the
// writer already has other sinks. A media type is optional, but one that is given must be an ASF
// stream without a format block.
HRESULT CAsfMuxFilter::SetFileName(LPCSTR pszFileName, const AM_MEDIA_TYPE* pmt)
{
    if (!pszFileName)
        return E_INVALIDARG;
    if (pmt) {
        if (pmt->majortype != MEDIATYPE_Stream || pmt->subtype != MEDIASUBTYPE_Asf ||
            (pmt->formattype != FORMAT_None && pmt->formattype != GUID_NULL))
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (pmt->cbFormat || pmt->pbFormat)
            return VFW_E_INVALID_MEDIA_TYPE;
    }
    const std::string name = pszFileName;
    HRESULT hr = SetOutputPin(TRUE, name.c_str());
    // The name is remembered only when the pin is there, so GetCurFile does not report a refused
    // one.
    if (SUCCEEDED(hr)) {
        CAutoLock lock(&m_lock);
        m_fileName = name;
    }
    return hr;
}

HRESULT CAsfMuxFilter::GetCurFile(LPSTR* ppszFileName, AM_MEDIA_TYPE* pmt)
{
    // The type is the same for every file, so it is filled in even when the call then fails for
    // want of a name.
    if (pmt) {
        std::memset(pmt, 0, sizeof(*pmt));
        pmt->majortype = MEDIATYPE_Stream;
        pmt->subtype = MEDIASUBTYPE_Asf;
        pmt->formattype = FORMAT_None;
    }
    if (!ppszFileName)
        return E_POINTER;
    *ppszFileName = nullptr;
    CAutoLock lock(&m_lock);
    if (m_fileName.empty())
        return E_FAIL;
    // The string is a copy in task memory, which the caller frees with CoTaskMemFree.
    return AMGetTaskMemString(m_fileName.c_str(), ppszFileName);
}

// Overwriting is the one mode supported; a request to append is refused.
HRESULT CAsfMuxFilter::SetMode(DWORD dwFlags) { return dwFlags == AM_FILE_OVERWRITE ? S_OK : E_INVALIDARG; }

HRESULT CAsfMuxFilter::GetMode(DWORD* pdwFlags)
{
    if (!pdwFlags)
        return E_POINTER;
    *pdwFlags = AM_FILE_OVERWRITE;
    return S_OK;
}

HRESULT CAsfMuxFilter::StatusCallback::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IWMStatusCallback) {
        *ppv = static_cast<IWMStatusCallback*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// Passes errors from the writer on to the filter and ignores every other status. The result is
// S_OK in both cases, as the failure is reported through the filter.
HRESULT CAsfMuxFilter::StatusCallback::OnStatus(WMT_STATUS Status, HRESULT hr, WMT_ATTR_DATATYPE, BYTE*, void*)
{
    // A write failure comes with its own error (a full disk is 0x80070070 already).
    if (Status == WMT_ERROR)
        m_filter->ReportFailure(hr);
    return S_OK;
}

/*
 * Holds the writer's setup: the profile it encodes to, the input types, the sinks, the per-input
 * settings and the header attributes. SetProfile checks the streams and makes one input for each,
 * in the same order; the input calls then find their stream through Input::stream. The lists are
 * guarded by m_mutex, and calls that would change the profile, inputs, sinks or attributes are
 * refused with NS_E_INVALID_REQUEST while m_writing is set. So SetProfile comes first, then the
 * calls that depend on its streams, and writing last.
 */
#include "wmf/Writer.h"

#include "wmf/CodecList.h"
#include "wmf/InputMediaProps.h"
#include "wmf/NsBuffer.h"
#include "wmf/Profile.h"
#include "wmf/StringOut.h"
#include "wmf/Wmsdk.h"

#include "dshow/base/VideoFormats.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// The uncompressed pictures a video input takes.
const GUID* const kInputSubtypes[] = {&MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_YUY2,
                                      &MEDIASUBTYPE_UYVY};

// The result points into mt's own format block, so it is good only as long as mt keeps that block.
// The size is checked before the cast because callers read the header's fields.
const VIDEOINFOHEADER* VideoInfo(const AM_MEDIA_TYPE& mt)
{
    if (mt.formattype != FORMAT_VideoInfo || !mt.pbFormat || mt.cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
}

const WAVEFORMATEX* WaveFormat(const AM_MEDIA_TYPE& mt)
{
    if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX))
        return nullptr;
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    // cbSize is read only once the fixed part is known to be there; the block must then also hold
    // the extra bytes it announces, so a cbSize of 10 needs 10 bytes more than the structure.
    return mt.cbFormat >= sizeof(WAVEFORMATEX) + wfx->cbSize ? wfx : nullptr;
}

// Other code relies on these checks: PictureType uses the video header without a null test, and
// the header attributes keep stream number 0 for the file.
HRESULT CheckStream(const KobuStreamSettings& s)
{
    if (s.number == 0 || s.number > 127)
        return NS_E_INVALID_STREAM;
    if (s.IsVideo()) {
        if (!KobuCanEncodeVideo(s.mediaType.subtype))
            return NS_E_VIDEO_CODEC_NOT_INSTALLED;
        const VIDEOINFOHEADER* vih = VideoInfo(s.mediaType);
        if (!vih || vih->bmiHeader.biWidth <= 0 || vih->bmiHeader.biHeight == 0)
            return NS_E_INVALID_STREAM;
        return S_OK;
    }
    if (s.IsAudio())
        return WaveFormat(s.mediaType) ? S_OK : NS_E_INVALID_STREAM;
    return NS_E_INVALID_STREAM;
}

// An uncompressed picture of the stream's size.
CMediaType PictureType(const KobuStreamSettings& s, const GUID& subtype)
{
    // Needs a stream that CheckStream has passed, as vih is not tested. The height loses its sign:
    // a stream of 320 by -240 gives an input type of 320 by 240.
    const VIDEOINFOHEADER* vih = VideoInfo(s.mediaType);
    CMediaType mt;
    KobuFillVideoType(&mt, subtype, vih->bmiHeader.biWidth, std::labs(vih->bmiHeader.biHeight), vih->AvgTimePerFrame);
    return mt;
}

bool IsPictureType(const CMediaType& mt)
{
    KobuPictureLayout layout;
    // A picture layout is not enough: the subtype must also be in kInputSubtypes, the list that
    // GetInputFormat offers, so that the two calls agree.
    if (mt.majortype != MEDIATYPE_Video || !KobuGetPictureLayout(mt, &layout) || layout.pixelFormat < 0)
        return false;
    return std::any_of(std::begin(kInputSubtypes), std::end(kInputSubtypes),
                       [&](const GUID* g) { return *g == mt.subtype; });
}

} // namespace

HRESULT WMCreateWriter(IUnknown*, IWMWriter** ppWriter)
{
    if (!ppWriter)
        return E_POINTER;
    *ppWriter = new (std::nothrow) KobuWriter();
    return *ppWriter ? S_OK : E_OUTOFMEMORY;
}

KobuWriter::~KobuWriter() = default;

HRESULT KobuWriter::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // IUnknown goes by way of IWMWriter each time, since COM tells objects apart by that pointer.
    // Each cast picks the base with the right method table, and the newest interface serves for
    // its predecessors, whose methods come first in it.
    if (riid == IID_IUnknown || riid == IID_IWMWriter)
        *ppv = static_cast<IWMWriter*>(this);
    else if (riid == IID_IWMWriterAdvanced || riid == IID_IWMWriterAdvanced2 || riid == IID_IWMWriterAdvanced3)
        *ppv = static_cast<IWMWriterAdvanced3*>(this);
    else if (riid == IID_IWMHeaderInfo || riid == IID_IWMHeaderInfo3)
        *ppv = static_cast<IWMHeaderInfo3*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// Input numbers are positions in m_inputs, which SetProfile fills in the order of m_streams. Takes
// no lock: the caller must hold m_mutex while it uses the pointer.
KobuWriter::Input* KobuWriter::FindInput(DWORD number)
{
    return number < m_inputs.size() ? m_inputs[number].get() : nullptr;
}

int KobuWriter::StreamIndex(WORD number) const
{
    for (size_t i = 0; i < m_streams.size(); ++i)
        if (m_streams[i].number == number)
            return int(i);
    return -1;
}

HRESULT KobuWriter::SetProfile(IWMProfile* pProfile)
{
    if (!pProfile)
        return E_POINTER;
    // Streams are read and checked in a local list before the lock is taken, so a refused profile
    // leaves the present one and its inputs as they were.
    std::vector<KobuStreamSettings> streams;
    if (!KobuProfile::StreamsOf(pProfile, &streams))
        return E_INVALIDARG;
    for (const KobuStreamSettings& s : streams) {
        HRESULT hr = CheckStream(s);
        if (FAILED(hr))
            return hr;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_writing)
        return NS_E_INVALID_REQUEST;
    m_streams = std::move(streams);
    // The old inputs go with their types and settings, so SetInputProps and SetInputSetting must
    // be called again after a new profile.
    m_inputs.clear();
    for (size_t i = 0; i < m_streams.size(); ++i) {
        auto input = std::make_unique<Input>();
        input->stream = i;
        // Video inputs start as RGB24 of the stream's size, the first format that GetInputFormat
        // gives; audio inputs start as the stream's own type.
        input->props = m_streams[i].IsVideo() ? PictureType(m_streams[i], MEDIASUBTYPE_RGB24) : m_streams[i].mediaType;
        m_inputs.push_back(std::move(input));
    }
    return S_OK;
}

HRESULT KobuWriter::GetInputCount(DWORD* pcInputs)
{
    if (!pcInputs)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *pcInputs = DWORD(m_inputs.size());
    return S_OK;
}

HRESULT KobuWriter::GetInputProps(DWORD dwInputNum, IWMInputMediaProps** ppInput)
{
    if (!ppInput)
        return E_POINTER;
    *ppInput = nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    Input* input = FindInput(dwInputNum);
    if (!input)
        return E_INVALIDARG;
    if (input->compressed)
        return NS_E_INVALID_REQUEST;
    *ppInput = KobuInputMediaProps::Create(m_streams[input->stream].connection, input->props);
    return *ppInput ? S_OK : E_OUTOFMEMORY;
}

HRESULT KobuWriter::SetInputProps(DWORD dwInputNum, IWMInputMediaProps* pInput)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Input* input = FindInput(dwInputNum);
    if (!input)
        return E_INVALIDARG;
    if (m_writing)
        return NS_E_INVALID_REQUEST;
    if (!pInput) {
        // props keeps its last type, but GetInputProps refuses to give it until a type is set
        // again.
        input->compressed = true;
        return S_OK;
    }
    const CMediaType* mt = KobuInputMediaProps::MediaTypeOf(pInput);
    if (!mt)
        return E_INVALIDARG;
    const KobuStreamSettings& s = m_streams[input->stream];
    // Video is encoded from pictures; audio, with no encoder, must come as the stream stores it.
    if (s.IsVideo() ? !IsPictureType(*mt) : *mt != CMediaType(s.mediaType))
        return NS_E_INVALID_INPUT_FORMAT;
    input->props = *mt;
    input->compressed = false;
    return S_OK;
}

HRESULT KobuWriter::GetInputFormatCount(DWORD dwInputNumber, DWORD* pcFormats)
{
    if (!pcFormats)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    Input* input = FindInput(dwInputNumber);
    if (!input)
        return E_INVALIDARG;
    *pcFormats = m_streams[input->stream].IsVideo() ? DWORD(std::size(kInputSubtypes)) : 1;
    return S_OK;
}

HRESULT KobuWriter::GetInputFormat(DWORD dwInputNumber, DWORD dwFormatNumber, IWMInputMediaProps** pProps)
{
    if (!pProps)
        return E_POINTER;
    *pProps = nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    Input* input = FindInput(dwInputNumber);
    if (!input)
        return E_INVALIDARG;
    const KobuStreamSettings& s = m_streams[input->stream];
    if (s.IsVideo()) {
        if (dwFormatNumber >= std::size(kInputSubtypes))
            return E_INVALIDARG;
        *pProps = KobuInputMediaProps::Create(s.connection, PictureType(s, *kInputSubtypes[dwFormatNumber]));
    } else {
        if (dwFormatNumber != 0)
            return E_INVALIDARG;
        *pProps = KobuInputMediaProps::Create(s.connection, s.mediaType);
    }
    return *pProps ? S_OK : E_OUTOFMEMORY;
}

HRESULT KobuWriter::AllocateSample(DWORD dwSampleSize, INSSBuffer** ppSample)
{
    if (!ppSample)
        return E_POINTER;
    *ppSample = KobuNsBuffer::Create(dwSampleSize, m_samples);
    return *ppSample ? S_OK : E_OUTOFMEMORY;
}

HRESULT KobuWriter::Flush() { return S_OK; }

HRESULT KobuWriter::GetSinkCount(DWORD* pcSinks)
{
    if (!pcSinks)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *pcSinks = DWORD(m_sinks.size());
    return S_OK;
}

HRESULT KobuWriter::GetSink(DWORD dwSinkNum, IWMWriterSink** ppSink)
{
    if (!ppSink)
        return E_POINTER;
    *ppSink = nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (dwSinkNum >= m_sinks.size())
        return E_INVALIDARG;
    return m_sinks[dwSinkNum].CopyTo(ppSink);
}

HRESULT KobuWriter::AddSink(IWMWriterSink* pSink)
{
    if (!pSink)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_writing)
        return NS_E_INVALID_REQUEST;
    // Compared as objects, since one sink may be reached by different interface pointers; adding
    // it a second time is refused.
    for (const auto& s : m_sinks)
        if (s.IsEqualObject(pSink))
            return E_INVALIDARG;
    m_sinks.emplace_back(pSink);
    return S_OK;
}

HRESULT KobuWriter::RemoveSink(IWMWriterSink* pSink)
{
    if (!pSink)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_writing)
        return NS_E_INVALID_REQUEST;
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it)
        if (it->IsEqualObject(pSink)) {
            // Erasing invalidates the loop's iterator, so the return must follow at once. Later
            // sinks move down by one number.
            m_sinks.erase(it);
            return S_OK;
        }
    return E_INVALIDARG;
}

HRESULT KobuWriter::SetLiveSource(BOOL fIsLiveSource)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_liveSource = fIsLiveSource;
    return S_OK;
}

HRESULT KobuWriter::IsRealTime(BOOL* pfRealTime)
{
    if (!pfRealTime)
        return E_POINTER;
    *pfRealTime = FALSE;
    return S_OK;
}

HRESULT KobuWriter::GetWriterTime(QWORD* pcnsCurrentTime)
{
    if (!pcnsCurrentTime)
        return E_POINTER;
    *pcnsCurrentTime = m_writerTime;
    return S_OK;
}

HRESULT KobuWriter::SetSyncTolerance(DWORD msWindow)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_syncTolerance = msWindow;
    return S_OK;
}

HRESULT KobuWriter::GetSyncTolerance(DWORD* pmsWindow)
{
    if (!pmsWindow)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *pmsWindow = m_syncTolerance;
    return S_OK;
}

HRESULT KobuWriter::SetNonBlocking() { return S_OK; }

HRESULT KobuWriter::GetInputSetting(DWORD dwInputNum, LPCSTR pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                    WORD* pcbLength)
{
    if (!pszName || !pType || !pcbLength)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    Input* input = FindInput(dwInputNum);
    if (!input)
        return E_INVALIDARG;
    const KobuTypedValue* v = KobuFindValue(input->settings, pszName);
    if (!v)
        return NS_E_INVALID_REQUEST;
    *pType = v->type;
    // The type is already set by now, so a caller that asks for the size alone, with a null
    // pValue, learns the type too.
    return KobuBytesOut(v->bytes, pValue, pcbLength);
}

HRESULT KobuWriter::SetInputSetting(DWORD dwInputNum, LPCSTR pszName, WMT_ATTR_DATATYPE Type, const BYTE* pValue,
                                    WORD cbLength)
{
    KobuTypedValue v;
    HRESULT hr = KobuMakeTypedValue(pszName, Type, pValue, cbLength, &v);
    if (FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> lock(m_mutex);
    Input* input = FindInput(dwInputNum);
    if (!input)
        return E_INVALIDARG;
    if (m_writing)
        return NS_E_INVALID_REQUEST;
    // The settings of video inputs that this writer acts on.
    const std::optional<DWORD> number = v.Number();
    // The order of the tests matters: a WMT_TYPE_DWORD has the 4 bytes that KobuMakeTypedValue
    // checked, so number surely holds a value once the type test has passed. Modes 0 to 2 are
    // taken and 3 is refused.
    const bool known = (v.name == g_wszDeinterlaceMode && Type == WMT_TYPE_DWORD && *number <= 2) ||
                       (v.name == g_wszInterlacedCoding && Type == WMT_TYPE_BOOL);
    if (!known || !m_streams[input->stream].IsVideo())
        return E_INVALIDARG;
    KobuSetValue(input->settings, std::move(v));
    return S_OK;
}

HRESULT KobuWriter::GetAttributeByName(WORD* pwStreamNum, LPCSTR pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                       WORD* pcbLength)
{
    if (!pwStreamNum || !pszName || !pType || !pcbLength)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stream and name must both match exactly; *pwStreamNum is only read, and 0 does not search
    // the streams.
    for (const Attribute& a : m_attributes)
        if (a.stream == *pwStreamNum && a.value.name == pszName) {
            *pType = a.value.type;
            return KobuBytesOut(a.value.bytes, pValue, pcbLength);
        }
    return NS_E_INVALID_REQUEST;
}

HRESULT KobuWriter::GetAttributeCountEx(WORD wStreamNum, WORD* pcAttributes)
{
    if (!pcAttributes)
        return E_POINTER;
    // A number that no stream has gives a count of 0 or of what is stored under it, not an error.
    std::lock_guard<std::mutex> lock(m_mutex);
    *pcAttributes = WORD(std::count_if(m_attributes.begin(), m_attributes.end(),
                                       [&](const Attribute& a) { return a.stream == wStreamNum; }));
    return S_OK;
}

HRESULT KobuWriter::AddAttribute(WORD wStreamNum, LPCSTR pszName, WORD* pwIndex, WMT_ATTR_DATATYPE Type,
                                 WORD wLangIndex, const BYTE* pValue, DWORD dwLength)
{
    Attribute attribute{wStreamNum, wLangIndex, {}};
    HRESULT hr = KobuMakeTypedValue(pszName, Type, pValue, dwLength, &attribute.value);
    if (FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_writing)
        return NS_E_INVALID_REQUEST;
    // Stream 0 is the file itself and needs no profile; other numbers must be in the profile, so
    // SetProfile has to come first.
    if (wStreamNum != 0 && StreamIndex(wStreamNum) < 0)
        return NS_E_INVALID_STREAM;
    // index counts this stream's attributes alone: if the list holds entries for streams 1, 0 and
    // 1, the third has index 1 and a new one for stream 1 gets 2. An entry of the same name is
    // replaced in place and keeps its index.
    WORD index = 0;
    for (Attribute& a : m_attributes) {
        if (a.stream != wStreamNum)
            continue;
        if (a.value.name == attribute.value.name) {
            a = std::move(attribute);
            if (pwIndex)
                *pwIndex = index;
            return S_OK;
        }
        ++index;
    }
    m_attributes.push_back(std::move(attribute));
    if (pwIndex)
        *pwIndex = index;
    return S_OK;
}

// Takes no lock, so the caller must make sure that no AddAttribute runs meanwhile.
std::optional<DWORD> KobuWriter::AttributeNumber(WORD stream, const char* name) const
{
    // The first match decides: an attribute of that name whose type Number does not read gives
    // nullopt, just as a missing one does.
    for (const Attribute& a : m_attributes)
        if (a.stream == stream && a.value.name == name)
            return a.value.Number();
    return std::nullopt;
}

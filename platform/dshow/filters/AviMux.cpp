/*
 * Turns samples arriving on several input pins into one AVI file, sent downstream as writes at
 * byte positions. The first sample, or the end of the streams if none came, fixes the stream list
 * from the connected pins and writes a provisional header. Each later sample passes from the input
 * pin through WriteChunk to AppendChunk, directly or after being held for interleaving, and lands
 * at m_pos, the running end of the file. CloseRiff adds the indexes and goes back to fill in the
 * sizes, and Finish then writes the header again in place with the final counts. m_writeLock
 * guards this state, and the first write error is kept in m_hrWrite so that later writes return it
 * at once.
 */
#include "dshow/filters/AviMux.h"

#include "com/OleAuto.h"
#include "dshow/base/VideoFormats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>

namespace {

// The first character goes into the lowest byte, so writing the value in little-endian order puts
// the four characters into the file in reading order.
constexpr DWORD Fcc(char a, char b, char c, char d)
{
    return DWORD(BYTE(a)) | (DWORD(BYTE(b)) << 8) | (DWORD(BYTE(c)) << 16) | (DWORD(BYTE(d)) << 24);
}
constexpr DWORD kRiff = Fcc('R', 'I', 'F', 'F');
constexpr DWORD kList = Fcc('L', 'I', 'S', 'T');
constexpr DWORD kIavs = Fcc('i', 'a', 'v', 's');
constexpr DWORD kVids = Fcc('v', 'i', 'd', 's');
constexpr DWORD kAuds = Fcc('a', 'u', 'd', 's');
constexpr DWORD kAvihFlags = 0x10 | 0x100;  // AVIF_HASINDEX | AVIF_ISINTERLEAVED
constexpr DWORD kKeyFrame = 0x10;            // AVIIF_KEYFRAME
// Every stream's header reserves this many slots of 16 bytes, 4096 bytes in all, whether used or
// not. It also bounds the number of RIFF extents that can be indexed.
constexpr size_t kSuperIndexEntries = 256;
constexpr size_t kDmlhSize = 248;
constexpr LONG kOutputBufferSize = 256 * 1024;
constexpr size_t kAlignment = 2048;

// The main and stream header layouts, written field by field in little-endian order.
static_assert(sizeof(DWORD) == 4 && sizeof(WORD) == 2);

// Appends to a vector owned by the caller. Chunks nest: Begin gives back an offset, not a pointer,
// so it stays valid while the vector grows, and inner chunks have to be ended before the outer
// one.
struct Writer {
    std::vector<BYTE>& out;
    void U32(DWORD v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(BYTE(v >> (8 * i)));
    }
    void U16(WORD v)
    {
        out.push_back(BYTE(v));
        out.push_back(BYTE(v >> 8));
    }
    void U64(ULONGLONG v)
    {
        U32(DWORD(v));
        U32(DWORD(v >> 32));
    }
    void Bytes(const BYTE* p, size_t n) { out.insert(out.end(), p, p + n); }
    void Zeros(size_t n) { out.insert(out.end(), n, BYTE(0)); }
    // Writes the id and a zero size that End fills in later. A list type counts as part of the
    // chunk's contents, so it comes after the size field.
    size_t Begin(DWORD id, DWORD listType = 0)
    {
        const size_t at = out.size();
        U32(id);
        U32(0);
        if (listType)
            U32(listType);
        return at;
    }
    void End(size_t at)
    {
        // The size leaves out the 8-byte chunk header and the pad byte. With 5 bytes of data begun
        // at offset 0, out holds 13 bytes, the size is 5, and one zero brings the total to 14. An
        // enclosing chunk ended later does count that pad.
        const DWORD size = DWORD(out.size() - at - 8);
        std::memcpy(&out[at + 4], &size, 4);
        if (out.size() & 1)
            out.push_back(0);
    }
};

DWORD TwoDigitId(int n, char c, char d)
{
    return Fcc(char('0' + (n / 10) % 10), char('0' + n % 10), c, d);
}

// Gives the rate as the fraction rate/scale. The two windows absorb rounding in the frame time, so
// 333667 becomes exactly 30000/1001. Other times are reduced by their common divisor with one
// second: 200000 gives 1/50. Zero or negative times fall back to 25 frames, which also keeps both
// numbers nonzero.
void FrameRate(REFERENCE_TIME frameTime, DWORD* scale, DWORD* rate)
{
    if (frameTime >= 399000 && frameTime <= 401000) {
        *scale = 1;
        *rate = 25;
    } else if (frameTime >= 333000 && frameTime <= 334000) {
        *scale = 1001;
        *rate = 30000;
    } else if (frameTime > 0) {
        const LONGLONG g = std::gcd(frameTime, LONGLONG(UNITS));
        *scale = DWORD(frameTime / g);
        *rate = DWORD(UNITS / g);
    } else {
        *scale = 1;
        *rate = 25;
    }
}

} // namespace

// Seeking passes upstream; the position is that of the latest sample written.
class CAviMuxPosition : public CPosPassThru {
public:
    CAviMuxPosition(CAviMuxFilter* pMux, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
        : CPosPassThru("AVI Mux position", pUnk, phr, pPin), m_pMux(pMux)
    {
    }
    HRESULT GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime) override
    {
        // The streaming threads update the time under this lock while an application may be asking
        // for it.
        CAutoLock lock(&m_pMux->m_writeLock);
        if (!m_pMux->m_haveTime)
            return E_FAIL;
        if (pStartTime)
            *pStartTime = m_pMux->m_lastTime;
        if (pEndTime)
            *pEndTime = m_pMux->m_lastTime;
        return S_OK;
    }

private:
    CAviMuxFilter* m_pMux;
};

// Length in the stream's own unit. Sound with a block size counts blocks, so 176400 bytes in
// blocks of 4 give 44100; everything else counts chunks.
DWORD CAviMuxFilter::Stream::Length() const
{
    if (type == kAuds && sampleSize)
        return DWORD(bytes / sampleSize);
    return DWORD(chunks);
}

// Framed sound gets its true average: 100 chunks of 1024 samples at 48000 with 32000 bytes in
// total give 15000. For other sound, rate already is the byte rate set by SetStreamFormat.
// Pictures are taken at their largest chunk times the frame rate, which is an upper estimate.
ULONGLONG CAviMuxFilter::Stream::BytesPerSecond() const
{
    if (framed)
        return chunks && scale ? bytes * rate / (chunks * scale) : 0;
    if (type == kAuds)
        return rate;
    return scale ? ULONGLONG(maxChunk) * rate / scale : 0;
}

// ---------------------------------------------------------------------------------------------
// CAviMuxFilter

CAviMuxFilter::CAviMuxFilter(LPUNKNOWN pUnk, HRESULT* phr) : CBaseFilter("AVI Mux", pUnk, &m_lock, CLSID_AviDest, phr)
{
    m_pOutput = new (std::nothrow) CAviMuxOutputPin(this, phr);
    auto* pInput = new (std::nothrow) CAviMuxInputPin(this, phr, "Input 01", 0);
    if (pInput)
        m_inputs.push_back(pInput);
    if ((!m_pOutput || !pInput) && phr)
        *phr = E_OUTOFMEMORY;
}

CAviMuxFilter::~CAviMuxFilter()
{
    for (CAviMuxInputPin* p : m_inputs)
        delete p;
    delete m_pOutput;
    if (m_pStream)
        m_pStream->Release();
}

CUnknown* CAviMuxFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CAviMuxFilter>(phr, pUnk, phr);
}

HRESULT CAviMuxFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IPersistMediaPropertyBag)
        return GetInterface(static_cast<IPersistMediaPropertyBag*>(this), ppv);
    if (riid == IID_IConfigInterleaving)
        return GetInterface(static_cast<IConfigInterleaving*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CAviMuxFilter::GetPinCount()
{
    CAutoLock lock(&m_lock);
    return 1 + static_cast<int>(m_inputs.size());
}

CBasePin* CAviMuxFilter::GetPin(int n)
{
    CAutoLock lock(&m_lock);
    // Pin 0 is the output, so input i of m_inputs is pin i + 1.
    if (n == 0)
        return m_pOutput;
    if (n > 0 && n <= static_cast<int>(m_inputs.size()))
        return m_inputs[static_cast<size_t>(n - 1)];
    return nullptr;
}

void CAviMuxFilter::UpdateInputPins()
{
    CAutoLock lock(&m_lock);
    // A new pin is added only once the last one is taken, which leaves one free input. The limit
    // of 99 keeps pin names and stream numbers to two digits. Pins are not removed again on
    // disconnection, so a pin's index remains its place in m_inputs.
    if (m_inputs.back()->IsConnected() && m_inputs.size() < 99) {
        const int n = static_cast<int>(m_inputs.size()) + 1;
        char name[16];
        std::snprintf(name, sizeof name, "Input %02d", n);
        HRESULT hr = S_OK;
        auto* pInput = new (std::nothrow) CAviMuxInputPin(this, &hr, name, n - 1);
        if (pInput) {
            m_inputs.push_back(pInput);
            // Tells existing pin enumerators that their view of the pin list is out of date.
            IncrementPinVersion();
        }
    }
}

void CAviMuxFilter::SetRiffSizeLimit(LONGLONG bytes)
{
    CAutoLock lock(&m_writeLock);
    // The lower bound leaves room for the header and some data; the upper one stays below what a
    // 32-bit size field can hold.
    m_riffLimit = std::clamp<LONGLONG>(bytes, 64 * 1024, 0xFFFF0000LL);
}

HRESULT CAviMuxFilter::InitNew()
{
    CAutoLock lock(&m_lock);
    m_info.clear();
    return S_OK;
}

// Replaces the whole INFO list, and only while stopped, because the header is built from it twice
// and both versions have to come out equally long.
HRESULT CAviMuxFilter::Load(IMediaPropertyBag* pPropBag, IErrorLog*)
{
    CheckPointer(pPropBag, E_POINTER);
    CAutoLock lock(&m_lock);
    if (m_State != State_Stopped)
        return VFW_E_WRONG_STATE;
    m_info.clear();
    for (ULONG i = 0;; ++i) {
        VARIANT name, value;
        VariantInit(&name);
        VariantInit(&value);
        if (pPropBag->EnumProperty(i, &name, &value) != S_OK)
            break;
        if (name.vt == VT_BSTR && value.vt == VT_BSTR) {
            const std::string key = KobuUtf8FromBstr(name.bstrVal);
            // Only a four-character id after the prefix is kept, as in "INFO/INAM", which is
            // stored as "INAM". BuildHeader reads id[0] to id[3] without checking the length.
            if (key.size() == 9 && key.compare(0, 5, "INFO/") == 0)
                m_info.emplace_back(key.substr(5), KobuUtf8FromBstr(value.bstrVal));
        }
        VariantClear(&name);
        VariantClear(&value);
    }
    return S_OK;
}

HRESULT CAviMuxFilter::Save(IMediaPropertyBag* pPropBag, BOOL, BOOL)
{
    CheckPointer(pPropBag, E_POINTER);
    CAutoLock lock(&m_lock);
    for (const auto& [id, text] : m_info) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = KobuBstrFromUtf8(text);
        const std::string name = "INFO/" + id;
        HRESULT hr = pPropBag->Write(name.c_str(), &value);
        // Frees the string before the result is looked at, so that a failed Write does not leak
        // it.
        VariantClear(&value);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CAviMuxFilter::Pause()
{
    CAutoLock lock(&m_lock);
    // Only the step from stopped to paused begins a new file; pausing a running graph has to keep
    // the file going. The reset comes before the base class call, since that activates the pins
    // and samples may arrive from then on.
    if (m_State == State_Stopped) {
        CAutoLock writeLock(&m_writeLock);
        m_streams.clear();
        m_streamOfPin.clear();
        m_idx1.clear();
        m_started = false;
        m_finished = false;
        m_hrWrite = S_OK;
        m_pos = m_riffStart = m_moviListPos = 0;
        m_riffs = 0;
        m_headerSize = 0;
        m_gather = nullptr;
        // Stays null when the downstream pin does not offer the interface, and WriteAt then falls
        // back to media samples.
        if (IPin* pPeer = m_pOutput->GetConnected())
            pPeer->QueryInterface(IID_PPV_ARGS(&m_gather));
        m_firstRiffSize = 0;
        m_haveTime = false;
        m_held.clear();
        m_reached.clear();
        m_turnSet = false;
        m_leadFilled = false;
        for (CAviMuxInputPin* p : m_inputs)
            p->m_bEndOfStream = false;
    }
    return CBaseFilter::Pause();
}

HRESULT CAviMuxFilter::Stop()
{
    // The base class deactivates the pins first, so the write lock is taken when no new samples
    // are being accepted.
    HRESULT hr = CBaseFilter::Stop();
    // The file writer stopped first; what is left goes through its stream interface.
    CAutoLock writeLock(&m_writeLock);
    m_gather = nullptr;
    if (m_started && !m_finished) {
        IPin* pPeer = m_pOutput->GetConnected();
        if (pPeer && SUCCEEDED(pPeer->QueryInterface(IID_PPV_ARGS(&m_pStream))) && m_pStream) {
            // Delivery may have failed while the graph was coming to a stop. Without this reset,
            // the kept error would make every write in Finish return at once.
            m_hrWrite = S_OK;
            Finish();
            m_pStream->Release();
            m_pStream = nullptr;
        }
        m_finished = true;
    }
    return hr;
}

// Called when the file starts and again when a sample carries a new format, so whatever it sets
// may change in the middle of a stream.
void CAviMuxFilter::SetStreamFormat(Stream& s, const CMediaType& mt)
{
    if (*mt.Type() == MEDIATYPE_Interleaved) {
        s.type = kIavs;
        s.handler = mt.Subtype()->Data1;
        s.format.assign(mt.Format(), mt.Format() + mt.FormatLength());
        const auto* info = reinterpret_cast<const DVINFO*>(mt.Format());
        bool pal = true;
        if (info && mt.FormatLength() >= sizeof(DVINFO)) {
            // A pack of all ones counts as absent: the video pack is asked first, then the audio
            // pack, and without either PAL is assumed. Bit 0x20 of the third byte decides, so
            // 0x00200000 means PAL.
            if (info->dwDVVAuxSrc != 0xFFFFFFFF)
                pal = ((info->dwDVVAuxSrc >> 16) & 0x20) != 0;
            else if (info->dwDVAAuxSrc != 0xFFFFFFFF)
                pal = ((info->dwDVAAuxSrc >> 16) & 0x20) != 0;
        }
        // Once chunks are written, their timing has to stay, since one scale and rate in the
        // header cover the whole stream.
        if (!s.chunks)
            FrameRate(pal ? 400000 : 333667, &s.scale, &s.rate);
        s.width = 720;
        s.height = pal ? 576 : 480;
        s.sampleSize = 0;
    } else if (*mt.Type() == MEDIATYPE_Video) {
        s.type = kVids;
        const BITMAPINFOHEADER* bih = KobuVideoBitmapHeader(mt);
        s.handler = bih && bih->biCompression != BI_RGB ? bih->biCompression : 0;
        if (bih) {
            const BYTE* start = reinterpret_cast<const BYTE*>(bih);
            // Copies from the bitmap header to the end of the format block. This drops the
            // DirectShow fields in front of it and keeps what follows, such as a palette or codec
            // data.
            s.format.assign(start, static_cast<const BYTE*>(mt.Format()) + mt.FormatLength());
            s.width = bih->biWidth;
            // A negative height only marks a top-down picture; the header takes the plain size.
            s.height = std::labs(bih->biHeight);
        }
        FrameRate(KobuAvgTimePerFrame(mt), &s.scale, &s.rate);
        s.sampleSize = 0;
    } else {
        s.type = kAuds;
        s.handler = 0;
        s.format.assign(mt.Format(), mt.Format() + mt.FormatLength());
        const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
        // Cleared first, because a stream that was framed may now be getting a format that is not.
        s.framed = s.timingFromFirstFrame = false;
        if (wfx && mt.FormatLength() >= 16) {
            // rate/scale gives blocks per second: 176400 bytes a second in blocks of 4 is 44100. A
            // zero block size becomes 1 here because scale serves as a divisor, while sampleSize
            // keeps the zero and makes Length count chunks.
            s.scale = wfx->nBlockAlign ? wfx->nBlockAlign : 1;
            s.rate = wfx->nAvgBytesPerSec;
            s.sampleSize = wfx->nBlockAlign;
            SetFrameTiming(s, *wfx, mt.FormatLength());
        }
    }
}

HRESULT CAviMuxFilter::StartFile()
{
    // Streams in the order of the connected pins.
    std::vector<CAviMuxInputPin*> pins;
    {
        // The pin list is copied, so m_lock is not held during the writes that follow.
        CAutoLock lock(&m_lock);
        pins = m_inputs;
    }
    // Entries that remain -1 belong to unconnected pins, and WriteChunk drops samples for them.
    m_streamOfPin.assign(pins.size(), -1);
    for (CAviMuxInputPin* p : pins) {
        if (!p->IsConnected())
            continue;
        Stream s;
        s.pin = p;
        SetStreamFormat(s, p->CurrentMediaType());
        // Streams are numbered without gaps, so the number can differ from the pin's index: if
        // only the second input is connected, it becomes stream 0.
        const int n = static_cast<int>(m_streams.size());
        s.chunkId = s.type == kIavs ? TwoDigitId(n, '_', '_') : s.type == kAuds ? TwoDigitId(n, 'w', 'b')
                                                                               : TwoDigitId(n, 'd', 'c');
        // Here the number comes last, as in "ix01", while data chunks have it first, as in "01wb".
        s.ixId = Fcc('i', 'x', char('0' + (n / 10) % 10), char('0' + n % 10));
        m_streamOfPin[static_cast<size_t>(p->Index())] = n;
        m_streams.push_back(std::move(s));
    }
    m_started = true;
    // The counts are still zero. This version reserves the space that Finish overwrites once they
    // are known.
    std::vector<BYTE> header = BuildHeader(false);
    m_headerSize = header.size();
    HRESULT hr = WriteAt(0, header.data(), header.size());
    if (FAILED(hr))
        return hr;
    return OpenRiff();
}

// Runs once at the start and once at the end, and the two results have to be equally long to fit
// the same place. That is why index slots and reserved fields are written in full even when empty.
// Only the RIFF size depends on the flag; the other differences come from the streams' counters.
std::vector<BYTE> CAviMuxFilter::BuildHeader(bool final) const
{
    std::vector<BYTE> out;
    Writer w{out};
    const size_t riff = w.Begin(kRiff, Fcc('A', 'V', 'I', ' '));
    const size_t hdrl = w.Begin(kList, Fcc('h', 'd', 'r', 'l'));

    const Stream* video = nullptr;
    for (const Stream& s : m_streams)
        if (!video && (s.type == kIavs || s.type == kVids))
            video = &s;
    DWORD maxChunk = 0;
    ULONGLONG bytesPerSec = 0;
    for (const Stream& s : m_streams) {
        maxChunk = std::max(maxChunk, s.maxChunk);
        bytesPerSec += s.BytesPerSecond();
    }
    const size_t avih = w.Begin(Fcc('a', 'v', 'i', 'h'));
    // Microseconds per frame of the first picture stream: 1/25 gives 40000 and 1001/30000 gives
    // 33366. Without pictures it is 0.
    w.U32(video && video->rate ? DWORD(ULONGLONG(video->scale) * 1000000 / video->rate) : 0);
    w.U32(DWORD(std::min<ULONGLONG>(bytesPerSec, 0xFFFFFFFF)));
    w.U32(0);
    w.U32(kAvihFlags);
    // The frames of the first RIFF; dmlh holds them all.
    w.U32(video ? DWORD(video->firstRiffChunks ? video->firstRiffChunks : video->chunks) : 0);
    w.U32(0);
    w.U32(DWORD(m_streams.size()));
    // A reader's buffer has to take the largest chunk together with its 8-byte header.
    w.U32(maxChunk ? maxChunk + 8 : 0);
    w.U32(video ? DWORD(video->width) : 0);
    w.U32(video ? DWORD(video->height) : 0);
    w.Zeros(16);
    w.End(avih);

    for (const Stream& s : m_streams) {
        const size_t strl = w.Begin(kList, Fcc('s', 't', 'r', 'l'));
        const size_t strh = w.Begin(Fcc('s', 't', 'r', 'h'));
        w.U32(s.type);
        w.U32(s.handler);
        w.U32(0);
        w.U16(0);
        w.U16(0);
        w.U32(0);
        w.U32(s.scale);
        w.U32(s.rate);
        w.U32(0);
        w.U32(s.Length());
        w.U32(s.maxChunk);
        w.U32(0xFFFFFFFF);
        w.U32(s.sampleSize);
        w.U16(0);
        w.U16(0);
        w.U16(WORD(s.width));
        w.U16(WORD(s.height));
        w.End(strh);
        const size_t strf = w.Begin(Fcc('s', 't', 'r', 'f'));
        const std::vector<BYTE> format = WrittenFormat(s);
        w.Bytes(format.data(), format.size());
        w.End(strf);
        const size_t indx = w.Begin(Fcc('i', 'n', 'd', 'x'));
        // Entry size in units of four bytes: an offset of 8 bytes, a size and a duration make 16.
        w.U16(4);
        out.push_back(0);  // sub type
        out.push_back(0);  // AVI_INDEX_OF_INDEXES
        w.U32(DWORD(s.superIndex.size()));
        w.U32(s.chunkId);
        w.Zeros(12);
        for (size_t i = 0; i < kSuperIndexEntries; ++i) {
            if (i < s.superIndex.size()) {
                w.U64(s.superIndex[i].offset);
                w.U32(s.superIndex[i].size);
                w.U32(s.superIndex[i].duration);
            } else {
                w.Zeros(16);
            }
        }
        w.End(indx);
        w.End(strl);
    }
    const size_t odml = w.Begin(kList, Fcc('o', 'd', 'm', 'l'));
    const size_t dmlh = w.Begin(Fcc('d', 'm', 'l', 'h'));
    // Counts the frames of all extents, unlike the frame count in 'avih'.
    w.U32(video ? DWORD(video->chunks) : 0);
    w.Zeros(kDmlhSize - 4);
    w.End(dmlh);
    w.End(odml);
    w.End(hdrl);

    if (!m_info.empty()) {
        const size_t info = w.Begin(kList, Fcc('I', 'N', 'F', 'O'));
        for (const auto& [id, text] : m_info) {
            const size_t item = w.Begin(Fcc(id[0], id[1], id[2], id[3]));
            // The terminating zero is part of the item.
            w.Bytes(reinterpret_cast<const BYTE*>(text.c_str()), text.size() + 1);
            w.End(item);
        }
        w.End(info);
    }
    // Padding, so that the 'movi' list starts on a round offset.
    size_t gap = kAlignment - (out.size() + 8) % kAlignment;
    if (gap == kAlignment)
        gap = 0;
    const size_t junk = w.Begin(Fcc('J', 'U', 'N', 'K'));
    w.Zeros(gap);
    w.End(junk);
    // The RIFF's size is written when the extent is closed.
    const DWORD riffSize = final ? DWORD(m_firstRiffSize) : 0;
    std::memcpy(&out[riff + 4], &riffSize, 4);
    return out;
}

HRESULT CAviMuxFilter::OpenRiff()
{
    std::vector<BYTE> out;
    Writer w{out};
    // The first RIFF was already begun by the file header, so only its 'movi' list is opened here;
    // later extents write their own RIFF header. Both sizes stay zero until CloseRiff.
    if (m_riffs == 0) {
        m_riffStart = 0;
        m_pos = m_headerSize;
    } else {
        m_riffStart = m_pos;
        w.Begin(kRiff, Fcc('A', 'V', 'I', 'X'));
    }
    // Taken before the list is begun, so it points at the 'LIST' id itself: 0 or 12 bytes after
    // m_pos.
    m_moviListPos = m_pos + out.size();
    w.Begin(kList, Fcc('m', 'o', 'v', 'i'));
    ++m_riffs;
    HRESULT hr = WriteAt(m_pos, out.data(), out.size());
    m_pos += out.size();
    return hr;
}

// The order matters: the 'ix' chunks belong inside the 'movi' list, so they are written before its
// size is taken, while 'idx1' follows the list and counts only toward the RIFF. Later steps run
// even after an error, and the first error is the one returned.
HRESULT CAviMuxFilter::CloseRiff()
{
    HRESULT hr = S_OK;
    for (Stream& s : m_streams) {
        if (s.riffEntries.empty())
            continue;
        std::vector<BYTE> out;
        Writer w{out};
        const size_t ix = w.Begin(s.ixId);
        w.U16(2);
        out.push_back(0);  // sub type
        out.push_back(1);  // AVI_INDEX_OF_CHUNKS
        w.U32(DWORD(s.riffEntries.size()));
        w.U32(s.chunkId);
        // Entries hold only 32-bit offsets, so they are counted from this 64-bit base, the start
        // of the extent's list.
        w.U64(m_moviListPos);
        w.U32(0);
        DWORD duration = 0;
        for (const IndexEntry& e : s.riffEntries) {
            w.U32(DWORD(e.offset - m_moviListPos));
            w.U32(e.size);
            // The duration is in the units of Length: blocks for sound with a block size,
            // otherwise one per chunk.
            duration += s.type == kAuds && s.sampleSize ? e.size / s.sampleSize : 1;
        }
        w.End(ix);
        // AppendChunk stops opening extents while one slot is still free, which leaves that slot
        // for the extent closed by Finish.
        if (s.superIndex.size() < kSuperIndexEntries)
            s.superIndex.push_back(SuperEntry{m_pos, DWORD(out.size()), duration});
        HRESULT hrIx = WriteAt(m_pos, out.data(), out.size());
        if (FAILED(hrIx) && SUCCEEDED(hr))
            hr = hrIx;
        m_pos += out.size();
        s.riffEntries.clear();
    }
    HRESULT hrSize = WriteDword(m_moviListPos + 4, DWORD(m_pos - m_moviListPos - 8));
    if (FAILED(hrSize) && SUCCEEDED(hr))
        hr = hrSize;
    // The old-style index covers only the first RIFF. Its entries are freed afterwards, and the
    // frame count so far is kept for 'avih'.
    if (m_riffs == 1) {
        std::vector<BYTE> out;
        Writer w{out};
        const size_t idx1 = w.Begin(Fcc('i', 'd', 'x', '1'));
        for (const Idx1Entry& e : m_idx1) {
            w.U32(e.id);
            w.U32(kKeyFrame);
            w.U32(e.offset);
            w.U32(e.size);
        }
        w.End(idx1);
        HRESULT hrIdx = WriteAt(m_pos, out.data(), out.size());
        if (FAILED(hrIdx) && SUCCEEDED(hr))
            hr = hrIdx;
        m_pos += out.size();
        m_idx1.clear();
        m_idx1.shrink_to_fit();
        for (Stream& s : m_streams)
            s.firstRiffChunks = s.chunks;
    }
    const DWORD riffSize = DWORD(m_pos - m_riffStart - 8);
    if (m_riffs == 1)
        m_firstRiffSize = riffSize;
    hrSize = WriteDword(m_riffStart + 4, riffSize);
    if (FAILED(hrSize) && SUCCEEDED(hr))
        hr = hrSize;
    return hr;
}

// Entry point for samples from all input pins, handled one at a time under the write lock. S_FALSE
// means that the file is already finished.
HRESULT CAviMuxFilter::WriteChunk(int pinIndex, IMediaSample* pSample)
{
    CAutoLock lock(&m_writeLock);
    if (m_finished)
        return S_FALSE;
    if (FAILED(m_hrWrite))
        return m_hrWrite;
    // Starting at the first sample rather than in Pause fixes the streams as late as possible.
    if (!m_started) {
        HRESULT hr = StartFile();
        if (FAILED(hr))
            return hr;
    }
    if (pinIndex < 0 || pinIndex >= static_cast<int>(m_streamOfPin.size()) || m_streamOfPin[size_t(pinIndex)] < 0)
        return S_OK;  // a pin connected after the file began
    Stream& s = m_streams[size_t(m_streamOfPin[size_t(pinIndex)])];

    AM_MEDIA_TYPE* pmt = nullptr;
    if (pSample->GetMediaType(&pmt) == S_OK && pmt) {
        CMediaType mt(*pmt);
        // The caller owns the type handed out by GetMediaType; mt holds its own copy.
        DeleteMediaType(pmt);
        s.pin->SetMediaType(&mt);
        SetStreamFormat(s, mt);
    }
    BYTE* pData = nullptr;
    pSample->GetPointer(&pData);
    const LONG length = pSample->GetActualDataLength();
    if (!pData || length < 0)
        return S_OK;
    // The size of the first frames is a surer sign than the format block: 120000 bytes is a
    // 525-line DV frame, and other sizes are timed as 25 frames a second.
    if (s.type == kIavs && s.chunks == 0)
        FrameRate(length == 120000 ? 333667 : 400000, &s.scale, &s.rate);
    TakeFirstFrameTiming(s, pData, length);

    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT hrTime = pSample->GetTime(&start, &stop);
    if (SUCCEEDED(hrTime)) {
        // A success code other than S_OK means that the sample has a start but no stop time, so
        // the start stands for both.
        const REFERENCE_TIME end = hrTime == S_OK ? stop : start;
        // Samples of different streams arrive out of step, so only a later end moves the position
        // on.
        if (!m_haveTime || end > m_lastTime)
            m_lastTime = end;
        m_haveTime = true;
        if (hrTime != S_OK)
            stop = start;
    }
    if (m_interleaveMode == INTERLEAVE_FULL && m_interleave > 0) {
        const size_t n = size_t(m_streamOfPin[size_t(pinIndex)]);
        // A sample without times counts as where its stream already is.
        if (FAILED(hrTime))
            start = stop = n < m_reached.size() ? m_reached[n] : 0;
        return HoldChunk(n, pData, length, start, stop);
    }
    return AppendChunk(s, pData, length);
}

// The caller holds m_writeLock. m_pos and the counters move only after the write has succeeded, so
// a failed chunk does not get into the indexes.
HRESULT CAviMuxFilter::AppendChunk(Stream& s, const BYTE* pData, LONG length)
{
    const size_t chunkSize = 8 + size_t(length) + (length & 1);
    // Space the indexes will need when this extent is closed, with one more entry for each stream
    // although only one gets the chunk. Two streams with 10 entries each in the first RIFF reserve
    // 2 * (32 + 88) = 240 bytes plus 8 + 16 * 21 = 344 for 'idx1'.
    size_t indexReserve = 0;
    for (const Stream& t : m_streams)
        indexReserve += 32 + 8 * (t.riffEntries.size() + 1);
    if (m_riffs == 1)
        indexReserve += 8 + 16 * (m_idx1.size() + 1);
    bool haveChunk = false;
    bool roomInSuperIndex = true;
    for (const Stream& t : m_streams) {
        haveChunk = haveChunk || !t.riffEntries.empty();
        roomInSuperIndex = roomInSuperIndex && t.superIndex.size() + 1 < kSuperIndexEntries;
    }
    // An extent without chunks is not closed, so a single chunk larger than the limit is still
    // written. When a super index is down to its last slot, the current extent goes on past the
    // limit.
    if (haveChunk && roomInSuperIndex &&
        LONGLONG(m_pos - m_riffStart + chunkSize + indexReserve) > m_riffLimit) {
        HRESULT hr = CloseRiff();
        if (SUCCEEDED(hr))
            hr = OpenRiff();
        if (FAILED(hr))
            return m_hrWrite = hr;
    }

    BYTE head[8];
    for (int i = 0; i < 4; ++i) {
        head[i] = BYTE(s.chunkId >> (8 * i));
        head[4 + i] = BYTE(DWORD(length) >> (8 * i));
    }
    const BYTE pad = 0;
    // The pad part has length 0 when the data length is even.
    const KobuWritePart parts[] = {{head, sizeof head}, {pData, size_t(length)}, {&pad, size_t(length & 1)}};
    const HRESULT hr = WriteParts(m_pos, parts, 3);
    if (FAILED(hr))
        return m_hrWrite = hr;
    // OpenDML entries point at the data, behind the 8-byte chunk header.
    s.riffEntries.push_back(IndexEntry{m_pos + 8, DWORD(length)});
    // This index points at the chunk header and counts from the 'movi' type, so the first chunk,
    // 12 bytes after the list's start, gets offset 4.
    if (m_riffs == 1)
        m_idx1.push_back(Idx1Entry{s.chunkId, DWORD(m_pos - (m_moviListPos + 8)), DWORD(length)});
    m_pos += chunkSize;
    ++s.chunks;
    s.bytes += ULONGLONG(length);
    s.maxChunk = std::max(s.maxChunk, DWORD(length));
    return S_OK;
}

// Called with m_writeLock held. Held chunks go out first because they still add to the indexes,
// then the extent is closed, and the header comes last because it needs the final counts and the
// super index entries. A file without samples still gets a header and an empty 'movi' list.
HRESULT CAviMuxFilter::Finish()
{
    if (m_finished)
        return S_OK;
    if (!m_started) {
        HRESULT hr = StartFile();
        if (FAILED(hr)) {
            m_finished = true;
            return hr;
        }
    }
    HRESULT hr = WriteHeldTurns(true);
    const HRESULT closed = CloseRiff();
    if (SUCCEEDED(hr))
        hr = closed;
    std::vector<BYTE> header = BuildHeader(true);
    // A header of another length would not end where the first 'movi' list begins, so the
    // provisional one then stays. The padding takes up small changes, such as a format that grew
    // by a few bytes within the same 2048.
    if (header.size() == m_headerSize) {
        HRESULT hrHeader = WriteAt(0, header.data(), header.size());
        if (FAILED(hrHeader) && SUCCEEDED(hr))
            hr = hrHeader;
    }
    m_finished = true;
    return hr;
}

// Each input calls this after setting its own end flag. While another connected pin is still
// running, only held turns are released; otherwise the file is finished.
HRESULT CAviMuxFilter::PinEnded()
{
    std::vector<CAviMuxInputPin*> pins;
    {
        CAutoLock lock(&m_lock);
        pins = m_inputs;
    }
    for (CAviMuxInputPin* p : pins)
        if (p->IsConnected() && !p->m_bEndOfStream) {
            // The ended stream holds the others back no more.
            CAutoLock lock(&m_writeLock);
            return m_started && !m_finished ? WriteHeldTurns(false) : S_OK;
        }
    HRESULT hr = S_OK;
    {
        CAutoLock lock(&m_writeLock);
        // Two pins ending at the same moment may both find all flags set. The second one stops
        // here, so the end of stream is delivered once.
        if (m_finished)
            return S_OK;
        hr = Finish();
    }
    // Delivered after the write lock is released, so downstream code does not run under it.
    m_pOutput->DeliverEndOfStream();
    return hr;
}

// Used to fill in sizes at earlier positions; m_pos does not change.
HRESULT CAviMuxFilter::WriteDword(ULONGLONG position, DWORD value)
{
    BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    return WriteAt(position, bytes, 4);
}

HRESULT CAviMuxFilter::WriteParts(ULONGLONG position, const KobuWritePart* parts, int count)
{
    if (FAILED(m_hrWrite))
        return m_hrWrite;
    // WriteAt tests the same condition. With gathering it passes its data here as one part, and
    // without it this method calls WriteAt for each part, so the two do not call each other in a
    // circle.
    if (m_gather && !m_pStream) {
        const HRESULT hr = m_gather->WriteGathered(LONGLONG(position), parts, count);
        return FAILED(hr) ? m_hrWrite = hr : hr;
    }
    HRESULT hr = S_OK;
    for (int i = 0; i < count && SUCCEEDED(hr); ++i) {
        if (parts[i].length > 0)
            hr = WriteAt(position, parts[i].data, parts[i].length);
        position += parts[i].length;
    }
    return hr;
}

// Takes one of three routes: the stream interface once Stop has set it, the gathered write if
// downstream offers it, or media samples. A failure on any of them is kept in m_hrWrite.
HRESULT CAviMuxFilter::WriteAt(ULONGLONG position, const BYTE* pData, size_t length)
{
    if (FAILED(m_hrWrite))
        return m_hrWrite;
    if (m_gather && !m_pStream) {
        const KobuWritePart part{pData, length};
        return WriteParts(position, &part, 1);
    }
    if (m_pStream) {
        LARGE_INTEGER to;
        to.QuadPart = LONGLONG(position);
        HRESULT hr = m_pStream->Seek(to, STREAM_SEEK_SET, nullptr);
        ULONG written = 0;
        if (SUCCEEDED(hr))
            hr = m_pStream->Write(pData, ULONG(length), &written);
        // A write that succeeds but falls short is treated as a full disk, since going on would
        // leave a hole in the file.
        if (SUCCEEDED(hr) && written != length)
            hr = STG_E_MEDIUMFULL;
        if (FAILED(hr))
            m_hrWrite = hr;
        return hr;
    }
    if (!m_pOutput->IsConnected())
        return m_hrWrite = VFW_E_NOT_CONNECTED;
    // Data larger than a buffer is split. With 262144-byte buffers, 600000 bytes go out as 262144,
    // 262144 and 75712.
    while (length > 0) {
        IMediaSample* pOut = nullptr;
        HRESULT hr = m_pOutput->GetDeliveryBuffer(&pOut, nullptr, nullptr, 0);
        if (FAILED(hr))
            return m_hrWrite = hr;
        BYTE* pDst = nullptr;
        pOut->GetPointer(&pDst);
        const size_t n = std::min(length, size_t(pOut->GetSize()));
        std::memcpy(pDst, pData, n);
        pOut->SetActualDataLength(LONG(n));
        // The sample times carry byte positions, not time: the first and the end offset in the
        // file.
        REFERENCE_TIME start = REFERENCE_TIME(position), stop = REFERENCE_TIME(position + n);
        pOut->SetTime(&start, &stop);
        hr = m_pOutput->Deliver(pOut);
        pOut->Release();
        if (FAILED(hr))
            return m_hrWrite = hr;
        position += n;
        pData += n;
        length -= n;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CAviMuxInputPin

CAviMuxInputPin::CAviMuxInputPin(CAviMuxFilter* pFilter, HRESULT* phr, LPCSTR pName, int index)
    : CBaseInputPin("AVI Mux input", pFilter, &pFilter->m_lock, phr, pName), m_pMux(pFilter), m_index(index)
{
}

// SetStreamFormat relies on these checks when it copies the format block and reads it as DVINFO, a
// bitmap header or WAVEFORMATEX. The 16 bytes asked of sound reach up to the cbSize field, so a
// plain PCM format without it is accepted.
HRESULT CAviMuxInputPin::CheckMediaType(const CMediaType* pmt)
{
    if (!pmt->Format())
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (*pmt->Type() == MEDIATYPE_Interleaved)
        return *pmt->FormatType() == FORMAT_DvInfo && pmt->FormatLength() >= sizeof(DVINFO) ? S_OK
                                                                                              : VFW_E_TYPE_NOT_ACCEPTED;
    if (*pmt->Type() == MEDIATYPE_Video)
        return KobuVideoBitmapHeader(*pmt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    if (*pmt->Type() == MEDIATYPE_Audio)
        return *pmt->FormatType() == FORMAT_WaveFormatEx && pmt->FormatLength() >= 16 ? S_OK
                                                                                       : VFW_E_TYPE_NOT_ACCEPTED;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

// The pin proposes no types of its own; the upstream pin has to offer one.
HRESULT CAviMuxInputPin::GetMediaType(int iPosition, CMediaType*)
{
    return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT CAviMuxInputPin::CompleteConnect(IPin* pReceivePin)
{
    HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
    // Only a completed connection uses up the free pin and calls for a new one.
    if (SUCCEEDED(hr))
        m_pMux->UpdateInputPins();
    return hr;
}

HRESULT CAviMuxInputPin::Receive(IMediaSample* pSample)
{
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK)
        return hr;
    // The base class fills m_SampleProps during Receive. Samples of another stream id carry
    // control data and do not belong in the file.
    if (m_SampleProps.dwStreamId != AM_STREAM_MEDIA)
        return S_OK;
    hr = m_pMux->WriteChunk(m_index, pSample);
    // S_FALSE from Receive would tell the upstream filter to stop sending, so late samples are
    // dropped and reported as accepted.
    return hr == S_FALSE ? S_OK : hr;
}

HRESULT CAviMuxInputPin::EndOfStream()
{
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    // Set before PinEnded, which looks through the flags and would otherwise find this pin still
    // running.
    m_bEndOfStream = true;
    return m_pMux->PinEnded();
}

// ---------------------------------------------------------------------------------------------
// CAviMuxOutputPin

CAviMuxOutputPin::CAviMuxOutputPin(CAviMuxFilter* pFilter, HRESULT* phr)
    : CBaseOutputPin("AVI Mux output", pFilter, &pFilter->m_lock, phr, "AVI Out"), m_pMux(pFilter)
{
}

HRESULT CAviMuxOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (KobuPosPassThru::Answers(riid)) {
        auto make = [this](HRESULT* phr) {
            // Seeking goes upstream through the first input only, whatever else is connected.
            return new (std::nothrow) CAviMuxPosition(m_pMux, GetOwner(), phr, m_pMux->m_inputs[0]);
        };
        return m_position.QueryInterface(make, riid, ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAviMuxOutputPin::CheckMediaType(const CMediaType* pmt)
{
    if (*pmt->Type() != MEDIATYPE_Stream)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // An empty subtype is accepted too, for a downstream filter that asks only for a byte stream.
    if (*pmt->Subtype() != MEDIASUBTYPE_Avi && *pmt->Subtype() != GUID_NULL)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CAviMuxOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    pMediaType->InitMediaType();
    pMediaType->SetType(&MEDIATYPE_Stream);
    pMediaType->SetSubtype(&MEDIASUBTYPE_Avi);
    pMediaType->SetFormatType(&FORMAT_None);
    // The data is a plain run of bytes, so the unit is one byte.
    pMediaType->SetSampleSize(1);
    return S_OK;
}

HRESULT CAviMuxOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps)
{
    // Starts from the downstream pin's wishes and only raises them, to at least 4 buffers of 256
    // KiB, which keeps large chunks from being split into many small samples.
    ALLOCATOR_PROPERTIES request = *pProps;
    request.cBuffers = std::max<LONG>(request.cBuffers, 4);
    request.cbBuffer = std::max(request.cbBuffer, kOutputBufferSize);
    if (request.cbAlign < 1)
        request.cbAlign = 1;
    return KobuSetAllocatorProperties(pAlloc, &request, 1);
}

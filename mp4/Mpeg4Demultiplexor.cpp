// The MP4/MOV demultiplexer: the filter, its input pin, the opening of the movie (which tracks
// become pins), the property bag and the accessors the graphs call, and seeking.

#include "mp4/Mpeg4Demultiplexor.h"

#include "com/ComPtr.h"
#include "com/OleAuto.h"
#include "core/mp4/Mp4RawReader.h"
#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "mp4/Mp4PictureTypes.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace Mpeg4DemuxNamespace {

namespace {

// Turns a connected MP4/MOV byte source into output pins and carries seeks to the threads that
// push them. Connecting the input pin runs OpenMovie, which reads the box tree through that same
// pin, makes pins from the tracks and derives the values the accessors return; breaking the
// connection takes the pins off again. The accessors work from the movie and video track found
// there, so they mean something only after a connection. Start, stop and rate are shared by the
// pins under m_seekLock, and Seek changes them only once the connected pins' threads have been
// stopped.
constexpr int64_t kDefaultStop = 0x07FFFFFFFFFFFFFF;

// Class ids of the decoders that drop the pictures marked as preroll by themselves.
KOBU_DEFINE_GUID(CLSID_QsvAvc, 0xC1659742, 0xBE12, 0x11E1, 0x9B, 0x94, 0x1D, 0xDE, 0x61, 0x88, 0x70, 0x9B);
KOBU_DEFINE_GUID(CLSID_QsvMpeg2, 0xDD0B47B2, 0xBE12, 0x11E1, 0x94, 0x04, 0x57, 0xDE, 0x61, 0x88, 0x70, 0x9B);
KOBU_DEFINE_GUID(CLSID_DtvDvd, 0x212690FB, 0x83E5, 0x4526, 0x8F, 0xD7, 0x74, 0x47, 0x8B, 0x79, 0x39, 0xCD);
KOBU_DEFINE_GUID(CLSID_PrerollDecoder, 0x6F513D27, 0x97C3, 0x453C, 0x87, 0xFE, 0xB2, 0x4A, 0xE5, 0x0B, 0x16, 0x01);

// A mono 16-bit PCM track: two of them in a row become one stereo pin.
bool IsMonoPcm16(Mp4Track* track)
{
    const Mp4TrackFormat& f = *track->Format();
    // The configuration must hold at least the 18 bytes of a WAVEFORMATEX, otherwise the copy
    // below would read past its end.
    if (f.kind != Mp4KindPcm || f.configurationLength < 18 || f.configuration.Empty())
        return false;
    WAVEFORMATEX w;
    std::memcpy(&w, f.configuration.Data(), sizeof w);
    // A block of 2 bytes is one 16-bit sample of one channel, so a track with padded or wider
    // blocks is not taken for joining.
    return w.wFormatTag == 1 && w.nChannels == 1 && w.wBitsPerSample == 16 && w.nBlockAlign == 2;
}

} // namespace

// ---- Input pin

DemuxInputPin::DemuxInputPin(Mpeg4Demultiplexor* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("DemuxInputPin", filter, lock, phr, "Input"), m_demux(filter)
{
}

// Offers a single type, a byte stream with no subtype, at position 0; later positions end the
// enumeration and negative ones are errors.
HRESULT DemuxInputPin::GetMediaType(int iPosition, CMediaType* pmt)
{
    CheckPointer(pmt, E_POINTER);
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Stream);
    pmt->SetSubtype(&GUID_NULL);
    return S_OK;
}

// The movie is parsed inside the connection, so a file that cannot be opened makes the connection
// itself fail with OpenMovie's error.
HRESULT DemuxInputPin::CompleteConnect(IPin* pReceivePin)
{
    HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
    return FAILED(hr) ? hr : m_demux->OpenMovie();
}

// The output pins describe the file that was connected, so they go as soon as the base class has
// accepted the break.
HRESULT DemuxInputPin::BreakConnect()
{
    HRESULT hr = CBaseInputPin::BreakConnect();
    if (SUCCEEDED(hr))
        m_demux->ReleaseOutputPins();
    return hr;
}

HRESULT DemuxInputPin::BeginFlush()
{
    // Pin 0 is the input pin itself. From 1 on GetPin returns entries of m_pins, which is what
    // makes the cast to DemuxOutputPin valid.
    for (int i = 1; i < m_demux->GetPinCount(); ++i)
        static_cast<DemuxOutputPin*>(m_demux->GetPin(i))->DeliverBeginFlush();
    return S_OK;
}

HRESULT DemuxInputPin::EndFlush()
{
    for (int i = 1; i < m_demux->GetPinCount(); ++i)
        static_cast<DemuxOutputPin*>(m_demux->GetPin(i))->DeliverEndFlush();
    return S_OK;
}

HRESULT DemuxInputPin::Read(int64_t position, int32_t length, BYTE* destination)
{
    // The interface is asked for again at each read and held only for the call, so no reference to
    // the upstream pin outlives the connection.
    CComQIPtr<IAsyncReader> reader(GetConnected());
    if (!reader)
        return E_NOINTERFACE;
    const HRESULT hr = reader->SyncRead(position, length, destination);
    // A short read (S_FALSE) is a failure for the box reader.
    return hr == S_OK ? S_OK : FAILED(hr) ? hr : E_FAIL;
}

// Gives 0 when there is no reader or it cannot tell its length; otherwise the total size, not the
// part available so far.
int64_t DemuxInputPin::Length()
{
    CComQIPtr<IAsyncReader> reader(GetConnected());
    LONGLONG total = 0, available = 0;
    if (!reader || FAILED(reader->Length(&total, &available)))
        return 0;
    return total;
}

// ---- Filter

Mpeg4Demultiplexor::Mpeg4Demultiplexor() : CBaseFilter("MP4 Demux", nullptr, &m_filterLock, CLSID_Mpeg4Demultiplexor)
{
    HRESULT hr = S_OK;
    m_input = new DemuxInputPin(this, &m_filterLock, &hr);
}

Mpeg4Demultiplexor::~Mpeg4Demultiplexor()
{
    // The threads use the pins, the record queue and the movie's tracks, so they are stopped
    // before any of these is freed. The movie goes last because pins keep plain pointers to its
    // tracks.
    for (DemuxOutputPin* pin : m_pins)
        pin->StopThread();
    m_ownedPins.clear();
    m_pins.clear();
    delete m_input;
    m_recordMap.clear();
    m_recordQueue.clear();
    m_gpsLog.reset();
    if (m_roomEvent)
        CloseHandle(m_roomEvent);
    if (m_recordsEvent)
        CloseHandle(m_recordsEvent);
    m_movie.reset();
}

HRESULT Mpeg4Demultiplexor::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPropertyBag)
        return GetInterface(static_cast<IPropertyBag*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int Mpeg4Demultiplexor::GetPinCount() { return int(m_pins.size()) + 1; }

CBasePin* Mpeg4Demultiplexor::GetPin(int n)
{
    if (n == 0)
        return m_input;
    if (n >= 1 && size_t(n) <= m_pins.size())
        return m_pins[size_t(n - 1)];
    return nullptr;
}

// Only a turn of 90, 180 or 270 degrees is reported. An upright video gives VFW_E_NOT_FOUND, like
// an unknown name, and the caller's variant is then left untouched.
HRESULT Mpeg4Demultiplexor::Read(LPCSTR name, VARIANT* value, IErrorLog*)
{
    if (!name || !value)
        return E_INVALIDARG;
    if (strcasecmp(name, "ROTATE") != 0 && strcasecmp(name, "ROTATION") != 0)
        return VFW_E_NOT_FOUND;
    const int32_t rotation = GetRotation();
    const char16_t* text = rotation == 90 ? u"90" : rotation == 180 ? u"180" : rotation == 270 ? u"270" : nullptr;
    if (!text)
        return VFW_E_NOT_FOUND;
    VariantClear(value);
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocString(text);
    return value->bstrVal ? S_OK : E_OUTOFMEMORY;
}

int32_t Mpeg4Demultiplexor::GetRotation() const { return m_videoTrack ? m_videoTrack->Rotation() : 0; }

bool Mpeg4Demultiplexor::GetFrameRate(double* rate) const
{
    *rate = m_frameRateFound ? m_frameRate : 0;
    return m_frameRateFound;
}

int64_t Mpeg4Demultiplexor::GetRecordingTime(int32_t* source) const
{
    *source = 0;
    if (!m_movie)
        return 0;
    // The metadata date wins over the movie header's creation time, which is used only when the
    // former is 0.
    int64_t seconds = m_movie->metadataDate;
    int32_t from = 2;
    if (seconds == 0) {
        seconds = int64_t(m_movie->creationTime);
        from = 1;
    }
    // A date equal to the 1970 epoch is a clock that counted from 1970 and stood at zero, so it
    // counts as no date.
    if (seconds == 0 || seconds == kMp4EpochTo1970)
        return 0;
    // Some cameras write seconds since 1970.
    if (seconds < kMp4EpochTo1970)
        seconds += kMp4EpochTo1970;
    *source = from;
    // Moves seconds since 1904 to seconds since 1601, 110667 days of 86400 seconds earlier, then
    // to 100 ns units. A 1970-based 1000000000 ends up as 126444736000000000.
    return (seconds + 9561628800LL) * 10000000LL;
}

bool Mpeg4Demultiplexor::GetEmbeddedExif(uint32_t values[8]) const
{
    if (!m_movie || !m_movie->exifFound)
        return false;
    std::memcpy(values, m_movie->exifValues, sizeof m_movie->exifValues);
    return true;
}

int64_t Mpeg4Demultiplexor::GetFirstFrameTime() const
{
    if (!m_videoTrack || m_videoTrack->Index()->sampleCount <= 0)
        return 0;
    // Samples are stored in decoding order, so the first one stored need not be the first shown.
    // The earliest time among up to three leading samples is taken; times of 2, 0 and 1 frames
    // give 0.
    int64_t first = VideoSampleTime(0);
    for (int32_t n = 1; n < std::min(3, m_videoTrack->Index()->sampleCount); ++n)
        first = std::min(first, VideoSampleTime(n));
    return first;
}

// Takes the edit list's cut off the table time: a sample at 1000000 with a shift of 666667 is
// shown at 333333. Samples before the cut come out negative.
int64_t Mpeg4Demultiplexor::VideoSampleTime(int32_t n) const
{
    return m_videoTrack ? m_videoTrack->TimeTable()->TimeOfSample(n) - m_videoShift : 0;
}

int64_t Mpeg4Demultiplexor::GetVideoDuration() const
{
    return m_videoTrack ? m_videoTrack->TimeTable()->TotalDuration() : 0;
}

int32_t Mpeg4Demultiplexor::VideoSamplesInFile() const
{
    if (!m_videoTrack)
        return 0;
    return m_videoTrack->Index()->SamplesInFile(m_input->Length());
}

// Judges the stream by its first sync sample after sample 0. The GOP can be open only if the
// sample stored after that key picture is shown before it; the MPEG-2 headers of the key picture
// then decide.
bool Mpeg4Demultiplexor::ComputeOpenGop(Mp4Track* track)
{
    const Mp4SampleIndex& index = *track->Index();
    if (index.sampleCount <= 2)
        return false;
    const int32_t key = track->SyncTable()->NextSyncSample(1);
    if (key <= 0 || key + 1 >= index.sampleCount)
        return false;
    Mp4TimeTable& time = *track->TimeTable();
    if (time.TimeOfSample(key + 1) >= time.TimeOfSample(key))
        return false;
    const int32_t size = index.SampleSize(key);
    if (size < 33)
        return false;
    std::vector<BYTE> frame(static_cast<size_t>(size));
    if (FAILED(track->ReadSampleAt(key, frame.data(), size)))
        return false;
    const BYTE* b = frame.data();
    // The sequence header (00 00 01 B3) has to begin within the first 48 bytes. The limits kept
    // from the end also keep the byte at g + 7 inside the frame.
    for (int32_t p = 0; p <= 47 && p + 12 < size - 41; ++p) {
        if (!(b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1 && b[p + 3] == 0xB3))
            continue;
        // The GOP header (00 00 01 B8) follows the sequence header. After its start code come 25
        // bits of time code and then the closed_gop bit, which is 0x40 of the byte at offset 7;
        // clear means open.
        for (int32_t g = p + 12; g < size - 41; ++g)
            if (b[g] == 0 && b[g + 1] == 0 && b[g + 2] == 1 && b[g + 3] == 0xB8)
                return (b[g + 7] & 0x40) == 0;
        return false;
    }
    return false;
}

HRESULT Mpeg4Demultiplexor::OpenMovie()
{
    CComQIPtr<IAsyncReader> reader(m_input->GetConnected());
    if (!reader)
        return E_NOINTERFACE;
    // The filter can be connected more than once, so results of an earlier movie are dropped
    // before anything can fail.
    m_openGop = false;
    m_gpsLog.reset();
    m_videoTrack = nullptr;
    m_videoPin = m_metaPin = nullptr;
    m_metaTrack = nullptr;
    m_frameRateFound = false;
    m_frameRate = 0;

    try {
        auto root = std::make_shared<Atom>(m_input, 0, m_input->Length(), 0, 0);
        m_movie = std::make_shared<Mp4Movie>(root);
    } catch (const std::bad_alloc&) {
        m_movie.reset();
        return E_OUTOFMEMORY;
    }
    if (m_movie->tracks.empty())
        return VFW_E_TYPE_NOT_ACCEPTED;

    HRESULT hr = S_OK;
    int32_t monoTracks = 0;
    DemuxOutputPin* last = nullptr;
    int64_t gpmfDuration = 0;
    for (const auto& t : m_movie->tracks) {
        Mp4Track* track = t.get();
        const int32_t kind = track->GetKind();
        if (kind == Mp4KindFdsc || kind == Mp4KindNone)
            continue;
        // Metadata tracks get no pin of their own. The first that holds any values becomes the
        // source of camera data, and a GPMF track also lends its duration to the frame rate check
        // below.
        if (Mp4IsMetadataKind(kind)) {
            if (!m_metaTrack && track->Metadata().Any())
                m_metaTrack = track;
            if (kind == Mp4KindGpmd)
                gpmfDuration = track->HeaderDuration();
            continue;
        }
        // Only the second mono track is offered to the pin made just before it. If that pin
        // refuses it, or it is a third mono track, it gets its own pin.
        if (IsMonoPcm16(track) && ++monoTracks == 2 && last && last->JoinSecondTrack(track))
            continue;
        HRESULT made = S_OK;
        auto pin = std::make_unique<DemuxOutputPin>(this, &m_filterLock, &made, track, track->Name().c_str());
        last = pin.get();
        m_pins.push_back(pin.get());
        m_ownedPins.push_back(std::move(pin));
        // With several video tracks each has a pin, but the last one supplies the video pin, time
        // shift and open GOP flag.
        if (Mp4IsVideoKind(kind)) {
            m_videoPin = last;
            m_videoTrack = track;
            m_videoShift = Mp4EditMediaShift(track);
            m_openGop = kind == Mp4KindMpeg2Video && ComputeOpenGop(track);
            if (kind == Mp4KindHevc) {
                const Mp4TrackFormat& f = *track->Format();
                HevcSliceHeaderValues(f.configuration.Data(), f.configurationLength, &m_hevcDependentSlices,
                                      &m_hevcExtraSliceBits);
            }
        }
    }

    // An action camera's GPMF track runs in recorded time: its length against the video's gives
    // the slow-motion factor of the frame rate.
    const int64_t videoHeader = m_videoTrack ? m_videoTrack->HeaderDuration() : 0;
    if (m_videoTrack && gpmfDuration > 0 && videoHeader > 0 && gpmfDuration >= 2 * videoHeader &&
        m_videoTrack->TimeTable()->TotalDuration() > 0) {
        // Average rate over the whole track in 100 ns units: 300 samples in 100000000 units give
        // 30.
        const double fps = double(m_videoTrack->Index()->sampleCount) * 1e7 /
                           double(m_videoTrack->TimeTable()->TotalDuration());
        const double x = (double(gpmfDuration) / double(videoHeader)) / fps;
        // A track without samples has an fps of 0 and makes x infinite; the rate then stays not
        // found.
        if (std::isfinite(x)) {
            m_frameRate = x >= 0.95 ? fps * std::trunc(x + 0.5) : fps * std::trunc((x + 0.05) * 10) / 10;
            m_frameRateFound = true;
        }
    } else {
        m_frameRateFound = m_movie->frameRateFound;
        m_frameRate = m_movie->frameRateFound ? m_movie->frameRate : 0;
    }

    // The GPS log is looked up by the file's name, which only the upstream source filter knows.
    // QueryPinInfo hands over a reference to that filter, hence the Release, and the name is the
    // caller's to free.
    if (m_movie->gpsLogFlag) {
        PIN_INFO info{};
        if (SUCCEEDED(m_input->GetConnected()->QueryPinInfo(&info)) && info.pFilter) {
            CComQIPtr<IFileSourceFilter> source(info.pFilter);
            LPSTR name = nullptr;
            if (source && SUCCEEDED(source->GetCurFile(&name, nullptr)) && name) {
                auto log = std::make_unique<CGpsLog>();
                if (log->Load(name, m_movie->creationTime))
                    m_gpsLog = std::move(log);
                CoTaskMemFree(name);
            }
            info.pFilter->Release();
        }
    }

    // The Meta pin has no track and comes last in m_pins. It is also made for a movie without
    // video.
    if (!(m_videoTrack && Mp4IsDvEntryType(m_videoTrack->Format()->entryType))) {
        HRESULT made = S_OK;
        auto pin = std::make_unique<DemuxOutputPin>(this, &m_filterLock, &made, nullptr, "Meta");
        m_metaPin = pin.get();
        m_pins.push_back(pin.get());
        m_ownedPins.push_back(std::move(pin));
    }

    // The room event is manual-reset and starts signalled, so the video thread is not held up at
    // first; the records event is auto-reset and starts clear. Both are kept for later
    // connections.
    if (!m_roomEvent && !(m_roomEvent = CreateEvent(nullptr, TRUE, TRUE, nullptr)))
        hr = HRESULT_FROM_WIN32(GetLastError());
    if (!m_recordsEvent && !(m_recordsEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr)))
        hr = HRESULT_FROM_WIN32(GetLastError());

    m_averageFrameDuration = 0;
    if (m_videoTrack && m_videoTrack->Index()->sampleCount > 0)
        m_averageFrameDuration = int64_t(double(m_videoTrack->TimeTable()->TotalDuration()) /
                                             m_videoTrack->Index()->sampleCount + 0.5);
    // The changed version tells pin enumerators already handed out that their list is stale.
    ++m_PinVersion;
    return hr;
}

// Detaches the pins without destroying them: m_ownedPins keeps the objects until the filter's
// destructor. The movie stays too, but without a video track the video accessors return 0.
void Mpeg4Demultiplexor::ReleaseOutputPins()
{
    for (DemuxOutputPin* pin : m_pins) {
        pin->StopThread();
        if (IPin* peer = pin->GetConnected()) {
            // Disconnecting our pin drops its reference to the peer, so an extra one keeps the
            // peer alive for its own Disconnect.
            peer->AddRef();
            pin->Disconnect();
            peer->Disconnect();
            peer->Release();
        }
    }
    m_pins.clear();
    m_videoPin = m_metaPin = nullptr;
    m_videoTrack = m_metaTrack = nullptr;
    ++m_PinVersion;
}

void Mpeg4Demultiplexor::OnOutputConnected(DemuxOutputPin* pin, IPin* receivePin)
{
    {
        // Any new output connection frees the seeking role, and the next pin that asks for it gets
        // it.
        CAutoLock lock(&m_seekLock);
        m_seekingPin = nullptr;
    }
    if (pin != m_videoPin || !receivePin)
        return;
    PIN_INFO info{};
    CLSID clsid = GUID_NULL;
    if (SUCCEEDED(receivePin->QueryPinInfo(&info)) && info.pFilter) {
        info.pFilter->GetClassID(&clsid);
        info.pFilter->Release();
    }
    // If the decoder's class id could not be read, clsid is still GUID_NULL and preroll marking is
    // off.
    MarkVideoPreroll = clsid == CLSID_QsvAvc || clsid == CLSID_QsvMpeg2 || clsid == CLSID_DtvDvd ||
                       clsid == CLSID_PrerollDecoder;
}

// Reads the values under one lock, so a caller cannot get the start of one seek with the stop of
// another. Null pointers skip a value.
void Mpeg4Demultiplexor::GetSegment(int64_t* start, int64_t* stop, double* rate)
{
    CAutoLock lock(&m_seekLock);
    if (start)
        *start = m_start;
    if (stop)
        *stop = m_stop;
    if (rate)
        *rate = m_rate;
}

// Stores the new stop only; unlike Seek it neither flushes nor restarts the threads.
HRESULT Mpeg4Demultiplexor::SetStop(int64_t stop)
{
    CAutoLock lock(&m_seekLock);
    m_stop = stop;
    return S_OK;
}

void Mpeg4Demultiplexor::StoreRate(double rate)
{
    CAutoLock lock(&m_seekLock);
    m_rate = rate;
}

// Test and claim happen under one lock, so two pins asking at once cannot both win. The owner gets
// true again on later calls.
bool Mpeg4Demultiplexor::TakeSeeking(DemuxOutputPin* pin)
{
    CAutoLock lock(&m_seekLock);
    if (!m_seekingPin)
        m_seekingPin = pin;
    return m_seekingPin == pin;
}

void Mpeg4Demultiplexor::GiveUpSeeking(DemuxOutputPin* pin)
{
    CAutoLock lock(&m_seekLock);
    if (m_seekingPin == pin)
        m_seekingPin = nullptr;
}

// Moves the shared segment. On a stopped filter the values are only stored; otherwise the
// connected pins are flushed, their threads joined, and new threads started on the new segment.
HRESULT Mpeg4Demultiplexor::Seek(int64_t start, int64_t stop, double rate)
{
    bool active;
    {
        CAutoLock lock(&m_filterLock);
        active = m_State != State_Stopped;
    }
    if (active) {
        // The flag, the opened throttle and the flush come before the joins, because a thread
        // waiting for room or blocked in a downstream delivery could otherwise never end.
        m_flushing = true;
        OpenThrottle();
        for (DemuxOutputPin* pin : m_pins)
            if (pin->IsConnected())
                pin->DeliverBeginFlush();
        for (DemuxOutputPin* pin : m_pins)
            if (pin->IsConnected())
                pin->StopThread();
        // Flushing ends downstream only after the threads have stopped, so no sample of the old
        // position can slip in behind it.
        for (DemuxOutputPin* pin : m_pins)
            if (pin->IsConnected())
                pin->DeliverEndFlush();
    }
    // Emptied after the joins, when no connected pin's thread can add records of the old position.
    ClearMetaQueue();
    {
        CAutoLock lock(&m_seekLock);
        m_stop = stop;
        m_latestAudioTime = 0;
        m_start = start;
        m_rate = rate;
    }
    if (active) {
        // The flag is cleared and the segment stored before the threads start, so they begin with
        // the new values and do not take themselves for flushed.
        m_flushing = false;
        for (DemuxOutputPin* pin : m_pins)
            if (pin->IsConnected())
                pin->StartThread();
    }
    return S_OK;
}

} // namespace Mpeg4DemuxNamespace

/*
 * Gathers encoded streams from a changing row of input pins into one movie file. Pause from the
 * stopped state builds a fresh MovieBuilder and hands it the stored settings; the base class then
 * activates the pins, which fetch their tracks through MakeTrack. Stop flushes that movie, writes
 * its movie box, keeps the final duration and drops the builder. Pause and Stop hold the filter
 * lock throughout, and the pin list and settings are changed under the same lock.
 */
#include "writers/Mpeg4Mux.h"

#include "com/Com.h"

#include <cstring>
#include <string>

namespace Mpeg4MuxNamespace {

Mpeg4Mux::Mpeg4Mux(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter("TERN Mpeg-4 Multiplexor", pUnk, &m_lock, CLSID_Mpeg4Mux, phr)
{
    HRESULT hr = S_OK;
    m_output = new (std::nothrow) MuxOutput(this, &m_lock, &hr);
    auto* first = new (std::nothrow) MuxInput(this, &m_lock, &hr, 0, "Input 1");
    if (first)
        m_inputs.push_back(first);
    // Both pins report into the same hr. A pin that could not be allocated outranks it, and on
    // success *phr keeps what the base class left there.
    if ((!m_output || !first) && phr)
        *phr = E_OUTOFMEMORY;
    else if (FAILED(hr) && phr)
        *phr = hr;
}

Mpeg4Mux::~Mpeg4Mux()
{
    delete m_output;
    for (MuxInput* pin : m_inputs)
        delete pin;
    // Retired pins are no longer in m_inputs, so they need their own loop or they would leak.
    for (MuxInput* pin : m_retiredInputs)
        delete pin;
}

CUnknown* Mpeg4Mux::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) { return KobuNewUnknown<Mpeg4Mux>(phr, pUnk, phr); }

HRESULT Mpeg4Mux::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMuxFilter)
        return GetInterface(static_cast<IMuxFilter*>(this), ppv);
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int Mpeg4Mux::GetPinCount()
{
    CAutoLock lock(&m_lock);
    // The extra one is the output, which GetPin places after the inputs: with two inputs it has
    // index 2, and it moves to 3 when a third appears.
    return int(m_inputs.size()) + 1;
}

CBasePin* Mpeg4Mux::GetPin(int n)
{
    CAutoLock lock(&m_lock);
    if (n >= 0 && size_t(n) < m_inputs.size())
        return m_inputs[size_t(n)];
    if (size_t(n) == m_inputs.size())
        return m_output;
    return nullptr;
}

void Mpeg4Mux::OnInputConnected(MuxInput* pin)
{
    CAutoLock lock(&m_lock);
    // Only a connection on the last pin uses up the spare one. Reconnecting a lower pin leaves the
    // list as it is.
    if (m_inputs.empty() || m_inputs.back() != pin)
        return;
    const int number = int(m_inputs.size());
    MuxInput* next = nullptr;
    // Retired pins work as a stack. If pin 2 and then pin 1 were retired, pin 1 is on top and fits
    // again when one input is left, so a caller's old pointer stays valid and numbers keep
    // matching list positions.
    if (!m_retiredInputs.empty() && m_retiredInputs.back()->Number() == number) {
        next = m_retiredInputs.back();
        m_retiredInputs.pop_back();
    } else {
        const std::string name = "Input " + std::to_string(number + 1);
        HRESULT hr = S_OK;
        next = new (std::nothrow) MuxInput(this, &m_lock, &hr, number, name.c_str());
        // Running out of memory here leaves the connection just made intact; there is simply no
        // new spare pin.
        if (!next)
            return;
        if (FAILED(hr)) {
            delete next;
            return;
        }
    }
    m_inputs.push_back(next);
    IncrementPinVersion();
}

void Mpeg4Mux::OnInputDisconnected(MuxInput* pin)
{
    CAutoLock lock(&m_lock);
    // The pin is still connected at this point, so the test looks at its neighbour: the spare last
    // pin goes when the pin just before it disconnects. A pin further down stays listed, because
    // removing it would shift the numbers of those above.
    if (m_inputs.size() < 2 || m_inputs[m_inputs.size() - 2] != pin || m_inputs.back()->IsConnected())
        return;
    m_retiredInputs.push_back(m_inputs.back());
    m_inputs.pop_back();
    IncrementPinVersion();
}

std::shared_ptr<TrackBuilder> Mpeg4Mux::MakeTrack(const AM_MEDIA_TYPE& mt)
{
    // Reached from the pins' Active while Pause holds the filter lock. Pause must have created the
    // movie and tried to open the recovery index by then, since both are read here.
    CAutoLock lock(&m_trackCreationLock);
    if (!m_movie)
        return nullptr;
    return m_movie->MakeTrack(mt, m_recoveryIndex.IsOpen());
}

void Mpeg4Mux::DeliverEndOfStreamOnce()
{
    CAutoLock lock(&m_lock);
    if (m_endDelivered)
        return;
    // Set before delivering, so a second call in the same run returns early. Pause clears it for
    // the next run.
    m_endDelivered = true;
    m_output->DeliverEndOfStream();
}

void Mpeg4Mux::NoteSample(int track, IMediaSample* sample, LONG bytes)
{
    if (!m_recoveryIndex.IsOpen())
        return;
    // The stream is the input pin whose number is the track's.
    const int inputs = int(m_inputs.size());
    const int stream = track < inputs ? track : inputs;
    // The size already includes this sample, so its start lies that many bytes back: size 5000
    // with a 1000-byte sample gives offset 4000.
    const uint64_t offset = uint64_t(m_output->CurrentSize() - bytes);
    m_recoveryIndex.NoteSample(stream, offset, sample, bytes);
}

void Mpeg4Mux::OpenRecoveryIndex()
{
    // The index is named after the file of the downstream sink. If any step of finding that name
    // fails, the run goes on without an index.
    IPin* peer = m_output->GetConnected();
    if (!peer)
        return;
    PIN_INFO info{};
    if (FAILED(peer->QueryPinInfo(&info)) || !info.pFilter)
        return;
    IFileSinkFilter* sink = nullptr;
    HRESULT hr = info.pFilter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink));
    // QueryPinInfo returned a counted filter pointer, which has to be released whether or not the
    // sink interface was found.
    info.pFilter->Release();
    if (FAILED(hr) || !sink)
        return;
    LPSTR name = nullptr;
    hr = sink->GetCurFile(&name, nullptr);
    sink->Release();
    if (FAILED(hr) || !name)
        return;
    std::string fileName = name;
    CoTaskMemFree(name);
    if (fileName.size() > MAX_PATH)
        fileName.resize(MAX_PATH);
    if (!m_recoveryIndex.Open(fileName))
        return;
    // Streams are recorded under their pin numbers, and unconnected pins are skipped, so the
    // numbers may have gaps.
    for (MuxInput* pin : m_inputs) {
        if (!pin->IsConnected())
            continue;
        AM_MEDIA_TYPE mt{};
        if (FAILED(pin->ConnectionMediaType(&mt)))
            continue;
        m_recoveryIndex.WriteStream(pin->Number(), mt);
        FreeMediaType(mt);
    }
}

HRESULT Mpeg4Mux::Pause()
{
    CAutoLock lock(&m_lock);
    // Pausing from the running state must not come in here, or the movie in progress would be
    // replaced.
    if (m_State == State_Stopped) {
        m_output->ResetSize();
        m_movie = std::make_shared<MovieBuilder>(m_output);
        m_movie->SetKeepStartTimes(m_keepStartTimes);
        m_movie->SetMinimumDuration(m_minimumDuration);
        m_movie->SetRotation(m_rotation);
        m_movie->SetTimeLapse(m_metadata.timeLapse);
        m_endDelivered = false;
        if (m_recoveryIndexOn)
            OpenRecoveryIndex();
    }
    // Comes last because activating the pins needs the movie and the state of the index.
    return CBaseFilter::Pause();
}

HRESULT Mpeg4Mux::Stop()
{
    CAutoLock lock(&m_lock);
    if (m_State == State_Stopped)
        return S_OK;
    // The movie is told first, while the pins still have their tracks; the base class then
    // deactivates the pins, and each lets go of its track.
    if (m_movie)
        m_movie->Stop();
    HRESULT hr = CBaseFilter::Stop();
    if (m_movie) {
        m_movie->FlushAtStop();
        m_movie->TakeMetadata(m_metadata);
        REFERENCE_TIME duration = 0;
        // From here on the result of writing the movie box replaces that of the base class. The
        // output is closed only after this write.
        hr = m_movie->WriteMovieBox(&duration);
        // GetCurrentPosition answers with this value once the movie is gone.
        m_finalDuration = duration;
        m_movie.reset();
        m_output->CloseOutput();
    }
    m_recoveryIndex.CloseAndDelete();
    return hr;
}

int Mpeg4Mux::Rotation()
{
    CAutoLock lock(&m_lock);
    return m_rotation;
}

// ---------------------------------------------------------------------------------------------
// IMuxFilter

HRESULT Mpeg4Mux::GetRecoveryIndex()
{
    CAutoLock lock(&m_lock);
    return m_recoveryIndexOn ? S_OK : S_FALSE;
}

HRESULT Mpeg4Mux::SetRecoveryIndex(BOOL on)
{
    CAutoLock lock(&m_lock);
    // Any nonzero BOOL counts as on. S_FALSE tells the caller that nothing changed.
    if (m_recoveryIndexOn == (on != FALSE))
        return S_FALSE;
    m_recoveryIndexOn = on != FALSE;
    return S_OK;
}

HRESULT Mpeg4Mux::GetKeepStartTimes()
{
    CAutoLock lock(&m_lock);
    return m_keepStartTimes ? S_OK : S_FALSE;
}

HRESULT Mpeg4Mux::SetKeepStartTimes(BOOL keep)
{
    CAutoLock lock(&m_lock);
    if (m_keepStartTimes == (keep != FALSE))
        return S_FALSE;
    m_keepStartTimes = keep != FALSE;
    return S_OK;
}

HRESULT Mpeg4Mux::GetMinimumDuration(REFERENCE_TIME* duration)
{
    CheckPointer(duration, E_POINTER);
    CAutoLock lock(&m_lock);
    *duration = m_minimumDuration;
    return S_OK;
}

HRESULT Mpeg4Mux::SetMinimumDuration(REFERENCE_TIME duration)
{
    CAutoLock lock(&m_lock);
    if (m_minimumDuration == duration)
        return S_FALSE;
    m_minimumDuration = duration;
    return S_OK;
}

HRESULT Mpeg4Mux::SetRotation(int degrees)
{
    CAutoLock lock(&m_lock);
    // Brings -360 to -1 into the range 0 to 359, so -90 is stored as 270. Values from zero up are
    // kept as given.
    m_rotation = degrees < 0 ? degrees + 360 : degrees;
    return S_OK;
}

HRESULT Mpeg4Mux::SetMetadata(DWORD creationLow, DWORD creationHigh, DWORD modificationLow, DWORD modificationHigh,
                              int timeZoneMinutes, DWORD sourceLow, DWORD sourceHigh, double latitude,
                              double longitude, double altitude, int dateSource, double timeLapse, const char* make,
                              const char* model)
{
    CAutoLock lock(&m_lock);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 4294967298.
    m_metadata.creationTime = (uint64_t(creationHigh) << 32) | creationLow;
    m_metadata.modificationTime = (uint64_t(modificationHigh) << 32) | modificationLow;
    m_metadata.timeZoneMinutes = timeZoneMinutes;
    m_metadata.sourceTime = (uint64_t(sourceHigh) << 32) | sourceLow;
    m_metadata.latitude = latitude;
    m_metadata.longitude = longitude;
    m_metadata.altitude = altitude;
    m_metadata.dateSource = dateSource;
    m_metadata.timeLapse = timeLapse;
    m_metadata.make = make ? make : "";
    m_metadata.model = model ? model : "";
    return S_OK;
}

} // namespace Mpeg4MuxNamespace

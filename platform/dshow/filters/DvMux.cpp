/*
 * Joins a DV video stream with up to two PCM audio streams into interleaved DV frames. A frame
 * whose audio has already come goes straight to SendFrame; otherwise it is queued, and Push sends
 * it once AudioNeeded finds enough samples. SendFrame takes each frame's share from the audio
 * queues, writes it in where needed and delivers. The queues are guarded by m_streamLock, the pins
 * by m_lock, which streaming calls take inside the former. Each thread waits for the other only
 * after releasing m_streamLock, since the other needs it to make progress.
 */
#include "dshow/filters/DvMux.h"

#include "dshow/filters/DvDif.h"
#include "dshow/base/VideoFormats.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

constexpr LONG kOutputBuffers = 4;
// The input buffers a frame is lent from: what the output may hold, and two for the source to go
// on with.
constexpr LONG kLendingInputBuffers = kOutputBuffers + 2;
// Frames held for audio that has not come; past this the frames go with what audio there is, so
// that a stalled audio stream cannot pile up video without end.
constexpr size_t kMaxWaitingFrames = 250;
// Interleaved values (two a stereo sample) an audio stream may queue ahead of the video: a second.
constexpr size_t kMaxAudioAhead = 2 * 48000;
// Frames the video may queue ahead of its audio before its thread waits for the audio's.
constexpr size_t kMaxVideoAhead = 25;
// Buffers of frames sent, kept for the next frames that wait.
constexpr size_t kSpareFrames = 4;
// The frames whose packs may complete the output's DVINFO, as a source's analysis reads them.
constexpr int kInfoFrames = 30;

// The result points into the format block of mt, so it holds only as long as that type lives and
// is not set anew. A block shorter than a DVINFO gives null.
const DVINFO* DvInfoOf(const CMediaType& mt)
{
    if (*mt.FormatType() != FORMAT_DvInfo || mt.FormatLength() < sizeof(DVINFO) || !mt.Format())
        return nullptr;
    return reinterpret_cast<const DVINFO*>(mt.Format());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CDVMuxFilter

CDVMuxFilter::CDVMuxFilter(LPUNKNOWN pUnk, HRESULT* phr) : CBaseFilter("DV Muxer", pUnk, &m_lock, CLSID_DVMux, phr)
{
    // The last argument is the stream's index into m_audioState; -1 marks the video pin, and the
    // pin methods tell the two kinds apart by its sign.
    m_pVideo = new (std::nothrow) CDVMuxInputPin(this, phr, "Video", -1);
    auto* pAudio = new (std::nothrow) CDVMuxInputPin(this, phr, "Audio0", 0);
    m_pOutput = new (std::nothrow) CDVMuxOutputPin(this, phr);
    if (pAudio)
        m_audio.push_back(pAudio);
    if ((!m_pVideo || !pAudio || !m_pOutput) && phr)
        *phr = E_OUTOFMEMORY;
}

CDVMuxFilter::~CDVMuxFilter()
{
    delete m_pVideo;
    for (CDVMuxInputPin* p : m_audio)
        delete p;
    delete m_pOutput;
}

CUnknown* CDVMuxFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CDVMuxFilter>(phr, pUnk, phr);
}

int CDVMuxFilter::GetPinCount()
{
    CAutoLock lock(&m_lock);
    return 2 + static_cast<int>(m_audio.size());
}

CBasePin* CDVMuxFilter::GetPin(int n)
{
    CAutoLock lock(&m_lock);
    // The order is video, audio pins, output. The output's index therefore moves from 2 to 3 when
    // a second audio pin appears.
    if (n == 0)
        return m_pVideo;
    if (n > 0 && n <= static_cast<int>(m_audio.size()))
        return m_audio[static_cast<size_t>(n - 1)];
    if (n == static_cast<int>(m_audio.size()) + 1)
        return m_pOutput;
    return nullptr;
}

// The loop removes the last pin only while the one before it is free as well, so one pin is left
// at the least. When that one is connected, a second is added for another stream.
void CDVMuxFilter::UpdateAudioPins()
{
    CAutoLock lock(&m_lock);
    // One free audio pin beside the connected ones, at most two in all.
    while (m_audio.size() > 1 && !m_audio.back()->IsConnected() && !m_audio[m_audio.size() - 2]->IsConnected()) {
        delete m_audio.back();
        m_audio.pop_back();
    }
    if (m_audio.size() < 2 && m_audio.back()->IsConnected()) {
        HRESULT hr = S_OK;
        auto* pAudio = new (std::nothrow) CDVMuxInputPin(this, &hr, "Audio1", 1);
        if (pAudio)
            m_audio.push_back(pAudio);
    }
    // Tells whoever enumerates the pins that an enumeration begun earlier is out of date.
    IncrementPinVersion();
}

std::vector<CDVMuxInputPin*> CDVMuxFilter::ConnectedAudio()
{
    CAutoLock lock(&m_lock);
    std::vector<CDVMuxInputPin*> pins;
    for (CDVMuxInputPin* p : m_audio)
        if (p->IsConnected())
            pins.push_back(p);
    return pins;
}

bool CDVMuxFilter::VideoIsPal()
{
    if (!m_pVideo->IsConnected())
        return true;
    const CMediaType& mt = m_pVideo->CurrentMediaType();
    // The 50/60 flag is bit 0x20 in the third byte of the VAUX source pack: 0xFF20FFFF shifted by
    // 16 gives 0xFF20, which has the bit and means PAL, while 0xFF00FFFF does not. All ones means
    // that the pack is unknown, and PAL is assumed.
    if (const DVINFO* info = DvInfoOf(mt)) {
        if (info->dwDVVAuxSrc != 0xFFFFFFFF)
            return ((info->dwDVVAuxSrc >> 16) & 0x20) != 0;
        return true;
    }
    if (const BITMAPINFOHEADER* bih = KobuVideoBitmapHeader(mt))
        return std::labs(bih->biHeight) != 480;
    return true;
}

// Builds the DVINFO the output offers before a frame has been seen. All ones stand for unknown
// packs; what the video's type knows replaces them, and connected audio then sets the audio packs.
// SendFrame corrects the result from the real frames.
void CDVMuxFilter::GuessDvInfo(DVINFO* info)
{
    std::memset(info, 0xFF, sizeof(*info));
    info->dwDVReserved[0] = info->dwDVReserved[1] = 0;
    const bool pal = VideoIsPal();
    if (m_pVideo->IsConnected()) {
        if (const DVINFO* in = DvInfoOf(m_pVideo->CurrentMediaType()))
            *info = *in;
    }
    // Fills in just the 50/60 flag: for PAL, 0x20 << 16 turns 0xFF00FFFF into 0xFF20FFFF, which
    // VideoIsPal reads back as PAL.
    if (info->dwDVVAuxSrc == 0xFFFFFFFF)
        info->dwDVVAuxSrc = 0xFF00FFFF | (DWORD(pal ? 0x20 : 0x00) << 16);
    auto audio = ConnectedAudio();
    if (audio.empty())
        return;
    const int pairs = static_cast<int>(audio.size());
    BYTE source[5], control[5];
    const int samples = dvdif::SamplesForFrame(m_rate, pal, 0);
    dvdif::AauxPacks(m_rate, pal, pairs, 0, samples, source, control);
    info->dwDVAAuxSrc = dvdif::PackDword(source);
    info->dwDVAAuxCtl = dvdif::PackDword(control);
    dvdif::AauxPacks(m_rate, pal, pairs, 1, samples, source, control);
    info->dwDVAAuxSrc1 = dvdif::PackDword(source);
    info->dwDVAAuxCtl1 = dvdif::PackDword(control);
}

CMediaType CDVMuxFilter::OutputType(const DVINFO& info)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Interleaved);
    mt.SetSubtype(&MEDIASUBTYPE_dvsd);
    mt.SetFormatType(&FORMAT_DvInfo);
    mt.SetSampleSize(1);
    mt.SetTemporalCompression(FALSE);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
    return mt;
}

HRESULT CDVMuxFilter::Pause()
{
    CAutoLock lock(&m_lock);
    // Only a start from the stopped state begins afresh; pausing a running graph keeps the queued
    // frames and audio. The reset comes before CBaseFilter::Pause, which activates the pins and so
    // lets samples in.
    if (m_State == State_Stopped) {
        CAutoLock streamLock(&m_streamLock);
        ResetStreaming();
        ReleaseWaits(true);
    }
    return CBaseFilter::Pause();
}

HRESULT CDVMuxFilter::Stop()
{
    // A streaming thread may be asleep in one of the waits, so it is woken first. The stream lock
    // is taken only after CBaseFilter::Stop has returned: streaming calls take m_lock while they
    // hold m_streamLock, and nesting the two the other way here could deadlock.
    ReleaseWaits(false);
    HRESULT hr = CBaseFilter::Stop();
    CAutoLock streamLock(&m_streamLock);
    ResetStreaming();
    return hr;
}

// Expects m_streamLock to be held. Empty thread ids mean that no sample of that kind has come yet,
// and m_firstFrame makes the next DV frame announce its packs again.
void CDVMuxFilter::ResetStreaming()
{
    m_frames.clear();
    m_spare.clear();
    for (AudioState& a : m_audioState) {
        a.samples.clear();
        a.rateChanges.clear();
        a.ended = false;
    }
    m_videoEnded = false;
    m_eosSent = false;
    m_firstFrame = true;
    m_infoFrames = 0;
    m_frameNumber = 0;
    m_videoThread = std::thread::id();
    m_audioThread = std::thread::id();
    m_audioStalled = false;
    AudioQueued(0);
    AudioQueued(1);
    FramesQueued();
}

// Publishes the queue length for WaitForVideo, which does not hold m_streamLock. Taking and
// dropping m_roomMutex before the notify closes a gap: a waiter that has just tested the old
// length is then either asleep and gets the notify, or has yet to test and sees the new length.
// Without it the wake-up could be lost.
void CDVMuxFilter::AudioQueued(int audio)
{
    m_audioQueued[audio] = m_audioState[audio].samples.size();
    {
        std::lock_guard<std::mutex> room(m_roomMutex);
    }
    m_room.notify_all();
}

void CDVMuxFilter::FramesQueued()
{
    m_framesQueued = m_frames.size();
    {
        std::lock_guard<std::mutex> room(m_roomMutex);
    }
    m_room.notify_all();
}

// False ends the current waits and lets later ones pass at once; true allows waiting again.
void CDVMuxFilter::ReleaseWaits(bool mayWait)
{
    {
        std::lock_guard<std::mutex> room(m_roomMutex);
        m_mayWait = mayWait;
    }
    m_room.notify_all();
}

void CDVMuxFilter::WaitForVideo(int audio)
{
    // Video not seen yet, or brought by this very thread, would never come while it waits.
    const std::thread::id video = m_videoThread;
    if (video == std::thread::id() || video == std::this_thread::get_id())
        return;
    // Sleeps while more than 96000 values are queued, which is one second of stereo at 48 kHz or
    // one and a half at 32 kHz. There is no timeout: SendFrame ends the wait by taking samples, or
    // ReleaseWaits does on stop, flush or the end of the video.
    std::unique_lock<std::mutex> room(m_roomMutex);
    m_room.wait(room, [&] { return !m_mayWait || m_audioQueued[audio] <= kMaxAudioAhead; });
}

void CDVMuxFilter::WaitForAudio()
{
    // If one thread brings both streams, it must return to fetch the audio, so it does not wait.
    if (m_audioStalled || m_audioThread.load() == std::this_thread::get_id())
        return;
    std::unique_lock<std::mutex> room(m_roomMutex);
    // The wait starts at the 26th queued frame and lasts a second at most. When it runs out,
    // m_audioStalled turns off further waits until audio arrives again, so a silent source costs
    // one second and not one for each frame.
    if (!m_room.wait_for(room, std::chrono::seconds(1),
                         [&] { return !m_mayWait || m_framesQueued <= kMaxVideoAhead; }))
        m_audioStalled = true;
}

HRESULT CDVMuxFilter::ReceiveVideo(IMediaSample* pSample)
{
    HRESULT hr = S_OK;
    {
        // The lock ends with this scope: the audio thread needs it to queue the very samples
        // WaitForAudio waits for.
        CAutoLock lock(&m_streamLock);
        hr = QueueVideo(pSample);
    }
    WaitForAudio();
    return hr;
}

HRESULT CDVMuxFilter::QueueVideo(IMediaSample* pSample)
{
    BYTE* p = nullptr;
    pSample->GetPointer(&p);
    const LONG length = pSample->GetActualDataLength();
    if (!p || length <= 0)
        return S_OK;
    FrameTimes t;
    // The result itself is kept, not just success or failure, because SendFrame treats a start
    // without a stop time differently from a full pair.
    t.timeResult = pSample->GetTime(&t.start, &t.stop);
    t.mediaTime = pSample->GetMediaTime(&t.mediaStart, &t.mediaStop) == S_OK;
    t.discontinuity = pSample->IsDiscontinuity() == S_OK;
    m_videoThread = std::this_thread::get_id();
    HRESULT hr = S_OK;
    int need = 0;
    // The short way is open only when no older frame waits, as otherwise this one would overtake
    // it. The 1 counts this frame as the only one waiting.
    if (m_frames.empty() && (need = AudioNeeded(p, length, 1)) >= 0) {
        // Its audio has come: the frame goes out straight from the sample, not copied to wait.
        hr = SendFrame(p, length, t, need, pSample);
        // An output that is not connected is no error for the source, which would otherwise stop
        // sending.
        hr = hr == VFW_E_NOT_CONNECTED ? S_OK : hr;
    } else {
        QueuedFrame f;
        // A spare buffer keeps its capacity, so after the first few frames queuing usually needs
        // no new memory.
        if (!m_spare.empty()) {
            f.data = std::move(m_spare.back());
            m_spare.pop_back();
        }
        f.data.assign(p, p + length);
        f.times = t;
        m_frames.push_back(std::move(f));
        hr = Push();
    }
    FramesQueued();
    return hr;
}

void CDVMuxFilter::SetAudioRate(int audio, int rate)
{
    CAutoLock lock(&m_streamLock);
    AudioState& a = m_audioState[audio];
    // The change is noted at the current end of the queue: with 3840 values queued, the new rate
    // applies from value 3840 on. AudioNeeded puts it into force when that position has come down
    // to 0.
    a.rateChanges.emplace_back(a.samples.size(), rate);
}

HRESULT CDVMuxFilter::ReceiveAudio(int audio, IMediaSample* pSample)
{
    HRESULT hr = S_OK;
    {
        CAutoLock lock(&m_streamLock);
        hr = QueueAudio(audio, pSample);
    }
    WaitForVideo(audio);
    return hr;
}

HRESULT CDVMuxFilter::QueueAudio(int audio, IMediaSample* pSample)
{
    CDVMuxInputPin* pPin = nullptr;
    {
        // The pin is looked up under the filter lock because UpdateAudioPins may remove pins.
        CAutoLock filterLock(&m_lock);
        if (audio < static_cast<int>(m_audio.size()))
            pPin = m_audio[static_cast<size_t>(audio)];
    }
    if (!pPin)
        return S_OK;
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(pPin->CurrentMediaType().Format());
    BYTE* p = nullptr;
    pSample->GetPointer(&p);
    const LONG length = pSample->GetActualDataLength();
    if (!p || length <= 0 || !wfx)
        return S_OK;
    const auto* in = reinterpret_cast<const int16_t*>(p);
    const size_t values = static_cast<size_t>(length) / 2;
    std::deque<int16_t>& out = m_audioState[audio].samples;
    // The queue always holds stereo pairs. Mono values are written twice, so 1000 of them become
    // 2000; for stereo an odd last value is dropped, 1601 becoming 1600, since it would swap left
    // and right from then on.
    if (wfx->nChannels == 1) {
        for (size_t i = 0; i < values; ++i) {
            out.push_back(in[i]);
            out.push_back(in[i]);
        }
    } else {
        out.insert(out.end(), in, in + (values & ~size_t(1)));
    }
    m_audioThread = std::this_thread::get_id();
    m_audioStalled = false;
    const HRESULT hr = Push();
    // Both lengths are published after Push, which may have sent frames and used up samples, so
    // each thread's wait tests what is really left.
    AudioQueued(audio);
    FramesQueued();
    return hr;
}

void CDVMuxFilter::AudioEnded(int audio)
{
    CAutoLock lock(&m_streamLock);
    // AudioNeeded stops waiting for an ended stream, so frames held back for it may be able to go
    // now.
    m_audioState[audio].ended = true;
    Push();
    FramesQueued();
}

void CDVMuxFilter::VideoEnded()
{
    CAutoLock lock(&m_streamLock);
    m_videoEnded = true;
    // If frames still wait for audio, the end of stream is not sent here but by the later Push
    // that empties the queue. No more video will come to use up audio, so the audio thread must
    // not be left waiting for it.
    Push();
    ReleaseWaits(false);
}

// Returns the sample pairs the next frame takes, or -1 while it must go on waiting. The caller
// passes the number of frames waiting, this one included.
int CDVMuxFilter::AudioNeeded(const BYTE* data, LONG size, size_t waiting)
{
    const bool pal = dvdif::LooksLikeFrame(data, size) ? dvdif::IsPal(data) : VideoIsPal();
    auto audio = ConnectedAudio();
    if (!audio.empty()) {
        // Changes that have reached the head of the queue take effect with this frame. The first
        // connected stream sets the rate for the whole output.
        auto& changes = m_audioState[audio[0]->Audio()].rateChanges;
        while (!changes.empty() && changes.front().first == 0) {
            m_rate = changes.front().second;
            changes.pop_front();
        }
    }
    // The count depends on the frame number because the rate need not divide evenly into frames:
    // 48000 / 25 is exactly 1920, but 44100 at 29.97 frames a second is no whole number.
    const int need = dvdif::SamplesForFrame(m_rate, pal, m_frameNumber);
    // A frame that holds its own audio waits for as many samples, to see whether they are the same.
    const size_t wait = size_t(std::max(need, OwnSamples(data, size)));
    for (CDVMuxInputPin* pPin : audio) {
        const AudioState& a = m_audioState[pPin->Audio()];
        // The queue counts values, two to a pair: 3000 values are 1500 pairs, too few for a frame
        // of 1920. An ended stream or 250 waiting frames let the frame go regardless, and
        // SendFrame fills the gap with silence.
        if (a.samples.size() / 2 < wait && !a.ended && waiting < kMaxWaitingFrames)
            return -1;
    }
    return need;
}

// Zero stands for data that is no DV frame or has no readable audio, and KeepsOwnAudio then
// refuses at once.
int CDVMuxFilter::OwnSamples(const BYTE* data, LONG size)
{
    dvdif::AudioInfo info;
    if (!dvdif::LooksLikeFrame(data, size) || !dvdif::ReadAudioInfo(data, size, 0, &info))
        return 0;
    return info.samples;
}

// True when the queued samples are the same as the sound already in the frame, for each connected
// stream. Any doubt gives false, and the audio is then written anew. It only looks at the queues;
// SendFrame takes the samples out.
bool CDVMuxFilter::KeepsOwnAudio(const BYTE* data, LONG size, int own, int need,
                                 const std::vector<CDVMuxInputPin*>& audio)
{
    if (own <= 0 || audio.empty() || audio.size() > 2)
        return false;
    bool silent = true;
    for (size_t i = 0; i < audio.size(); ++i) {
        dvdif::AudioInfo info;
        if (!dvdif::ReadAudioInfo(data, size, int(i), &info) || info.samples != own)
            return false;
        // The rate is the one the stream gives these very samples, not its pin's latest type: that
        // follows what has arrived, and a frame's fate must not hang on the other thread's pace.
        if (info.rate != m_rate)
            return false;
        const AudioState& state = m_audioState[audio[i]->Audio()];
        const std::deque<int16_t>& queued = state.samples;
        const size_t values = size_t(own) * 2;
        // Fewer samples than the frame holds can be left when a stream has ended or the limit on
        // waiting frames was reached.
        if (queued.size() < values)
            return false;
        // A rate change inside this frame's samples rules a match out. One at exactly values
        // belongs to the next frame and does no harm.
        for (const auto& change : state.rateChanges)
            if (change.first > 0 && change.first < values)
                return false;
        std::vector<int16_t>& decoded = m_scratch[i];
        decoded.assign(size_t(dvdif::MaxSamples(info.rate, info.pal)) * 2, 0);
        if (dvdif::DecodeAudio(data, size, int(i), info, decoded.data()) != own)
            return false;
        for (size_t v = 0; v < values; ++v) {
            // 12-bit sound is the same when it stores the same 12-bit codes, however it was widened.
            const bool same = info.twelveBit ? dvdif::Compress12(decoded[v]) == dvdif::Compress12(queued[v])
                                             : decoded[v] == queued[v];
            if (!same)
                return false;
            silent = silent && decoded[v] == 0;
        }
    }
    // Silence matches silence of any length: the stream's share of it decides the frame's count.
    return !silent || own == need;
}

// Expects m_streamLock to be held and need to come from AudioNeeded for this same frame. The
// source is the sample that data lies in, or null for a queued copy, which cannot be lent. The
// audio is used up even if nothing can be delivered, so sound and picture stay in step.
HRESULT CDVMuxFilter::SendFrame(BYTE* data, LONG size, const FrameTimes& t, int need, IMediaSample* source)
{
    const bool isFrame = dvdif::LooksLikeFrame(data, size);
    auto audio = ConnectedAudio();
    // A frame whose audio need not change is copied byte for byte: its packs, its 12-bit pairs
    // and its own sample count stay.
    const int own = isFrame ? OwnSamples(data, size) : 0;
    const bool keep = KeepsOwnAudio(data, size, own, need, audio);
    const bool withAudio = !audio.empty() && isFrame && !keep;
    const int16_t* stereo[2] = {nullptr, nullptr};
    for (size_t i = 0; i < audio.size(); ++i) {
        AudioState& a = m_audioState[audio[i]->Audio()];
        // A kept frame uses up as many samples as it holds itself, not as many as its share, so
        // the next frame's audio starts where this one's ends.
        const size_t take = std::min(a.samples.size() & ~size_t(1), size_t(keep ? own : need) * 2);
        if (withAudio && i < 2) {
            std::vector<int16_t>& buffer = m_scratch[i];
            // Starts as silence, so a short queue is padded: with 500 pairs left of 1920, 1000
            // values are copied and the other 2840 stay zero.
            buffer.assign(size_t(need) * 2, 0);
            std::copy(a.samples.begin(), a.samples.begin() + long(take), buffer.begin());
            stereo[i] = buffer.data();
        }
        a.Drop(take);
        // Publishes the shorter queue at once, so the audio thread can go on while this frame is
        // being delivered.
        AudioQueued(audio[i]->Audio());
    }
    const int pairs = static_cast<int>(std::min<size_t>(audio.size(), 2));

    IMediaSample* pOut = nullptr;
    HRESULT hr = m_pOutput->IsConnected() ? S_OK : VFW_E_NOT_CONNECTED;
    // A frame the output's buffer would cut is copied, as the cut is made there.
    const bool lend = SUCCEEDED(hr) && source && m_pVideo->Lends() && m_pOutput->m_pLender &&
                      size <= m_pOutput->m_bufferSize;
    if (lend) {
        // The audio is written into the source's own buffer, which is why NotifyAllocator rules
        // out lending for a read-only input.
        if (withAudio)
            dvdif::WriteAudio(data, size, m_rate, pairs, stereo, need);
        hr = m_pOutput->m_pLender->Lend(source, data, size, &pOut);
    } else if (SUCCEEDED(hr)) {
        hr = m_pOutput->GetDeliveryBuffer(&pOut, nullptr, nullptr, 0);
    }
    if (SUCCEEDED(hr)) {
        BYTE* pDst = nullptr;
        pOut->GetPointer(&pDst);
        const LONG copy = lend ? size : std::min(size, pOut->GetSize());
        if (!lend && withAudio && copy < size) {
            // The audio goes where the whole frame puts it, then the frame is cut to the buffer.
            m_cut.assign(data, data + size);
            dvdif::WriteAudio(m_cut.data(), size, m_rate, pairs, stereo, need);
            std::memcpy(pDst, m_cut.data(), size_t(copy));
        } else if (!lend) {
            std::memcpy(pDst, data, size_t(copy));
            // With audio to write, this branch is reached only if copy equals size, so the whole
            // frame fits the output buffer.
            if (withAudio)
                dvdif::WriteAudio(pDst, size, m_rate, pairs, stereo, need);
        }
        pOut->SetActualDataLength(copy);
        FrameTimes times = t;
        if (times.timeResult == S_OK)
            pOut->SetTime(&times.start, &times.stop);
        else if (SUCCEEDED(times.timeResult))
            pOut->SetTime(&times.start, nullptr);
        if (times.mediaTime)
            pOut->SetMediaTime(&times.mediaStart, &times.mediaStop);
        pOut->SetSyncPoint(TRUE);
        pOut->SetDiscontinuity(t.discontinuity);
        const DVINFO* current = DvInfoOf(m_pOutput->CurrentMediaType());
        // After the first frame the packs are read again only while the output's DVINFO is
        // incomplete, and for 30 frames at most, so a stream that never has a pack does not cost a
        // search in each frame.
        if (isFrame && (m_firstFrame || (m_infoFrames < kInfoFrames && current && !dvdif::DvInfoComplete(*current)))) {
            // The first frame tells the packs for sure; a pack it lacks comes from the first later
            // frame that has it.
            DVINFO info;
            // A cut frame may lack packs the whole one has, so the uncut data is read, with the
            // new audio in it where audio was written.
            if (copy < size)
                dvdif::ReadDvInfo(withAudio ? m_cut.data() : data, size, &info);
            else
                dvdif::ReadDvInfo(pDst, copy, &info);
            DVINFO next = info;
            if (!m_firstFrame && current) {
                // Known packs stay as they are, and FillDvInfo adds to them from this frame. It
                // works on a copy, as current points into the pin's type, which SetMediaType
                // replaces below.
                next = *current;
                dvdif::FillDvInfo(info, &next);
            }
            if (!current || std::memcmp(current, &next, sizeof(next)) != 0) {
                CMediaType mt = OutputType(next);
                m_pOutput->SetMediaType(&mt);
                // The sample carries the new type downstream, but only when the DVINFO has really
                // changed.
                pOut->SetMediaType(&mt);
            }
            ++m_infoFrames;
        }
        m_firstFrame = false;
        hr = m_pOutput->Deliver(pOut);
        pOut->Release();
    }
    // Counted even without a delivery, because the frame's share of audio is gone and the next
    // count must follow on from it.
    ++m_frameNumber;
    return hr;
}

// Sends waiting frames from the front until one lacks audio. It is called with m_streamLock held
// after each event that could free a frame: new samples, a queued frame or the end of a stream.
HRESULT CDVMuxFilter::Push()
{
    HRESULT result = S_OK;
    while (!m_frames.empty()) {
        QueuedFrame& f = m_frames.front();
        const LONG size = static_cast<LONG>(f.data.size());
        const int need = AudioNeeded(f.data.data(), size, m_frames.size());
        if (need < 0)
            break;
        const HRESULT hr = SendFrame(f.data.data(), size, f.times, need, nullptr);
        // The first failure is kept for the caller, but the loop goes on.
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
        // The buffer is moved away only after SendFrame has finished reading from it.
        if (m_spare.size() < kSpareFrames)
            m_spare.push_back(std::move(f.data));
        m_frames.pop_front();
    }
    // The end of stream follows the last waiting frame and goes out once; m_eosSent guards against
    // the later calls that audio still makes.
    if (m_videoEnded && m_frames.empty() && !m_eosSent) {
        m_eosSent = true;
        if (m_pOutput->IsConnected())
            m_pOutput->DeliverEndOfStream();
    }
    return result == VFW_E_NOT_CONNECTED ? S_OK : result;
}

// ---------------------------------------------------------------------------------------------
// CDVMuxInputPin

CDVMuxInputPin::CDVMuxInputPin(CDVMuxFilter* pFilter, HRESULT* phr, LPCSTR pName, int audio)
    : CBaseInputPin("DV Muxer input", pFilter, &pFilter->m_lock, phr, pName), m_pMux(pFilter), m_audio(audio)
{
}

HRESULT CDVMuxInputPin::CheckMediaType(const CMediaType* pmt)
{
    if (m_audio < 0) {
        if (*pmt->Subtype() != MEDIASUBTYPE_dvsd)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (*pmt->Type() == MEDIATYPE_Interleaved)
            return DvInfoOf(*pmt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        if (*pmt->Type() == MEDIATYPE_Video)
            return KobuVideoBitmapHeader(*pmt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The last two bytes of a WAVEFORMATEX are cbSize, which PCM formats may leave out, so 16 of
    // the 18 bytes are enough.
    if (*pmt->Type() != MEDIATYPE_Audio || *pmt->FormatType() != FORMAT_WaveFormatEx ||
        pmt->FormatLength() < sizeof(WAVEFORMATEX) - 2 || !pmt->Format())
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(pmt->Format());
    if (wfx->wFormatTag != WAVE_FORMAT_PCM || wfx->wBitsPerSample != 16 || wfx->nChannels < 1 || wfx->nChannels > 2)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const DWORD rate = wfx->nSamplesPerSec;
    if (rate != 48000 && rate != 44100 && rate != 32000)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Two streams only fit as 12-bit four-channel audio, which is 32 kHz.
    bool otherConnected = false;
    for (CDVMuxInputPin* p : m_pMux->ConnectedAudio())
        if (p != this)
            otherConnected = true;
    // Both the new type and the rate in use must be 32 kHz, so a second stream is refused beside a
    // 48 kHz one.
    if (otherConnected && (rate != 32000 || m_pMux->m_rate != 32000))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CDVMuxInputPin::GetMediaType(int iPosition, CMediaType*)
{
    return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT CDVMuxInputPin::CompleteConnect(IPin* pReceivePin)
{
    HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr))
        return hr;
    if (m_audio >= 0) {
        // Sets the rate the output starts with. The connection also uses up the free audio pin, so
        // UpdateAudioPins may add another.
        m_pMux->m_rate = static_cast<int>(reinterpret_cast<const WAVEFORMATEX*>(m_mt.Format())->nSamplesPerSec);
        m_pMux->UpdateAudioPins();
    }
    return S_OK;
}

HRESULT CDVMuxInputPin::BreakConnect()
{
    HRESULT hr = CBaseInputPin::BreakConnect();
    if (m_audio >= 0) {
        // Called while the pin still counts as connected; the pins settle on the next change.
        m_pMux->IncrementPinVersion();
    }
    return hr;
}

HRESULT CDVMuxInputPin::Receive(IMediaSample* pSample)
{
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK)
        return hr;
    if (m_SampleProps.dwStreamId != AM_STREAM_MEDIA)
        return S_OK;
    AM_MEDIA_TYPE* pType = nullptr;
    if (m_audio >= 0 && (m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) && pSample->GetMediaType(&pType) == S_OK &&
        pType) {
        // A tape changes its sampling rate between recordings: the frames from here on carry the new one.
        const CMediaType changed(*pType);
        DeleteMediaType(pType);
        if (FAILED(CheckMediaType(&changed)))
            return VFW_E_TYPE_NOT_ACCEPTED;
        // Order matters here: the pin's type is set first because QueueAudio reads the channel
        // count from it, and the rate change is noted before this sample is queued, so it lies
        // exactly in front of the sample's first value.
        SetMediaType(&changed);
        m_pMux->SetAudioRate(m_audio, static_cast<int>(reinterpret_cast<const WAVEFORMATEX*>(changed.Format())->nSamplesPerSec));
    }
    return m_audio < 0 ? m_pMux->ReceiveVideo(pSample) : m_pMux->ReceiveAudio(m_audio, pSample);
}

HRESULT CDVMuxInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    HRESULT hr = CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
    if (FAILED(hr) || m_audio >= 0)
        return hr;
    // Decides whether SendFrame may pass the source's buffers on instead of copying. That takes at
    // least 6 of them: 4 the output may hold and 2 for the source to fill meanwhile.
    ALLOCATOR_PROPERTIES props{};
    // A read-only input is shared with another branch (a tee), and a short one could run dry while
    // the output holds its frames.
    m_bLends = !bReadOnly && SUCCEEDED(pAllocator->GetProperties(&props)) &&
               props.cBuffers >= kLendingInputBuffers;
    return S_OK;
}

HRESULT CDVMuxInputPin::EndOfStream()
{
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    if (m_audio < 0)
        m_pMux->VideoEnded();
    else
        m_pMux->AudioEnded(m_audio);
    return S_OK;
}

HRESULT CDVMuxInputPin::BeginFlush()
{
    // The order avoids a deadlock. New samples are refused first, then waiting threads are woken.
    // The flush goes downstream before m_streamLock is taken, because a thread blocked in a
    // delivery holds that lock and may return only when downstream flushes.
    CBaseInputPin::BeginFlush();
    m_pMux->ReleaseWaits(false);
    if (m_audio < 0) {
        if (m_pMux->m_pOutput->IsConnected())
            m_pMux->m_pOutput->DeliverBeginFlush();
        CAutoLock lock(&m_pMux->m_streamLock);
        m_pMux->m_frames.clear();
        for (auto& a : m_pMux->m_audioState) {
            a.samples.clear();
            a.rateChanges.clear();
        }
        m_pMux->AudioQueued(0);
        m_pMux->AudioQueued(1);
        m_pMux->FramesQueued();
    }
    return S_OK;
}

HRESULT CDVMuxInputPin::EndFlush()
{
    if (m_audio < 0) {
        CAutoLock lock(&m_pMux->m_streamLock);
        // Undoes what VideoEnded set, so that video can follow the flush, the threads may wait for
        // each other again and a new end of stream can be sent.
        m_pMux->m_videoEnded = false;
        m_pMux->ReleaseWaits(true);
        m_pMux->m_eosSent = false;
        if (m_pMux->m_pOutput->IsConnected())
            m_pMux->m_pOutput->DeliverEndFlush();
    } else {
        CAutoLock lock(&m_pMux->m_streamLock);
        m_pMux->m_audioState[m_audio].ended = false;
    }
    return CBaseInputPin::EndFlush();
}

HRESULT CDVMuxInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    CBasePin::NewSegment(tStart, tStop, dRate);
    // Output times are copied from the video samples, so the video's segment is the one that
    // applies downstream.
    if (m_audio < 0 && m_pMux->m_pOutput->IsConnected())
        m_pMux->m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CDVMuxOutputPin

CDVMuxOutputPin::CDVMuxOutputPin(CDVMuxFilter* pFilter, HRESULT* phr)
    : CBaseOutputPin("DV Muxer output", pFilter, &pFilter->m_lock, phr, "Output"), m_pMux(pFilter)
{
}

HRESULT CDVMuxOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (KobuPosPassThru::Answers(riid))
        return m_position.QueryInterface(GetOwner(), m_pMux->m_pVideo, riid, ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CDVMuxOutputPin::CheckMediaType(const CMediaType* pmt)
{
    if (!m_pMux->m_pVideo->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // The DVINFO is required because SendFrame compares each early frame's packs with the one in
    // the connected type.
    if (*pmt->Type() != MEDIATYPE_Interleaved || *pmt->Subtype() != MEDIASUBTYPE_dvsd || !DvInfoOf(*pmt))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CDVMuxOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (!m_pMux->m_pVideo->IsConnected())
        return VFW_E_NOT_CONNECTED;
    DVINFO info;
    m_pMux->GuessDvInfo(&info);
    *pMediaType = m_pMux->OutputType(info);
    return S_OK;
}

HRESULT CDVMuxOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps)
{
    return KobuRequestBuffers(pAlloc, *pProps, kOutputBuffers, dvdif::kFrameSize625);
}

HRESULT CDVMuxOutputPin::Active()
{
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr) || !IsConnected())
        return hr;
    ALLOCATOR_PROPERTIES props{};
    // Read here since the allocator's real buffer size may differ from the one asked for. Without
    // an allocator it is 0, which no frame fits, so nothing is lent.
    m_bufferSize = m_pAllocator && SUCCEEDED(m_pAllocator->GetProperties(&props)) ? props.cbBuffer : 0;
    return KobuCommitLender(m_pLender, kOutputBuffers);
}

HRESULT CDVMuxOutputPin::Inactive()
{
    // A Receive waiting for a lent sample to come back is let go.
    if (m_pLender)
        m_pLender->Decommit();
    return CBaseOutputPin::Inactive();
}

// The push thread of a track pin: reads the track's samples from the segment start to its stop,
// lets the format handler shape them, stamps times and flags, skips late video by whole GOPs and
// delivers; video samples also give the Meta pin its frame records.

#include "mp4/Mpeg4Demultiplexor.h"

#include "core/mp4/Mp4FormatHandler.h"
#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstring>

namespace Mpeg4DemuxNamespace {

namespace {

bool StopSignalled(HANDLE stop) { return WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; }

// The bytes from the track's sample n that lie in one run in the file, at most count samples and
// capacity bytes; the samples taken.
int32_t ContiguousRun(const Mp4SampleIndex& index, int32_t n, int32_t count, int32_t capacity, int64_t* offset,
                      int32_t* bytes)
{
    *offset = index.GetSampleOffset(n);
    *bytes = 0;
    // A sample joins the run only if it starts exactly where the previous one ended and still
    // fits. With 4-byte samples at 1000, 1004, 1008 and 2000 the run is three samples and 12
    // bytes. A first sample larger than the capacity gives 0.
    int32_t taken = 0;
    int64_t next = *offset;
    while (taken < count && n + taken < index.sampleCount) {
        const int32_t size = index.SampleSize(n + taken);
        if (index.GetSampleOffset(n + taken) != next || *bytes + size > capacity)
            break;
        *bytes += size;
        next += size;
        ++taken;
    }
    return taken;
}

} // namespace

// A pin without a track is the Meta pin, which has a push loop of its own.
DWORD DemuxOutputPin::ThreadMain() { return m_track ? PushTrack() : PushMeta(); }

// Writes the output for sample n into the buffer and returns the bytes written. With one track the
// format handler does it alone; with m_second the two mono tracks are converted separately and
// then interleaved.
int32_t DemuxOutputPin::FillSample(BYTE* buffer, int32_t capacity, int32_t n, int64_t offset, int32_t size)
{
    FormatHandler* handler = m_track->Format()->Handler();
    AtomReader* reader = m_track->Root();
    if (!m_second)
        return handler->WriteData(buffer, capacity, &reader, offset, size);

    // Two mono tracks into one stereo stream: each track is read with its own sample sizes, and the
    // words only one of them gave are paired with silence.
    const int32_t half = int32_t(m_convert[0].size());
    // Limited to half the buffer, because interleaving doubles the amount of data.
    const int32_t first = handler->WriteData(m_convert[0].data(), std::min(half, capacity / 2), &reader, offset, size);
    int32_t second = 0;
    const Mp4SampleIndex& index = *m_second->Index();
    if (n < index.sampleCount) {
        // The second track should cover the same stretch as the first, so the number of samples is
        // worked out from the first track's bytes: 4096 bytes of 2-byte samples ask for 2048. The
        // inner limit of 1 avoids a division by zero.
        const int32_t wanted = m_track->PcmChunks() ? std::max(1, size / std::max(1, m_track->Index()->constantSampleSize)) : 1;
        int64_t at = 0;
        int32_t bytes = 0;
        ContiguousRun(index, n, wanted, half, &at, &bytes);
        if (bytes > 0 && at > 0) {
            AtomReader* other = m_second->Root();
            if (FormatHandler* otherHandler = m_second->Format()->Handler())
                second = otherHandler->WriteData(m_convert[1].data(), half, &other, at, bytes);
        }
    }
    // Counts 16-bit words per channel, taking the longer track and at most what fits at 4 bytes a
    // pair. With 4000 and 3000 bytes that is 2000 pairs, the right channel silent from pair 1500
    // on, and 8000 bytes returned.
    const int32_t words = std::min(std::max(first, second) / 2, capacity / 4);
    auto* out = reinterpret_cast<int16_t*>(buffer);
    const auto* left = reinterpret_cast<const int16_t*>(m_convert[0].data());
    const auto* right = reinterpret_cast<const int16_t*>(m_convert[1].data());
    for (int32_t i = 0; i < words; ++i) {
        out[2 * i] = i < first / 2 ? left[i] : 0;
        out[2 * i + 1] = i < second / 2 ? right[i] : 0;
    }
    return words * 4;
}

// Sends one large audio buffer as pieces of at most AudioChunkSize bytes: 10000 bytes with a chunk
// of 4096 go out as 4096, 4096 and 1808. It takes over the caller's reference to first and
// releases it in every case. Delivery results are not looked at; false means only that no further
// buffer could be had.
bool DemuxOutputPin::DeliverAudioRest(IMediaSample* first, int32_t bytes, int64_t start, int64_t stop)
{
    const int32_t chunk = m_demux->AudioChunkSize;
    BYTE* data = nullptr;
    first->GetPointer(&data);
    // The rest is copied out before the first piece is delivered, because after the release that
    // buffer can be reused.
    m_spareAudio.assign(data + chunk, data + bytes);
    first->SetActualDataLength(chunk);
    REFERENCE_TIME s = start, e = start + int64_t(double(chunk) * double(stop - start) / bytes);
    first->SetTime(&s, &e);
    const HRESULT hr = Deliver(first);
    first->Release();
    (void)hr;
    int32_t sent = chunk;
    while (sent < bytes) {
        IMediaSample* next = nullptr;
        if (FAILED(GetDeliveryBuffer(&next, nullptr, nullptr, 0)))
            return false;
        const int32_t piece = std::min(chunk, bytes - sent);
        BYTE* out = nullptr;
        next->GetPointer(&out);
        std::memcpy(out, m_spareAudio.data() + (sent - chunk), size_t(piece));
        next->SetActualDataLength(piece);
        // Each piece begins where the one before ended. The ends are computed from the start of
        // the whole buffer, so rounding does not add up, and the last piece takes the exact stop
        // time.
        REFERENCE_TIME a = e;
        sent += piece;
        e = sent >= bytes ? stop : start + int64_t(double(sent) * double(stop - start) / bytes);
        next->SetTime(&a, &e);
        next->SetSyncPoint(TRUE);
        Deliver(next);
        next->Release();
    }
    return true;
}

// Runs one segment from start to end: finds the first and last sample, then per turn skips late
// pictures, fills a buffer, stamps it and delivers it. Leaving the loop early releases video still
// held back, while reaching the end delivers it. Since a seek starts from the segment read here,
// segment values are not refreshed inside the loop.
DWORD DemuxOutputPin::PushTrack()
{
    if (!IsConnected())
        return 0;
    FormatHandler* handler = m_track->Format()->Handler();
    if (!handler) {
        m_demux->NotifyError(VFW_E_TYPE_NOT_ACCEPTED);
        return 0;
    }
    const bool video = IsVideo();
    const int32_t kind = m_track->GetKind();
    // Pictures left in the queue by an earlier run must not enter the new segment.
    if (video)
        ReleaseHeldBack();
    const bool wasRunning = m_demux->IsRunning();
    Mp4TimeTable& time = *m_track->TimeTable();
    const Mp4SampleIndex& index = *m_track->Index();
    const Mp4SyncTable& sync = *m_track->SyncTable();

    // An ordinary sample's duration, used later when the track's final sample has a shorter one.
    int64_t fallback = time.GetSampleDuration(2);
    if (fallback == 0)
        fallback = time.GetSampleDuration(3);

    int64_t start = 0, stop = 0;
    double rate = 1.0;
    m_demux->GetSegment(&start, &stop, &rate);
    if (rate <= 0)
        rate = 1.0;
    DeliverNewSegment(start, stop, rate);
    {
        CAutoLock lock(&m_pinLock);
        // Lateness from before the new segment would cause pictures to be skipped at its start.
        // The loop reads the value under the same lock.
        m_lateness = 0;
    }

    const int32_t count = index.sampleCount;
    const int64_t total = time.TotalDuration();
    // A start at or past the track's end is moved to its last instant, so the search still finds a
    // sample. m_shift is added for each lookup in the time table and subtracted again from the
    // times that come out of it.
    const int64_t wanted = start >= total ? total - 1 : start;
    int32_t n = count > 0 ? sync.SyncSampleBefore(time.SampleAtTime(wanted + m_shift)) : 0;
    // Start from a key picture shown no later than the wanted time, so that the picture asked for is
    // decoded whatever the order of the pictures after the key picture.
    while (video && n > 0 && time.TimeOfSample(n) - m_shift > wanted + 2000) {
        const int32_t previous = sync.SyncSampleBefore(n - 1);
        if (previous >= n)
            break;
        n = previous;
    }
    // The sample at the stop time is included. A lookup that gives 0 or a number past the end
    // keeps the track's last sample as the limit.
    int32_t last = count - 1;
    if (stop < m_demux->MovieDuration()) {
        const int32_t atStop = time.SampleAtTime(stop + m_shift);
        if (atStop > 0 && atStop < count)
            last = atStop;
    }

    bool discontinuity = true, metaDiscontinuity = true;
    handler->StartStream();
    const bool rle = m_mt.subtype == KobuFourccGuid(MAKEFOURCC('r', 'l', 'e', ' '));
    const bool dropMode = video && (m_demux->LateFrameMode != 0 || rle);
    const bool metaRecords = video && m_demux->MetaPin();

    bool ended = false;
    while (!StopSignalled(m_hStopEvent)) {
        if (n > last || n >= count) {
            ended = true;
            break;
        }
        // Mode 0 takes the lateness stored in m_lateness; mode 1 compares the stream clock with
        // the picture's time, but only if the filter was running when the thread began. In other
        // modes late stays 0 and nothing is skipped.
        if (dropMode) {
            int64_t late = 0;
            if (m_demux->LateFrameMode == 0) {
                CAutoLock lock(&m_pinLock);
                late = m_lateness;
            } else if (m_demux->LateFrameMode == 1 && wasRunning) {
                CRefTime now;
                if (SUCCEEDED(m_demux->FilterStreamTime(now)))
                    late = std::max<int64_t>(0, now.m_time - (time.TimeOfSample(n) - m_shift - start));
            }
            const int64_t d = int64_t(double(time.GetSampleDuration(n)) / rate);
            if (late > 2 * d)
                late += d;
            // Jumps from key picture to key picture while the delay exceeds half a frame. With d =
            // 400000 and a delay of 3000000, the extra frame makes 3400000; a key picture 15
            // frames ahead costs 6000000, and as 3400000 is more than half of that the jump is
            // made. A delay of 2000000 becomes 2400000 and stays put. If the next picture is
            // itself a key picture, the half-jump test does not apply.
            while (late > d / 2) {
                const int32_t next = sync.NextSyncSample(n);
                if (next <= n || next > last)
                    break;
                const int64_t j = int64_t(double(time.TimeOfSample(next) - time.TimeOfSample(n)) / rate);
                if (next != n + 1 && late <= j / 2)
                    break;
                late -= j;
                n = next;
                // Only the picture stream starts anew: the frame records already made stay queued.
                discontinuity = true;
            }
        }

        IMediaSample* sample = nullptr;
        if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)))
            break;
        bool inside = false;
        int64_t duration = time.GetSampleDuration(n, &inside);
        // The time table has no entry for this sample, which counts as a normal end of the track.
        if (!inside) {
            sample->Release();
            ended = true;
            break;
        }
        if (duration < 0)
            duration = 1;
        const int64_t offset = index.GetSampleOffset(n);
        int32_t size = index.SampleSize(n);
        int32_t used = 1;
        const int32_t capacity = sample->GetSize();

        if (size < 16 && m_track->PcmChunks()) {
            // One PCM frame per stored sample: as many frames as lie in one run go out together.
            int64_t runOffset = 0;
            int32_t bytes = 0;
            // With two mono tracks the output is twice the input, so only half the buffer may be
            // filled from one track.
            const int32_t room = m_second ? capacity / 2 : capacity;
            used = std::max(1, ContiguousRun(index, n, last - n + 1, room, &runOffset, &bytes));
            if (used > 1) {
                // Durations are summed in fine units and rounded once at the end. At
                // 10000000/48000 per frame, 1024 frames give 213333; rounding each one to 208
                // first would give 212992.
                int64_t sum = 0;
                for (int32_t i = 0; i < used; ++i) {
                    int64_t num = 0, den = 1;
                    time.GetSampleDurationFraction(n + i, &num, &den);
                    sum += den > 0 ? num * 10000 / den : 0;   // in 1/10000 of a unit
                }
                duration = (sum + 5000) / 10000;
                size = bytes;
            }
        }
        // Samples of three bytes or fewer are passed over without being sent.
        if (used == 1 && size <= 3) {
            sample->Release();
            ++n;
            continue;
        }
        if (size > (m_second ? capacity / 2 : capacity) || handler->MaxOutputSize(size) > capacity) {
            sample->Release();
            m_demux->NotifyError(VFW_E_BUFFER_OVERFLOW);
            break;
        }
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // An offset of 0 is taken as a sample without data, and nothing written means the sample
        // is skipped, not that the stream ends.
        const int32_t written = offset > 0 ? FillSample(data, capacity, n, offset, size) : 0;
        if (written <= 0) {
            sample->Release();
            n += used;
            continue;
        }

        sample->SetActualDataLength(written);
        sample->SetSyncPoint(sync.IsSyncSample(n) ? TRUE : FALSE);
        // The picture's time on the presentation scale; t is the same time counted from the
        // segment start. Video begins at a key picture that may lie before the start, so t can be
        // negative, and preroll marks such pictures as needed for decoding but not for display.
        const int64_t pts = time.TimeOfSample(n) - m_shift;
        const int64_t t = pts - start;
        if (video && m_demux->MarkVideoPreroll && t < 0)
            sample->SetPreroll(TRUE);
        if (n == count - 1 && duration < fallback)
            duration = fallback;
        REFERENCE_TIME sampleStart = REFERENCE_TIME(double(t) / rate);
        REFERENCE_TIME sampleStop = REFERENCE_TIME(double(t + duration) / rate);
        if (kind != Mp4KindDv)
            sampleStop = sampleStart + 1;
        sample->SetTime(&sampleStart, &sampleStop);
        if (discontinuity)
            sample->SetDiscontinuity(TRUE);
        if (video) {
            // The media time carries the sample number, so a sample can be matched to its place in
            // the track.
            LONGLONG a = n, b = n + 1;
            sample->SetMediaTime(&a, &b);
        }

        if (Mp4IsAudioKind(kind)) {
            m_demux->SetLatestAudioTime(sampleStart);
            const int32_t chunk = m_demux->AudioChunkSize;
            if (chunk > 0 && written > chunk) {
                // Computed again because sampleStop was cut to one unit after the start for kinds
                // other than DV, and the pieces need the true length to divide.
                const REFERENCE_TIME realStop = REFERENCE_TIME(double(t + duration) / rate);
                if (!DeliverAudioRest(sample, written, sampleStart, realStop))
                    break;
                // DeliverAudioRest has already released the sample, so the rest of the loop must
                // not touch it.
                discontinuity = false;
                n += used;
                continue;
            }
        }
        // The record is made before the picture is handed on, since the picture can be released by
        // the delivery below.
        if (metaRecords && !m_demux->Flushing())
            BuildMetaRecord(sample, n, int64_t(double(pts) / rate), duration, rate, metaDiscontinuity);
        discontinuity = metaDiscontinuity = false;

        HRESULT hr = S_OK;
        if (metaRecords && m_demux->VideoHoldBack <= 0) {
            // A picture goes out no sooner than its frame record. Records leave in groups once the
            // next anchor picture is read, and a decoder that shows a picture before that (few
            // threads, no delay) would leave a paused panel without the record of the picture on
            // screen.
            m_heldBack.push_back(sample);
            hr = DeliverRecordedPictures();
        } else if (!video || m_demux->VideoHoldBack <= 0) {
            hr = Deliver(sample);
            sample->Release();
        } else {
            // The queue takes over the reference. With a VideoHoldBack of 3 the first picture
            // leaves when the fourth arrives, and the pictures keep their order.
            m_heldBack.push_back(sample);
            if (int32_t(m_heldBack.size()) > m_demux->VideoHoldBack) {
                IMediaSample* oldest = m_heldBack.front();
                m_heldBack.pop_front();
                hr = Deliver(oldest);
                oldest->Release();
            }
        }
        // A failed delivery or a flush ends the loop for video only; audio goes on until the stop
        // event, the end of the track or a missing buffer.
        if (video && (hr != S_OK || m_demux->Flushing()))
            break;
        n += used;
    }

    if (video) {
        // The remaining records are completed before the held-back pictures go out, which keeps a
        // picture from leaving ahead of its record.
        if (metaRecords && !m_demux->Flushing())
            m_demux->EndMetaRecords();
        if (ended)
            DeliverHeldBack();
        else
            ReleaseHeldBack();
    }
    // Sent however the loop ended, be it the stop event, an error or the last sample; only the two
    // early returns at the top skip it.
    DeliverEndOfStream();
    m_spareAudio.clear();
    m_spareAudio.shrink_to_fit();
    return 0;
}

} // namespace Mpeg4DemuxNamespace

// The frame records of the "Meta" pin: built on the video pin's thread for every delivered video
// sample, put back into presentation order, and sent one per frame by the Meta pin's thread.

#include "mp4/Mpeg4Demultiplexor.h"

#include "mp4/Mp4PictureTypes.h"
#include "win32/Kernel.h"

#include <cstring>

namespace Mpeg4DemuxNamespace {

namespace {

// The gap between the two marks keeps the video thread from stopping and starting at every frame:
// the gate closes above 60 queued records and opens again below 20.
constexpr size_t kThrottleHigh = 60;
constexpr size_t kThrottleLow = 20;

// Copies the valid flags along with the values, so fields the fix lacks stay marked invalid in the
// record. It leaves s.gps alone; the callers decide that.
void CopyFix(Mp4MetaSample& s, const GpsFixValues& fix)
{
    s.latitudeValid = fix.latitudeValid;
    s.longitudeValid = fix.longitudeValid;
    s.altitudeValid = fix.altitudeValid;
    s.courseValid = fix.courseValid;
    s.speedValid = fix.speedValid;
    s.gpsTimeValid = fix.timeValid;
    s.gpsDateValid = fix.dateValid;
    s.latitude = fix.latitude;
    s.longitude = fix.longitude;
    s.altitude = fix.altitude;
    s.course = fix.course;
    s.speed = fix.speed;
    s.gpsHour = fix.hour;
    s.gpsMinute = fix.minute;
    s.gpsSeconds = fix.seconds;
    s.gpsYear = fix.year;
    s.gpsMonth = fix.month;
    s.gpsDay = fix.day;
}

} // namespace

// Takes the values from the first source present: the metadata track, then the GPS log, then the
// movie's fixed location. Sources are not mixed, and a source that fails for this frame does not
// hand over to the next one.
void Mpeg4Demultiplexor::FillCameraValues(Mp4MetaSample& s, int64_t t, int64_t duration)
{
    // A source that cannot give this frame's values leaves them marked invalid: every frame still
    // gets its record.
    GpsFixValues fix;
    if (Mp4Track* meta = m_metaTrack) {
        const Mp4TrackMetadata& kind = meta->Metadata();
        Mp4TimeTable& time = *meta->TimeTable();
        if (kind.nmea) {
            if (SUCCEEDED(meta->ParseNmeaSample(time.SampleAtTime(t), &fix)) && fix.HasPosition()) {
                s.gps = 1;
                CopyFix(s, fix);
            }
        } else if (kind.camm) {
            const int32_t a = time.SampleAtTime(t);
            // The frame may span several samples, so the range runs from its start to its end.
            // When the end lookup gives a smaller index than the start, the range shrinks to the
            // single sample a.
            const int32_t b = time.SampleAtTime(t + duration);
            if (SUCCEEDED(meta->ReadCammFix(a, b >= a ? b : a, &fix)) && fix.HasPosition()) {
                s.gps = 1;
                CopyFix(s, fix);
            }
        } else if (kind.rtmd) {
            RtmdValues values;
            if (SUCCEEDED(meta->ParseRtmdSample(time.SampleAtTime(t), &values, &fix))) {
                s.timeCodeValid = values.headerValid;
                s.group2Valid = values.headerValuesValid;
                // The eight header values are two groups of four: 0 to 3 are the time code and 4
                // to 7 are group 2.
                for (int i = 0; i < 4; ++i) {
                    s.timeCode[i] = values.header[i];
                    s.group2[i] = values.header[4 + i];
                }
                s.dateValid = values.dateTimeValid;
                s.year = values.year;
                s.month = values.month;
                s.day = values.day;
                s.hour = values.hour;
                s.minute = values.minute;
                s.seconds = values.seconds;
                s.zoneValid = values.timeZoneValid;
                s.zoneMinutes = values.timeZone;
                s.cameraValueValid = values.tag8109Valid;
                s.cameraValue = values.tag8109;
                // Copied even without a position, so a valid GPS time or speed survives while
                // s.gps stays 0.
                CopyFix(s, fix);
                // The date from the sample's own values only fills a gap; a date in the fix takes
                // precedence.
                if (values.gpsDateValid && !fix.dateValid) {
                    s.gpsDateValid = 1;
                    s.gpsYear = values.gpsYear;
                    s.gpsMonth = values.gpsMonth;
                    s.gpsDay = values.gpsDay;
                }
                s.gps = fix.HasPosition();
            }
        } else if (kind.gpmf) {
            // This parser takes the media time itself, not a sample index as the other kinds do.
            if (SUCCEEDED(meta->ParseGpmfSample(t, &fix))) {
                CopyFix(s, fix);
                // Must follow CopyFix, which would otherwise set the flag again from the fix.
                s.courseValid = 0;
                s.gps = fix.HasPosition();
            }
        } else if (kind.dateText) {
            bool valid = false;
            int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
            double seconds = 0;
            if (SUCCEEDED(meta->ReadDateTextSample(time.SampleAtTime(t), &year, &month, &day, &hour, &minute,
                                                   &seconds, &valid)) &&
                valid) {
                s.dateValid = 1;
                s.year = year;
                s.month = month;
                s.day = day;
                s.hour = hour;
                s.minute = minute;
                s.seconds = seconds;
            }
        }
        // Leaves even when the track gave nothing for this frame, so the log and the fixed
        // location are never used beside a metadata track.
        return;
    }
    if (m_gpsLog) {
        if (SUCCEEDED(m_gpsLog->Lookup(t, &fix)) && fix.HasPosition()) {
            s.gps = 1;
            CopyFix(s, fix);
        }
        return;
    }
    if (m_movie && m_movie->locationCount > 0) {
        s.gps = 1;
        // Tells readers that the position belongs to the whole movie and not to this frame.
        s.fixedLocation = 1;
        s.latitudeValid = s.longitudeValid = 1;
        // Altitude is the third value of the location, so it is valid only when more than two were
        // read.
        s.altitudeValid = m_movie->locationCount > 2;
        s.latitude = m_movie->latitude;
        s.longitude = m_movie->longitude;
        s.altitude = m_movie->altitude;
    }
}

// Gathers timing, flags, picture type and camera values for one delivered sample, then hands the
// record to InsertMetaRecord. It may block in the throttle, so it must run on a thread that the
// stop event can release.
void DemuxOutputPin::BuildMetaRecord(IMediaSample* sample, int32_t n, int64_t time, int64_t duration, double rate,
                                     bool discontinuity)
{
    auto record = std::make_unique<Mp4FrameRecord>();
    REFERENCE_TIME start = 0, stop = 0;
    sample->GetTime(&start, &stop);
    record->start = start;
    record->stop = stop;
    // These calls answer "no" with S_FALSE, which is a success code, so the test is against S_OK
    // itself.
    record->syncPoint = sample->IsSyncPoint() == S_OK;
    record->preroll = sample->IsPreroll() == S_OK;
    record->discontinuity = sample->IsDiscontinuity() == S_OK;
    Mp4MetaSample& s = record->sample;
    s.frameNumber = n;
    s.time = time;

    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const int32_t length = sample->GetActualDataLength();
    switch (m_track->GetKind()) {
    case Mp4KindHevc:
        s.pictureType = HevcPictureType(data, length, m_demux->HevcDependentSlices(), m_demux->HevcExtraSliceBits());
        break;
    // A length size of 0 means none is known; 4 bytes are then assumed.
    case Mp4KindH264: s.pictureType = H264PictureType(data, length, m_nalLengthSize ? m_nalLengthSize : 4); break;
    case Mp4KindMpeg2Video: s.pictureType = Mpeg2PictureType(data, length); break;
    case Mp4KindMpeg4Video: s.pictureType = Mpeg4PartTwoPictureType(data, length); break;
    default: s.pictureType = Mp4PictureUnknown; break;
    }
    // The record's time is already divided by the playback rate, so it is multiplied back to find
    // the place in the media: 5000000 at rate 2.0 looks up 10000000, which is one second.
    m_demux->FillCameraValues(s, int64_t(double(time) * rate), int64_t(double(duration)));

    // The throttle: the video thread waits while the Meta pin lags far behind.
    if (m_demux->ThrottleMeta) {
        // The stop event is in the list so that stopping the graph ends the wait even if the Meta
        // pin never makes room.
        const HANDLE waits[2] = {m_demux->RoomEvent(), m_hStopEvent};
        WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    }
    const int64_t key = record->start;
    Mp4FrameRecord* raw = record.release();
    // Ownership passes only on true; a refused record is still this method's to free.
    if (!m_demux->InsertMetaRecord(key, raw, discontinuity))
        delete raw;
}

// Collects records by start time until a later start time shows that the group is complete. Takes
// ownership of the record only when it returns true.
bool Mpeg4Demultiplexor::InsertMetaRecord(int64_t key, Mp4FrameRecord* record, bool discontinuity)
{
    if (!m_metaPin)
        return false;
    // After a seek the old records are stale. Setting m_lastKey here also lets the new position be
    // earlier than the old one.
    if (discontinuity) {
        ClearMetaMap();
        ClearMetaQueue();
        m_lastKey = key;
    }
    // A start time above the highest so far opens a new group. Pictures that arrived after the
    // previous highest one but are shown before it are all in the map by now, so that group can go
    // out.
    if (key > m_lastKey) {
        ReleaseMetaRecords();
        m_lastKey = key;
    }
    // A second record with the same start time is refused and the first one stays.
    if (m_recordMap.count(key))
        return false;
    m_recordMap.emplace(key, std::unique_ptr<Mp4FrameRecord>(record));
    return true;
}

// Renumbers the collected group in presentation order, moves it to the queue and wakes the Meta
// pin. The size test comes before the move, so the queue can pass the high mark by a whole group.
void Mpeg4Demultiplexor::ReleaseMetaRecords()
{
    if (ThrottleMeta) {
        CAutoLock lock(&m_metaLock);
        if (m_recordQueue.size() > kThrottleHigh)
            ResetEvent(m_roomEvent);
    }
    CAutoLock lock(&m_metaLock);
    const size_t m = m_recordMap.size();
    if (m == 0)
        return;
    if (m >= 2) {
        // The anchor picture that came first in decoding order numbers the pictures it precedes.
        auto anchor = std::prev(m_recordMap.end());
        // The end marker has the highest key but is no picture. With at least two entries there is
        // a record before it.
        if (anchor->second->endMarker)
            anchor = std::prev(anchor);
        Mp4FrameRecord& kept = *anchor->second;
        int64_t number = kept.sample.frameNumber;
        const bool sync = kept.syncPoint, discontinuity = kept.discontinuity;
        // The sync and discontinuity flags belong on the first sample sent, so they move from the
        // anchor to the group's earliest picture. With a single picture that is the anchor itself,
        // which gets them back.
        kept.syncPoint = kept.discontinuity = false;
        bool first = true;
        for (auto& [key, record] : m_recordMap) {
            if (record->endMarker)
                continue;
            // If P, B, B were decoded as frames 1, 2, 3 and P is shown last, the anchor gives 1:
            // the B pictures become 1 and 2, and P becomes 3.
            record->sample.frameNumber = number++;
            if (first) {
                record->syncPoint = sync;
                record->discontinuity = discontinuity;
                first = false;
            }
        }
    }
    for (auto& [key, record] : m_recordMap)
        m_recordQueue.push_back(std::move(record));
    m_recordMap.clear();
    SetEvent(m_recordsEvent);
}

void Mpeg4Demultiplexor::EndMetaRecords()
{
    if (!m_metaPin)
        return;
    auto marker = std::make_unique<Mp4FrameRecord>();
    marker->endMarker = true;
    // Map keys do not exceed m_lastKey, so this key is free and sorts behind every picture of the
    // last group.
    m_recordMap.emplace(m_lastKey + 1, std::move(marker));
    ReleaseMetaRecords();
}

void Mpeg4Demultiplexor::ClearMetaMap()
{
    if (m_metaPin)
        m_recordMap.clear();
}

void Mpeg4Demultiplexor::ClearMetaQueue()
{
    if (!m_metaPin)
        return;
    CAutoLock lock(&m_metaLock);
    m_recordQueue.clear();
    // An emptied queue has room, so a video thread waiting in the throttle must be let go.
    if (m_roomEvent)
        SetEvent(m_roomEvent);
}

void Mpeg4Demultiplexor::OpenThrottle()
{
    if (m_roomEvent)
        SetEvent(m_roomEvent);
}

bool Mpeg4Demultiplexor::MetaQueueEmpty()
{
    CAutoLock lock(&m_metaLock);
    return m_recordQueue.empty();
}

size_t Mpeg4Demultiplexor::MetaQueueSize()
{
    CAutoLock lock(&m_metaLock);
    return m_recordQueue.size();
}

// Removes the front record only if it is the end marker, so the pictures queued before it are sent
// first.
bool Mpeg4Demultiplexor::PopEndMarker()
{
    CAutoLock lock(&m_metaLock);
    if (m_recordQueue.empty() || !m_recordQueue.front()->endMarker)
        return false;
    m_recordQueue.pop_front();
    return true;
}

// Moves the front record into the sample: times and flags become sample properties, and only the
// fixed-layout part is copied as data. The buffer must hold kMp4MetaSampleBytes. False means that
// the queue was empty and the sample is not to be delivered.
bool Mpeg4Demultiplexor::FillMetaSample(IMediaSample* sample)
{
    CAutoLock lock(&m_metaLock);
    if (ThrottleMeta && m_recordQueue.size() < kThrottleLow)
        SetEvent(m_roomEvent);
    if (m_recordQueue.empty())
        return false;
    std::unique_ptr<Mp4FrameRecord> record = std::move(m_recordQueue.front());
    m_recordQueue.pop_front();
    REFERENCE_TIME start = record->start, stop = record->stop;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(record->syncPoint ? TRUE : FALSE);
    sample->SetPreroll(record->preroll ? TRUE : FALSE);
    sample->SetDiscontinuity(record->discontinuity ? TRUE : FALSE);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memcpy(data, &record->sample, sizeof record->sample);
    sample->SetActualDataLength(kMp4MetaSampleBytes);
    return true;
}

// Thread loop of the Meta pin: announces the segment, then sends queued records until the end
// marker or the stop event.
DWORD DemuxOutputPin::PushMeta()
{
    if (!IsConnected())
        return 0;
    int64_t start = 0, stop = 0;
    double rate = 1.0;
    m_demux->GetSegment(&start, &stop, &rate);
    DeliverNewSegment(start, stop, rate);
    {
        CAutoLock lock(&m_pinLock);
        m_lateness = 0;
    }
    // A start at or past the end of the video yields no frames, so the stream is closed at once.
    if (m_demux->VideoTrack() && start >= m_demux->GetVideoDuration()) {
        DeliverEndOfStream();
        return 0;
    }
    // The stop event comes first because the lowest signalled index is the one reported, so a stop
    // wins over new records.
    const HANDLE waits[2] = {m_hStopEvent, m_demux->RecordsEvent()};
    for (;;) {
        while (m_demux->MetaPin() && !m_demux->MetaQueueEmpty()) {
            if (WaitForSingleObject(m_hStopEvent, 0) == WAIT_OBJECT_0)
                return 0;
            if (m_demux->PopEndMarker()) {
                DeliverEndOfStream();
                return 0;
            }
            IMediaSample* sample = nullptr;
            // On failure the record stays in the queue and the loop goes back to waiting.
            if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)))
                break;
            // The queue may have been cleared since the check above; the sample is then released
            // unsent.
            if (m_demux->FillMetaSample(sample))
                Deliver(sample);
            sample->Release();
        }
        // Records arrive with the video pin's samples: wait for them, or for the stop.
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0)
            return 0;
    }
}

} // namespace Mpeg4DemuxNamespace

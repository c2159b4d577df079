/*
 * Opens an MP4 or QuickTime file, has its box tree parsed into a movie and answers questions about
 * it. Open checks the first eight bytes, builds the root box with this object as its source of
 * bytes, and then picks one video, one audio and one metadata track. Those picks are plain
 * pointers into the movie's tracks and last until Reset. The GPS questions go on to the chosen
 * metadata track or to a separate log, which GetGpsSource must have loaded first.
 */
#include "core/mp4/Mp4RawReader.h"

#include "dshow/base/Errors.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace Mpeg4DemuxNamespace {

namespace {

constexpr int64_t kUnits = 10000000;
constexpr uint64_t k1601To1904 = 9561628800ull;

std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return {};
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Types a QuickTime movie may begin with besides "ftyp" and "wide": movies written before the
// file-type box existed start with their movie, data or free-space box.
bool IsClassicQuickTimeStart(uint32_t type)
{
    return type == Mp4FourCC("moov") || type == Mp4FourCC("mdat") || type == Mp4FourCC("free") ||
           type == Mp4FourCC("skip") || type == Mp4FourCC("pnot");
}

} // namespace

CMP4RawReader::CMP4RawReader() = default;

CMP4RawReader::~CMP4RawReader() { Reset(); }

// The order matters: the track pointers are dropped before the movie that owns the tracks, and the
// movie goes before the handle its boxes read from. The handle is closed only if OpenFile created
// it; one passed to Open stays with the caller.
void CMP4RawReader::Reset()
{
    m_gpsLog.reset();
    m_gpsLogTried = false;
    m_gpsLogName.clear();
    m_video = m_audio = m_meta = nullptr;
    m_movie.reset();
    if (m_ownsHandle && m_file != INVALID_HANDLE_VALUE && m_file)
        CloseHandle(m_file);
    m_ownsHandle = false;
    m_file = INVALID_HANDLE_VALUE;
    m_recordingTime = m_metadataDate = m_headerCreationTime = 0;
    m_dateSource = 0;
    m_codec = Mp4VideoCodecInfo{};
    m_audioTrackCount = 0;
    dvDropFrame = 1;
    dvTimeZone = 1500;
    dvWide = dvAudioFrequency = dvAudioBits = dvAudioLocked = -1;
}

// Delivers all the requested bytes or an error. Seek and read are separate steps on one file
// pointer, so overlapping calls would read from each other's place.
HRESULT CMP4RawReader::Read(int64_t position, int32_t length, BYTE* destination)
{
    if (m_file == INVALID_HANDLE_VALUE || !m_file)
        return E_UNEXPECTED;
    if (position < 0 || length < 0)
        return E_INVALIDARG;
    LARGE_INTEGER at;
    at.QuadPart = position;
    if (!SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN)) {
        const DWORD e = GetLastError();
        // HRESULT_FROM_WIN32(0) is S_OK, so a missing error code is turned into E_FAIL to keep the
        // failure visible.
        return e ? HRESULT_FROM_WIN32(e) : E_FAIL;
    }
    DWORD got = 0;
    if (!::ReadFile(m_file, destination, DWORD(length), &got, nullptr)) {
        const DWORD e = GetLastError();
        return e ? HRESULT_FROM_WIN32(e) : E_FAIL;
    }
    // Bytes that did not arrive are never parsed from whatever the buffer held before.
    if (got != DWORD(length))
        return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    return S_OK;
}

// Without a file the result is an error code widened to a negative number, not a size; a failed
// size query gives 0.
int64_t CMP4RawReader::Length()
{
    if (m_file == INVALID_HANDLE_VALUE || !m_file)
        return int64_t(int32_t(E_UNEXPECTED));
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_file, &size))
        return 0;
    return size.QuadPart;
}

HRESULT CMP4RawReader::OpenFile(const char* path)
{
    Reset();
    if (!path)
        return E_POINTER;
    HANDLE file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        return e ? HRESULT_FROM_WIN32(e) : E_HANDLE;
    }
    m_fileName = path;
    const HRESULT hr = Open(file, path);
    // Open never takes ownership, so the handle is closed here on failure and marked as owned only
    // after success. Open has forgotten the handle by then, so a later Reset does not close it
    // again.
    if (FAILED(hr)) {
        CloseHandle(file);
        return hr;
    }
    m_ownsHandle = true;
    return hr;
}

HRESULT CMP4RawReader::Open(HANDLE file, const char* name)
{
    if (!file || file == INVALID_HANDLE_VALUE)
        return E_HANDLE;
    const std::string keepName = m_fileName;
    Reset();
    m_fileName = keepName;
    m_file = file;
    if (name && m_fileName.empty())
        m_fileName = name;

    BYTE head[8];
    if (FAILED(Read(0, sizeof head, head))) {
        m_file = INVALID_HANDLE_VALUE;
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    const uint32_t type = ReadBE32(head + 4);
    // Two zero bytes mean a first box below 65536 bytes, which is demanded of ftyp and wide only.
    // The classic types may be larger: a data box of 3,000,000 bytes starts with 00 2D and is
    // still accepted.
    const bool small = head[0] == 0 && head[1] == 0;
    if (!((small && (type == Mp4FourCC("ftyp") || type == Mp4FourCC("wide"))) || IsClassicQuickTimeStart(type))) {
        m_file = INVALID_HANDLE_VALUE;
        return VFW_E_TYPE_NOT_ACCEPTED;
    }

    std::shared_ptr<Atom> root;
    try {
        root = std::make_shared<Atom>(this, 0, Length(), 0, 0);
        m_movie = std::make_shared<Mp4Movie>(root);
    } catch (const std::bad_alloc&) {
        m_movie.reset();
        m_file = INVALID_HANDLE_VALUE;
        return E_OUTOFMEMORY;
    }
    if (m_movie->tracks.empty()) {
        m_movie.reset();
        m_file = INVALID_HANDLE_VALUE;
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The first track of each sort is chosen, while the audio tracks are all counted. A metadata
    // track must also have had its content recognised, so a text track with ordinary text is
    // passed over.
    for (const auto& t : m_movie->tracks) {
        const int32_t kind = t->GetKind();
        if (Mp4IsVideoKind(kind) && !m_video)
            m_video = t.get();
        if (Mp4IsAudioKind(kind)) {
            ++m_audioTrackCount;
            if (!m_audio)
                m_audio = t.get();
        }
        if (kind >= Mp4KindText && kind <= Mp4KindCamm && !m_meta && t->Metadata().Any())
            m_meta = t.get();
    }
    // A date from the camera's metadata goes before the one in the movie header; m_dateSource is 0
    // for the first and 1 for the second.
    if (m_movie->metadataDate != 0) {
        m_recordingTime = Mp4DateToFileTime(uint64_t(m_movie->metadataDate));
        m_dateSource = 0;
    } else {
        m_recordingTime = Mp4DateToFileTime(m_movie->creationTime);
        m_dateSource = 1;
    }
    m_metadataDate = Mp4DateToFileTime(uint64_t(m_movie->metadataDate));
    m_headerCreationTime = Mp4DateToFileTime(m_movie->creationTime);
    return S_OK;
}

bool CMP4RawReader::IsDv25() const
{
    return m_video && Mp4IsDvEntryType(m_video->Format()->entryType);
}

int32_t CMP4RawReader::GetAudioType() const
{
    if (!m_audio)
        return Mp4AudioNone;
    const Mp4TrackFormat& f = *m_audio->Format();
    switch (f.kind) {
    case Mp4KindAac: return Mp4AudioAac;
    case Mp4KindAc3: return Mp4AudioAc3;
    case Mp4KindPcm:
        if (f.fourcc == Mp4FourCC("lpcm") || f.fourcc == Mp4FourCC("sowt"))
            return Mp4AudioPcmLittleEndian;
        if (f.fourcc == Mp4FourCC("twos"))
            return Mp4AudioPcmBigEndian;
        return Mp4AudioOther;
    default: return Mp4AudioOther;
    }
}

// Gives text only when no readable audio track was found but an unreadable entry was noted. The
// code is spelled from its high byte down, with a question mark for each unprintable character.
std::string CMP4RawReader::UnreadSoundText() const
{
    if (m_audio || !m_movie || !m_movie->unreadSoundEntry)
        return {};
    const uint32_t entry = m_movie->unreadSoundEntry;
    const uint8_t object = m_movie->unreadSoundObjectType;
    std::string coding = "sample description \"";
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(entry >> shift);
        coding += c >= 0x20 && c < 0x7F ? c : '?';
    }
    coding += '"';
    if (entry == Mp4FourCC(".mp3") || (entry == Mp4FourCC("mp4a") && (object == 0x69 || object == 0x6B)))
        coding = "MPEG audio, " + coding;
    return "The sound of the input file (" + coding + ") is in a coding that this program cannot read.";
}

HRESULT CMP4RawReader::GetDuration(int64_t* duration) const
{
    *duration = 0;
    if (!m_movie || !m_video)
        return E_UNEXPECTED;
    *duration = m_movie->duration100ns;
    return S_OK;
}

// Joins make, model and software without repeating words. Make Acme with model ACME 7 gives ACME
// 7, and with model 7 gives Acme 7; an absent make matches any model. Software Acme 7 v1.2 then
// loses the part already shown and gives Acme 7 (v1.2). That second comparison respects case.
std::string CMP4RawReader::GetCameraName() const
{
    if (!m_movie)
        return {};
    std::string text = Trim(m_movie->make.value_or(""));
    if (m_movie->model) {
        const std::string& model = *m_movie->model;
        if (model.size() >= text.size() && strncasecmp(model.c_str(), text.c_str(), text.size()) == 0)
            text = model;
        else
            text += " " + model;
        text = Trim(text);
    }
    if (m_movie->software) {
        std::string software = *m_movie->software;
        if (text.empty())
            text = "Unknown";
        if (software.size() > text.size() && software.compare(0, text.size(), text) == 0) {
            size_t from = text.size();
            while (from < software.size() && software[from] == ' ')
                ++from;
            software = software.substr(from);
        }
        text += " (" + software + ")";
    }
    return text;
}

int32_t CMP4RawReader::GetLocation(double* latitude, double* longitude, double* altitude) const
{
    if (!m_movie)
        return 0;
    *latitude = m_movie->latitude;
    *longitude = m_movie->longitude;
    *altitude = m_movie->altitude;
    return m_movie->locationCount;
}

// Tries the sources in order: the metadata track, a separate log file, then the movie's single
// location. An rtmd track without GPS data falls through to the later ones. This is also where the
// log gets loaded, so the GetGpsLog methods return E_UNEXPECTED until it has been called with
// success.
bool CMP4RawReader::GetGpsSource(int32_t* source)
{
    *source = Mp4GpsNone;
    if (!m_movie)
        return false;
    if (m_meta) {
        const Mp4TrackMetadata& m = m_meta->Metadata();
        if (m.nmea)
            *source = Mp4GpsNmea;
        else if (m.rtmd && m.rtmdGps)
            *source = Mp4GpsRtmd;
        else if (m.gpmf)
            *source = Mp4GpsGpmf;
        else if (m.camm)
            *source = Mp4GpsCamm;
        if (*source != Mp4GpsNone)
            return true;
    }
    if (m_movie->gpsLogFlag) {
        // One attempt is made for each opened file; a log that failed to load is not looked for
        // again until Reset.
        if (!m_gpsLogTried) {
            m_gpsLogTried = true;
            auto log = std::make_unique<CGpsLog>();
            if (log->Load(m_fileName.c_str(), m_movie->creationTime)) {
                m_gpsLogName = log->GetFileName();
                m_gpsLog = std::move(log);
            }
        }
        if (m_gpsLog) {
            *source = Mp4GpsLog;
            return true;
        }
    }
    if (m_movie->locationCount > 1) {
        *source = Mp4GpsLocation;
        return true;
    }
    return false;
}

// Unpacks five bits of object type, four of frequency index and four of channel configuration. The
// bytes 12 10 in hexadecimal give 2, 4 and 2. The outputs are zeroed first, so they are 0 on every
// error.
HRESULT CMP4RawReader::GetAacConfig(int32_t* objectType, int32_t* frequencyIndex, int32_t* channelConfig) const
{
    *objectType = *frequencyIndex = *channelConfig = 0;
    if (!m_movie)
        return E_UNEXPECTED;
    if (!m_audio || m_audio->GetKind() != Mp4KindAac)
        return VFW_E_UNSUPPORTED_AUDIO;
    const Mp4TrackFormat& f = *m_audio->Format();
    if (f.configurationLength < 2 || !f.configurationFromEsds)
        return E_FAIL;
    const BYTE* c = f.configuration.Data();
    *objectType = c[0] >> 3;
    *frequencyIndex = (c[0] & 7) << 1 | c[1] >> 7;
    *channelConfig = (c[1] >> 3) & 0xF;
    return S_OK;
}

int32_t CMP4RawReader::GetVideoSampleSize(int32_t n) const
{
    return m_video ? m_video->Index()->SampleSize(n) : 0;
}

int64_t CMP4RawReader::GetVideoSampleTime(int32_t n) const
{
    return m_video ? m_video->TimeTable()->TimeOfSample(n) : 0;
}

HRESULT CMP4RawReader::NeedsMovieAndVideo() const
{
    return m_movie && m_video ? S_OK : E_UNEXPECTED;
}

// ---- GPS and metadata questions

HRESULT CMP4RawReader::GetMetaSampleAtTime(int64_t time, int32_t* sample, int32_t* fixIndex)
{
    *sample = *fixIndex = -1;
    if (!m_movie || !m_video || !m_meta)
        return E_UNEXPECTED;
    return m_meta->MetaPositionAt(time, sample, fixIndex);
}

HRESULT CMP4RawReader::GetGpsLogEntryAt(int64_t time, int32_t* index)
{
    *index = -1;
    if (!m_movie || !m_video || !m_gpsLog)
        return E_UNEXPECTED;
    *index = m_gpsLog->FixIndexAt(time);
    return *index >= 0 ? S_OK : E_FAIL;
}

HRESULT CMP4RawReader::GetGpsLogFix(int64_t time, GpsFixValues* fix)
{
    fix->Clear();
    if (!m_movie || !m_video || !m_gpsLog)
        return E_UNEXPECTED;
    return m_gpsLog->Lookup(time, fix);
}

HRESULT CMP4RawReader::GetGpsLogFixByIndex(int32_t index, GpsFixValues* fix)
{
    fix->Clear();
    if (!m_movie || !m_video || !m_gpsLog)
        return E_UNEXPECTED;
    return m_gpsLog->LookupIndex(index, fix);
}

HRESULT CMP4RawReader::GetNmeaFix(int32_t n, GpsFixValues* fix)
{
    fix->Clear();
    if (!m_movie || !m_meta)
        return E_UNEXPECTED;
    return m_meta->ParseNmeaSample(n, fix);
}

HRESULT CMP4RawReader::GetMetaTrackGpsFix(int32_t n, GpsFixValues* fix)
{
    fix->Clear();
    if (!m_movie || !m_meta)
        return E_UNEXPECTED;
    const Mp4TrackMetadata& m = m_meta->Metadata();
    auto& time = *m_meta->TimeTable();
    if (m.nmea)
        return m_meta->ParseNmeaSample(n, fix);
    if (m.rtmd) {
        RtmdValues values;
        return m_meta->ParseRtmdSample(n, &values, fix);
    }
    // GPMF is asked by time, not by sample number, because one sample can hold many fixes.
    if (m.gpmf)
        return m_meta->ParseGpmfSample(time.TimeOfSample(n), fix);
    if (m.camm) {
        // The GPS packet of the samples up to the one showing a video frame later.
        int32_t last = 0;
        if (m_codec.frameRateNum > 0 && m_codec.frameRateDen > 0) {
            // The length of a video frame in 100 ns units: a rate of 30000/1001 gives 333666.
            // Without a known rate last stays 0 and the maximum below limits the search to sample
            // n.
            const int64_t frame = int64_t(m_codec.frameRateDen) * kUnits / m_codec.frameRateNum;
            last = time.SampleAtTime(time.TimeOfSample(n) + frame);
        }
        return m_meta->ReadCammFix(n, std::max(last, n), fix);
    }
    return E_FAIL;
}

HRESULT CMP4RawReader::GetCammFix(GpsFixValues* fix)
{
    fix->Clear();
    if (!m_movie || !m_video || !m_meta)
        return E_UNEXPECTED;
    auto& video = *m_video->TimeTable();
    // Takes the earliest time among the first six video samples at most, as sample 0 need not have
    // the lowest time. The search then covers the metadata samples of one second from there.
    int64_t first = video.TimeOfSample(0);
    for (int32_t n = 1; n < std::min(6, m_video->Index()->sampleCount); ++n)
        first = std::min(first, video.TimeOfSample(n));
    auto& time = *m_meta->TimeTable();
    return m_meta->ReadCammFix(time.SampleAtTime(first), time.SampleAtTime(first + kUnits), fix);
}

HRESULT CMP4RawReader::GetRtmdFix(RtmdValues* values, GpsFixValues* fix)
{
    values->Clear();
    fix->Clear();
    if (!m_movie || !m_meta)
        return E_UNEXPECTED;
    return m_meta->ParseRtmdSample(0, values, fix);
}

HRESULT CMP4RawReader::GetRtmdGpsFix(int32_t n, GpsFixValues* fix)
{
    fix->Clear();
    if (!m_movie || !m_meta)
        return E_UNEXPECTED;
    RtmdValues values;
    return m_meta->ParseRtmdSample(n, &values, fix);
}

HRESULT CMP4RawReader::GetGpmfFix(GpsFixValues* fix)
{
    fix->Clear();
    if (!m_movie || !m_video || !m_meta)
        return E_UNEXPECTED;
    return m_meta->ParseGpmfSample(m_meta->TimeTable()->TimeOfSample(0), fix);
}

} // namespace Mpeg4DemuxNamespace

bool Mp4IsDvEntryType(uint32_t entryType)
{
    return entryType == Mp4FourCC("dvc ") || entryType == Mp4FourCC("dvsd") || entryType == Mp4FourCC("dvcp") ||
           entryType == Mp4FourCC("dvpp");
}

// Counts below the 1970 mark are taken as Unix times and moved to the 1904 base: 1400000000
// becomes 3482844800, then 13044473600 seconds since 1601, then 100 ns units. Zero on either base
// means no date and gives 0.
int64_t Mp4DateToFileTime(uint64_t seconds)
{
    if (seconds == 0 || seconds == uint64_t(kMp4EpochTo1970))
        return 0;
    if (seconds < uint64_t(kMp4EpochTo1970))
        seconds += uint64_t(kMp4EpochTo1970);
    // Beyond any file time.
    if (seconds > uint64_t(INT64_MAX) / 10000000 - Mpeg4DemuxNamespace::k1601To1904)
        return 0;
    return int64_t(seconds + Mpeg4DemuxNamespace::k1601To1904) * 10000000;
}

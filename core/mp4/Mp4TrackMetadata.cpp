// The timed metadata members of Mp4Track: reading metadata samples, deciding a track's kind, and
// handing each kind to its reader.

#include "core/mp4/Mp4Track.h"

#include "core/mp4/Mp4CammReader.h"
#include "core/mp4/Mp4DateTextReader.h"
#include "core/mp4/Mp4GpmfReader.h"
#include "core/mp4/Mp4NmeaReader.h"
#include "core/mp4/Mp4RtmdReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// Metadata samples are small; anything larger is not read into memory.
constexpr int32_t kMaxMetaSample = 16 << 20;

} // namespace

// Unlike ReadMetaSample, the caller picks the length here and it isn't checked against the
// sample's own size, so a longer length reads on into whatever follows sample n in the file.
HRESULT Mp4Track::ReadSampleAt(int32_t n, BYTE* destination, int32_t length)
{
    if (!m_index || !m_root || n < 0 || n >= m_index->sampleCount || length < 0 || !destination)
        return E_INVALIDARG;
    // GetSampleOffset gives 0 for a chunk beyond the chunk table, so 0 means "no position" and
    // must not be read as the start of the file.
    const int64_t offset = m_index->GetSampleOffset(n);
    if (offset <= 0)
        return E_FAIL;
    return m_root->Read(offset, length, destination);
}

// The buffer only grows, so a caller can pass the same one for many samples. It is sized for the
// largest sample plus one byte, which lets text callers put a terminator at index *size.
HRESULT Mp4Track::ReadMetaSample(int32_t n, std::vector<BYTE>& buffer, int32_t* size)
{
    *size = 0;
    const int32_t largest = m_index ? m_index->largestSampleSize : 0;
    if (largest <= 0)
        return E_FAIL;
    // Tested before allocating, because the size comes from the file: 16,777,216 bytes still pass,
    // one more is refused.
    if (largest > kMaxMetaSample)
        return E_OUTOFMEMORY;
    if (buffer.size() < size_t(largest) + 1) {
        try {
            buffer.assign(size_t(largest) + 1, 0);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    // The capacity is largest, not buffer.size(), which keeps the extra byte out of the read.
    return ReadSample(n, buffer.data(), largest, size);
}

HRESULT Mp4Track::MetaPositionAt(int64_t t, int32_t* sample, int32_t* fixIndex)
{
    *sample = -1;
    *fixIndex = -1;
    // Text, rtmd and camm samples count as one position each, hence fix index 0. The choice goes
    // by the format's kind, not by the detected flags; GpmfPositionAt checks its own flag.
    // SampleAtTime moves the time table's cursor, so this call is bound to the one thread using
    // that table.
    switch (GetKind()) {
    case Mp4KindText:
    case Mp4KindRtmd:
    case Mp4KindCamm:
        if (!m_time)
            return E_UNEXPECTED;
        *sample = m_time->SampleAtTime(t);
        *fixIndex = 0;
        return S_OK;
    case Mp4KindGpmd:
        return GpmfPositionAt(t, sample, fixIndex);
    default:
        return E_UNEXPECTED;
    }
}

void Mp4Track::DetectMetadataKind()
{
    // Must come before the probes, since they write into m_meta themselves: the date-text probe
    // gets recordingDate and the GPMF probe works with gpmfCache.
    m_meta = Mp4TrackMetadata{};
    if (!m_trackBox)
        return;
    // The first probe that succeeds ends the chain, so at most one kind flag is set, with rtmdGps
    // as an addition to rtmd. The reading methods below test these flags and give nothing until
    // detection has run.
    if (IsNmeaTrack())
        m_meta.nmea = true;
    else if (ProbeDateTextTrack())
        m_meta.dateText = true;
    else if (IsRtmdTrack())
        m_meta.rtmd = true, m_meta.rtmdGps = RtmdHasGps();
    else if (ProbeGpmfTrack())
        m_meta.gpmf = true;
    else if (IsCammGpsTrack())
        m_meta.camm = true;
    // Runs whatever the chain found, so a track without any kind flag can still get a camera name.
    ProbeCameraName();
}

// ---- The readers of each kind

bool Mp4Track::IsNmeaTrack() { return Mp4NmeaReader(*this).Probe(); }

HRESULT Mp4Track::ParseNmeaSample(int32_t n, GpsFixValues* fix)
{
    // Cleared before the flag test, so a refused call leaves no values of an earlier fix behind.
    fix->Clear();
    if (!m_meta.nmea)
        return E_FAIL;
    return Mp4NmeaReader(*this).ReadFix(n, fix);
}

bool Mp4Track::ProbeDateTextTrack() { return Mp4DateTextReader(*this).Probe(&m_meta.recordingDate); }

HRESULT Mp4Track::ReadDateTextSample(int32_t n, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                                     int32_t* minute, double* seconds, bool* valid)
{
    *valid = false;
    if (!m_meta.dateText)
        return E_FAIL;
    return Mp4DateTextReader(*this).ReadDate(n, year, month, day, hour, minute, seconds, valid);
}

bool Mp4Track::IsRtmdTrack() { return Mp4RtmdReader(*this).Probe(); }

bool Mp4Track::RtmdHasGps() { return Mp4RtmdReader(*this).HasGps(); }

HRESULT Mp4Track::ParseRtmdSample(int32_t n, RtmdValues* values, GpsFixValues* fix)
{
    values->Clear();
    fix->Clear();
    if (!m_meta.rtmd)
        return E_FAIL;
    return Mp4RtmdReader(*this).ReadValues(n, values, fix);
}

bool Mp4Track::IsCammGpsTrack() { return Mp4CammReader(*this).Probe(); }

HRESULT Mp4Track::ReadCammFix(int32_t a, int32_t b, GpsFixValues* fix)
{
    fix->Clear();
    if (!m_meta.camm)
        return E_FAIL;
    return Mp4CammReader(*this).ReadFix(a, b, fix);
}

// A reader lives for one call only; what GPMF lookups keep between calls is in m_meta.gpmfCache.
bool Mp4Track::ProbeGpmfTrack() { return Mp4GpmfReader(*this, m_meta.gpmfCache).Probe(); }

HRESULT Mp4Track::GpmfPositionAt(int64_t t, int32_t* sample, int32_t* fixIndex)
{
    if (!m_meta.gpmf) {
        *sample = -1;
        *fixIndex = -1;
        // S_FALSE passes SUCCEEDED(), so callers have to look at the code itself or at the -1
        // values.
        return S_FALSE;
    }
    return Mp4GpmfReader(*this, m_meta.gpmfCache).PositionAt(t, sample, fixIndex);
}

HRESULT Mp4Track::ParseGpmfSample(int64_t t, GpsFixValues* fix)
{
    fix->Clear();
    if (!m_meta.gpmf)
        return S_FALSE;
    return Mp4GpmfReader(*this, m_meta.gpmfCache).FixAt(t, fix);
}

HRESULT Mp4Track::ParseGpmfGps5(int32_t n, int32_t m, GpsFixValues* fix)
{
    fix->Clear();
    if (!m_meta.gpmf)
        return S_FALSE;
    return Mp4GpmfReader(*this, m_meta.gpmfCache).EntryFix(n, m, fix);
}

int32_t Mp4Track::GpmfFixCount(int32_t n)
{
    return m_meta.gpmf ? Mp4GpmfReader(*this, m_meta.gpmfCache).FixCount(n) : 0;
}

// ---- Camera name of text and "fdsc" tracks

void Mp4Track::ProbeCameraName()
{
    const int32_t kind = GetKind();
    // The length prefix and the two markers searched for below take 2 + 11 + 12 = 25 bytes, so a
    // text sample of 24 could not match anyway.
    if ((kind != Mp4KindText && kind != Mp4KindFdsc) || !m_index || m_index->largestSampleSize <= 24)
        return;
    std::vector<BYTE> b;
    int32_t size = 0;
    if (FAILED(ReadMetaSample(m_sync->SyncSampleBefore(0), b, &size)))
        return;
    b[size_t(size)] = 0;
    if (kind == Mp4KindText) {
        // The text follows a 16-bit big-endian length; the size test comes first so that both of
        // its bytes were really read.
        if (size < 2 || ReadBE16(b.data()) > m_index->largestSampleSize)
            return;
        const char* text = reinterpret_cast<const char*>(b.data() + 2);
        // The prefix may claim more than was read: 60 in a 50-byte sample is cut to 48.
        const size_t length = std::min<size_t>(ReadBE16(b.data()), size_t(size - 2));
        const std::string all(text, strnlen(text, length));
        if (all.rfind("FW version:", 0) != 0)
            return;
        const size_t at = all.find("CAMERA NAME:");
        if (at == std::string::npos)
            return;
        // 12 is the length of "CAMERA NAME:". In "FW version:1\nCAMERA NAME:X\r\n" the marker is
        // at 13, from is 25 and end is 26, giving "X".
        const size_t from = at + 12;
        const size_t end = all.find_first_of("\r\n", from);
        // Without a line end the name may be cut short, so none is kept.
        if (end == std::string::npos)
            return;
        m_meta.cameraName = all.substr(from, end - from);
        return;
    }
    // Requiring more than 102 bytes keeps the length computed below at 1 or more.
    if (size < 4 || std::memcmp(b.data(), "GPRO", 4) != 0 || size <= 102)
        return;
    const char* text = reinterpret_cast<const char*>(b.data() + 102);
    // At most 32 bytes, fewer at a NUL or the sample's end: a size of 120 leaves 18.
    const std::string name(text, strnlen(text, size_t(std::min(size, 134) - 102)));
    // "gopro Max" stays as it is, "HERO9" becomes "GoPro HERO9".
    if (name.size() >= 5 && strncasecmp(name.c_str(), "GoPro", 5) == 0)
        m_meta.cameraName = name;
    else
        m_meta.cameraName = "GoPro " + name;
}

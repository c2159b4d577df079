// A track's box ('trak') at Stop: the track header with the rotation, the edit list of a track
// that starts late, and the media box with the handler's sample entry and the sample tables.

#include "writers/MovieBuilder.h"
#include "writers/TrackBuilder.h"

namespace Mpeg4MuxNamespace {

namespace {

// The second argument is evaluated in any case, so a box is closed even after an earlier failure.
HRESULT Keep(HRESULT result, HRESULT hr) { return SUCCEEDED(result) ? hr : result; }

int64_t ToMovieUnits(int64_t time) { return time * int64_t(MovieBuilder::kMovieTimeScale) / 10000000; }

// a, b, c, d of the display matrix for a rotation in degrees.
void RotationMatrix(int rotation, uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d)
{
    // Values are 16.16: 0x00010000 is 1 and 0xFFFF0000 is -1. Angles other than 90, 180 and 270
    // leave the identity matrix.
    a = 0x00010000, b = 0, c = 0, d = 0x00010000;
    switch (rotation) {
    case 90: a = 0, b = 0x00010000, c = 0xFFFF0000, d = 0; break;
    case 180: a = 0xFFFF0000, b = 0, c = 0, d = 0xFFFF0000; break;
    case 270: a = 0, b = 0xFFFF0000, c = 0x00010000, d = 0; break;
    default: break;
    }
}

HRESULT WriteSimple(Atom& parent, DWORD type, const BYTE* payload, LONG length)
{
    Atom box(&parent, type);
    HRESULT result = box.WriteEnd(payload, length);
    return Keep(result, box.Close());
}

} // namespace

HRESULT TrackBuilder::WriteTrackBox(Atom& moov, const MovieBoxValues& movie)
{
    Atom trak(&moov, FourCC("trak"));
    const int64_t end = m_timing.EndTime() > 0 ? m_timing.EndTime() : 0;
    // The first start is set by Analyse or EnterUnits, so a track with few samples must be
    // analysed before this call to get its edit list; the Finish in WriteMediaBox comes later.
    const int64_t first = m_timing.HasSamples() && m_timing.FirstStart() > 0 ? m_timing.FirstStart() : 0;

    // Track header.
    const int64_t duration = ToMovieUnits(end);
    // Past 31 bits the header switches to version 1 with 64-bit times and duration. That form
    // fills all 96 bytes of b; version 0 takes 84.
    const bool large = duration > 0x7FFFFFFF;
    BYTE b[96] = {};
    size_t p = 0;
    // Version in the top byte, then the flags: enabled, in movie, in preview.
    PutBE32(b, (large ? 0x01000000u : 0u) | 7u);
    p = 4 + PutMovieTimes(b + 4, large, movie);
    // Track IDs start at 1, as 0 is not a valid ID. WriteSampleTables passes the same number to
    // the handler.
    PutBE32(b + p, uint32_t(m_number + 1));
    p += 8;  // track ID, reserved
    if (large) {
        PutBE64(b + p, uint64_t(duration));
        p += 8;
    } else {
        PutBE32(b + p, uint32_t(duration));
        p += 4;
    }
    p += 8 + 4;  // reserved, layer, alternate group
    // Volume as 8.8: full for sound, 0 for other tracks.
    PutBE16(b + p, m_handler->IsSound() ? 0x0100 : 0);
    p += 4;  // volume, reserved
    uint32_t ma, mb, mc, md;
    RotationMatrix(m_rotation, ma, mb, mc, md);
    // The last value is 1 in 2.30, unlike the 16.16 values before it.
    const uint32_t matrix[9] = {ma, mb, 0, mc, md, 0, 0, 0, 0x40000000};
    for (uint32_t v : matrix) {
        PutBE32(b + p, v);
        p += 4;
    }
    if (m_handler->IsVisual()) {
        // The frame size as 16.16, not swapped for a rotation, which the matrix alone expresses.
        // Other tracks keep zeros.
        PutBE32(b + p, uint32_t(m_handler->FrameWidth()) << 16);
        PutBE32(b + p + 4, uint32_t(m_handler->FrameHeight()) << 16);
    }
    p += 8;
    HRESULT result = WriteSimple(trak, FourCC("tkhd"), b, LONG(p));
    result = Keep(result, m_handler->WriteTrackReference(trak));

    // An empty edit as long as the track starts late, then the media.
    if (first > 0) {
        // With a first start of 5000000 and an end of 25000000, the empty edit lasts 0.5 s and the
        // media edit 2 s, both in movie units.
        const int64_t empty = ToMovieUnits(first);
        const int64_t media = ToMovieUnits(end - first);
        // Both entries share the box's version, so one long value widens both: 2 * 20 bytes after
        // the 8-byte head instead of 2 * 12.
        const bool longEdit = empty > 0x7FFFFFFF || media > 0x7FFFFFFF;
        Atom edts(&trak, FourCC("edts"));
        BYTE e[48] = {};
        size_t q = 0;
        PutBE32(e, longEdit ? 0x01000000 : 0);
        PutBE32(e + 4, 2);
        q = 8;
        if (longEdit) {
            PutBE64(e + q, uint64_t(empty));
            // A media time of -1 marks the empty edit; the second entry plays the media from its
            // time 0 at rate 1.
            PutBE64(e + q + 8, uint64_t(-1));
            PutBE32(e + q + 16, 0x00010000);
            PutBE64(e + q + 20, uint64_t(media));
            PutBE64(e + q + 28, 0);
            PutBE32(e + q + 36, 0x00010000);
            q += 40;
        } else {
            PutBE32(e + q, uint32_t(empty));
            PutBE32(e + q + 4, 0xFFFFFFFF);
            PutBE32(e + q + 8, 0x00010000);
            PutBE32(e + q + 12, uint32_t(media));
            PutBE32(e + q + 16, 0);
            PutBE32(e + q + 20, 0x00010000);
            q += 24;
        }
        result = Keep(result, WriteSimple(edts, FourCC("elst"), e, LONG(q)));
        result = Keep(result, edts.Close());
    }
    result = Keep(result, WriteMediaBox(trak, movie));
    return Keep(result, trak.Close());
}

HRESULT TrackBuilder::WriteMediaBox(Atom& trak, const MovieBoxValues& movie)
{
    Atom mdia(&trak, FourCC("mdia"));
    // Must come before the tables are written, since it completes the durations. After a failure
    // the boxes are still written and closed, and the error is returned at the end.
    HRESULT tables = m_timing.Finish() ? S_OK : E_OUTOFMEMORY;

    // The media's own length: from its first sample to its end, without the empty edit.
    int64_t span = 0;
    if (m_timing.HasSamples()) {
        // Both ends are converted separately, just as the running total of the durations is, so
        // the length matches their sum in plain mode. At scale 360000, from 5000000 to 25000000:
        // 900000 - 180000 = 720000 units.
        span = m_timing.ToUnits(m_timing.EndTime()) - m_timing.ToUnits(m_timing.FirstStart() > 0 ? m_timing.FirstStart() : 0);
        if (span < 0)
            span = 0;
    }
    const bool large = span > 0x7FFFFFFF;
    BYTE b[36] = {};
    PutBE32(b, large ? 0x01000000 : 0);
    size_t p = 4 + PutMovieTimes(b + 4, large, movie);
    PutBE32(b + p, m_timing.TimeScale());
    p += 4;
    if (large) {
        PutBE64(b + p, uint64_t(span));
        p += 8;
    } else {
        PutBE32(b + p, uint32_t(span));
        p += 4;
    }
    PutBE16(b + p, 0x15C7);
    p += 4;
    HRESULT result = WriteSimple(mdia, FourCC("mdhd"), b, LONG(p));

    // Version and flags, two codes, 12 reserved bytes and the final zero of an empty name.
    BYTE h[25] = {};
    PutBE32(h + 4, m_handler->ComponentTypeCode());
    PutBE32(h + 8, m_handler->TrackKindCode());
    result = Keep(result, WriteSimple(mdia, FourCC("hdlr"), h, sizeof(h)));

    Atom minf(&mdia, FourCC("minf"));
    if (m_handler->IsVisual()) {
        // The format requires flag 1 in 'vmhd'.
        BYTE v[12] = {0, 0, 0, 1};
        result = Keep(result, WriteSimple(minf, FourCC("vmhd"), v, sizeof(v)));
    } else if (m_handler->IsSound()) {
        BYTE s[8] = {};
        result = Keep(result, WriteSimple(minf, FourCC("smhd"), s, sizeof(s)));
    } else {
        BYTE n[4] = {};
        result = Keep(result, WriteSimple(minf, FourCC("nmhd"), n, sizeof(n)));
    }
    {
        Atom dinf(&minf, FourCC("dinf"));
        Atom dref(&dinf, FourCC("dref"));
        BYTE d[8] = {};
        PutBE32(d + 4, 1);
        result = Keep(result, dref.WriteEnd(d, sizeof(d)));
        // Flag 1 says that the media is in this same file, so no location follows. Sample entries
        // refer to this single entry by index 1.
        const BYTE url[4] = {0, 0, 0, 1};
        result = Keep(result, WriteSimple(dref, FourCC("url "), url, sizeof(url)));
        result = Keep(result, dref.Close());
        result = Keep(result, dinf.Close());
    }
    HRESULT hr = WriteSampleTables(minf);
    result = Keep(result, minf.Close());
    result = Keep(result, mdia.Close());
    // A failed Finish is reported first, then a failure of the sample tables, then any other.
    if (FAILED(tables))
        return tables;
    return FAILED(hr) ? hr : result;
}

HRESULT TrackBuilder::WriteSampleTables(Atom& minf)
{
    Atom stbl(&minf, FourCC("stbl"));
    HRESULT result = S_OK;
    {
        Atom stsd(&stbl, FourCC("stsd"));
        BYTE head[8] = {};
        PutBE32(head + 4, 1);
        result = stsd.WriteEnd(head, sizeof(head));
        result = Keep(result, m_handler->WriteSampleEntry(stsd, m_number + 1, 1, m_timing.TimeScale()));
        result = Keep(result, stsd.Close());
    }
    if (m_timing.HasSamples())
        result = Keep(result, m_timing.WriteDurations(stbl));
    // Without this box, composition times equal decoding times, which holds in plain mode.
    if (m_timing.CompositionMode())
        result = Keep(result, m_timing.WriteCompositionOffsets(stbl));
    // The key frame and offset tables may write no box at all: for all-sync tracks and for tracks
    // without chunks.
    result = Keep(result, m_keyFrames.Write(stbl));
    result = Keep(result, m_chunks.WriteSampleToChunk(stbl));
    result = Keep(result, m_sizes.Write(stbl));
    result = Keep(result, m_chunks.WriteOffsets(stbl));
    return Keep(result, stbl.Close());
}

} // namespace Mpeg4MuxNamespace

/*
 * Writes 'avc1' sample entries with their 'avcC' record for two forms of H.264 input. H264Handler
 * takes everything from the MPEG2VIDEOINFO block, whose parameter sets each have a 16-bit length
 * in front. H264ByteStreamHandler gets start-code data instead: Convert rewrites each sample with
 * 32-bit lengths and keeps the first SPS and PPS it meets, from which WriteSampleEntry builds the
 * record. For that handler the samples must therefore be appended before the entry is written.
 */
#include "writers/H264Handlers.h"

#include "writers/NalUnit.h"
#include "writers/SampleEntry.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace Mpeg4MuxNamespace {

namespace {

const MPEG2VIDEOINFO* Mpeg2Info(const CMediaType& mt)
{
    // The block may end right where the parameter sets would begin; a shorter one gives null, and
    // the callers then fall back to 0 or to no sets.
    if (!mt.pbFormat || mt.cbFormat < offsetof(MPEG2VIDEOINFO, dwSequenceHeader))
        return nullptr;
    return reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
}

// The parameter sets of an MPEG2VIDEOINFO as far as the block holds them.
std::vector<BYTE> SequenceHeader(const CMediaType& mt)
{
    const MPEG2VIDEOINFO* info = Mpeg2Info(mt);
    if (!info)
        return {};
    const size_t start = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    const size_t available = mt.cbFormat - start;
    // cbSequenceHeader is only a claim and is cut to what the block holds. The subtraction above
    // cannot wrap, since Mpeg2Info has checked that cbFormat reaches start.
    const size_t n = info->cbSequenceHeader < available ? info->cbSequenceHeader : available;
    return std::vector<BYTE>(mt.pbFormat + start, mt.pbFormat + start + n);
}

} // namespace

DWORD H264Handler::TrackKindCode() const { return FourCC("vide"); }

int32_t H264Handler::FrameWidth() const
{
    const MPEG2VIDEOINFO* info = Mpeg2Info(m_mt);
    return info ? info->hdr.bmiHeader.biWidth : 0;
}

int32_t H264Handler::FrameHeight() const
{
    const MPEG2VIDEOINFO* info = Mpeg2Info(m_mt);
    return info ? std::abs(info->hdr.bmiHeader.biHeight) : 0;
}

int64_t H264Handler::DefaultSampleDuration() const
{
    const MPEG2VIDEOINFO* info = Mpeg2Info(m_mt);
    return info ? info->hdr.AvgTimePerFrame : 0;
}

HRESULT H264Handler::WriteSampleEntry(Atom& stsd, int, int dataReferenceIndex, uint32_t)
{
    Atom entry(&stsd, FourCC("avc1"));
    VisualEntryFields fields;
    fields.dataReferenceIndex = dataReferenceIndex;
    fields.width = FrameWidth();
    fields.height = FrameHeight();
    HRESULT result = WriteVisualEntryFields(entry, fields);

    const MPEG2VIDEOINFO* info = Mpeg2Info(m_mt);
    const std::vector<BYTE> sets = SequenceHeader(m_mt);
    std::vector<BYTE> record;
    record.push_back(1);
    record.push_back(BYTE(info ? info->dwProfile : 0));
    // The constraint byte: the third byte of the first set (after its 16-bit length).
    record.push_back(sets.size() > 4 ? sets[4] : 0);
    record.push_back(BYTE(info ? info->dwLevel : 0));
    // dwFlags is the byte count of the NAL length fields, and the record stores it less one under
    // six set bits: 4 gives 0xFF.
    record.push_back(BYTE(0xFC | ((info ? info->dwFlags : 1) - 1)));
    // Three set reserved bits and a count of one SPS.
    record.push_back(0xE1);
    size_t pos = 0;
    if (sets.size() >= 2) {
        // The first set is taken as the SPS, its length cut to the bytes present.
        const size_t n = std::min<size_t>((size_t(sets[0]) << 8) | sets[1], sets.size() - 2);
        record.push_back(BYTE(n >> 8));
        record.push_back(BYTE(n));
        record.insert(record.end(), sets.begin() + 2, sets.begin() + 2 + long(n));
        pos = 2 + n;
    }
    // Looks for the first PPS (type 8), stepping over other sets, and copies it with its length,
    // which has the form the record needs. For 00 04 67 64 00 1F 00 03 68 EE 3C the SPS ends at
    // position 6, and the last five bytes are copied. A set running past the end stops the search.
    while (pos + 2 < sets.size()) {
        const size_t n = (size_t(sets[pos]) << 8) | sets[pos + 1];
        if (pos + 2 + n > sets.size())
            break;
        if (n && (sets[pos + 2] & 0x1F) == 8) {
            record.push_back(1);
            record.insert(record.end(), sets.begin() + long(pos), sets.begin() + long(pos + 2 + n));
            break;
        }
        pos += 2 + n;
    }
    Atom avcC(&entry, FourCC("avcC"));
    HRESULT hr = avcC.WriteEnd(record.data(), LONG(record.size()));
    if (SUCCEEDED(result))
        result = hr;
    result = CloseEntry(avcC, result);
    return CloseEntry(entry, result);
}

// Picture size and aspect come from m_picture, filled once here, and not from the MPEG2VIDEOINFO
// that the base class reads.
H264ByteStreamHandler::H264ByteStreamHandler(const AM_MEDIA_TYPE& mt)
    : H264Handler(mt), m_picture(ReadPictureFormat(mt, true, true))
{
}

void H264ByteStreamHandler::KeepParameterSet(int type, const BYTE* unit, size_t size)
{
    bool& seen = type == 7 ? m_spsSeen : m_ppsSeen;
    // The first set of each type wins. Longer ones are passed over because the record has only 16
    // bits for a size.
    if (seen || size > 0xFFFF)
        return;
    BYTE length[4];
    PutBE32(length, uint32_t(size));
    // Offsets are stored, not pointers, since a later Append may move the buffer. A 10-byte SPS
    // kept first lies at offset 4, and a PPS after it at 18. A failed append is rolled back with
    // the seen flag still clear, so a later set can be taken.
    const size_t at = m_parameterSets.Length();
    if (!m_parameterSets.Append(length, 4) || !m_parameterSets.Append(unit, size)) {
        m_parameterSets.SetLength(at);
        return;
    }
    seen = true;
    (type == 7 ? m_spsOffset : m_ppsOffset) = at + 4;
    (type == 7 ? m_spsSize : m_ppsSize) = size;
}

bool H264ByteStreamHandler::Convert(const BYTE* data, size_t length)
{
    m_scratch.Clear();
    // Room for the largest possible result is reserved up front, because the loop writes through a
    // raw pointer without checks. False means only that memory ran out; data without a start code
    // gives true and an empty result.
    if (!m_scratch.Reserve(ConvertedBound(length)))
        return false;
    StartCode code;
    if (!FindStartCode(data, length, 0, code))
        return true;
    BYTE* out = m_scratch.Data();
    size_t used = 0;
    size_t unitStart = code.payload;
    for (;;) {
        StartCode next;
        const bool more = FindStartCode(data, length, unitStart, next);
        // A unit ends where the zeros before the next start code begin, so they are not copied. 00
        // 00 00 01 67 AA 00 00 01 68 BB becomes 00 00 00 02 67 AA 00 00 00 02 68 BB.
        const size_t unitEnd = more ? next.zeroRunStart : length;
        const size_t size = unitEnd - unitStart;
        PutBE32(out + used, uint32_t(size));
        std::memcpy(out + used + 4, data + unitStart, size);
        used += 4 + size;
        // An empty unit has no type byte, and at the end of the data reading one would go past it.
        // Parameter sets are copied aside and also stay in the sample.
        if (size) {
            const int type = data[unitStart] & 0x1F;
            if (type == 7 || type == 8)
                KeepParameterSet(type, data + unitStart, size);
        }
        if (!more)
            break;
        unitStart = next.payload;
    }
    m_scratch.SetLength(used);
    return true;
}

HRESULT H264ByteStreamHandler::AppendSampleData(Atom& box, const BYTE* data, LONG length, LONG* appended)
{
    *appended = 0;
    // A negative length gets the same error code as a failed reservation.
    if (length < 0 || !Convert(data, size_t(length)))
        return E_OUTOFMEMORY;
    HRESULT hr = box.WriteEnd(m_scratch.Data(), LONG(m_scratch.Length()));
    *appended = LONG(m_scratch.Length());
    return hr;
}

HRESULT H264ByteStreamHandler::WriteSampleEntry(Atom& stsd, int, int dataReferenceIndex, uint32_t)
{
    Atom entry(&stsd, FourCC("avc1"));
    VisualEntryFields fields;
    fields.dataReferenceIndex = dataReferenceIndex;
    fields.width = m_picture.width;
    fields.height = m_picture.height;
    HRESULT result = WriteVisualEntryFields(entry, fields);
    HRESULT hr = WritePixelAspect(entry, m_picture.aspectX, m_picture.aspectY, m_picture.width, m_picture.height);
    if (SUCCEEDED(result))
        result = hr;

    // Resolved from the offsets only now, as nothing more is appended to the buffer while the
    // record is built.
    const BYTE* sps = m_spsSeen ? m_parameterSets.Data() + m_spsOffset : nullptr;
    const BYTE* pps = m_ppsSeen ? m_parameterSets.Data() + m_ppsOffset : nullptr;
    SpsInfo info;
    if (sps)
        ParseSps(NALUnit(sps, m_spsSize), info);
    // The 0xFF announces four-byte NAL lengths and has to match the prefixes Convert writes; 0xE1
    // again counts one SPS.
    std::vector<BYTE> record = {1, BYTE(info.profile), BYTE(info.constraintFlags), BYTE(info.level), 0xFF, 0xE1};
    record.push_back(BYTE(m_spsSize >> 8));
    record.push_back(BYTE(m_spsSize));
    if (sps)
        record.insert(record.end(), sps, sps + m_spsSize);
    record.push_back(1);
    // The size fits these two bytes because KeepParameterSet refuses anything above 0xFFFF.
    record.push_back(BYTE(m_ppsSize >> 8));
    record.push_back(BYTE(m_ppsSize));
    if (pps)
        record.insert(record.end(), pps, pps + m_ppsSize);
    Atom avcC(&entry, FourCC("avcC"));
    hr = avcC.WriteEnd(record.data(), LONG(record.size()));
    if (SUCCEEDED(result))
        result = hr;
    result = CloseEntry(avcC, result);
    return CloseEntry(entry, result);
}

} // namespace Mpeg4MuxNamespace

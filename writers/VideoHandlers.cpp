/*
 * Writes the sample entries of the MPEG-2, CFHD and DivX video tracks from their connection
 * formats. Each WriteSampleEntry opens an entry atom, adds the visual fields and the boxes its
 * codec needs, and ends through CloseEntry. The first failure is the one kept, while the later
 * boxes are still attempted. DivxHandler also carries state from sample writing to the entry: its
 * decoder information may come from the stream itself.
 */
#include "writers/VideoHandlers.h"

#include "writers/SampleEntry.h"

#include <cstdlib>
#include <cstring>

namespace Mpeg4MuxNamespace {

DWORD VideoHandler::TrackKindCode() const { return FourCC("vide"); }

// ---------------------------------------------------------------------------------------------
// MPEG2VideoHandler

MPEG2VideoHandler::MPEG2VideoHandler(const AM_MEDIA_TYPE& mt)
    : VideoHandler(mt), m_picture(ReadPictureFormat(mt, false, true))
{
}

// A profile outside 1 to 5 gives 0, as does a format block too short to read, for which the caller
// passes 0.
BYTE MPEG2VideoHandler::ObjectType(DWORD profile)
{
    switch (profile) {
    case 5: return 0x60;
    case 4: return 0x61;
    case 3: return 0x62;
    case 2: return 0x63;
    case 1: return 0x64;
    default: return 0;
    }
}

HRESULT MPEG2VideoHandler::WriteSampleEntry(Atom& stsd, int trackId, int dataReferenceIndex, uint32_t)
{
    const size_t headerAt = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    // The block may stop right where the sequence header would begin, so only the members before
    // it may be read through info without a further length check.
    const MPEG2VIDEOINFO* info = (m_mt.pbFormat && m_mt.cbFormat >= headerAt)
                                     ? reinterpret_cast<const MPEG2VIDEOINFO*>(m_mt.pbFormat)
                                     : nullptr;
    Atom entry(&stsd, FourCC("mp4v"));
    VisualEntryFields fields;
    fields.dataReferenceIndex = dataReferenceIndex;
    fields.width = info ? info->hdr.bmiHeader.biWidth : 0;
    fields.height = info ? std::abs(info->hdr.bmiHeader.biHeight) : 0;
    HRESULT result = WriteVisualEntryFields(entry, fields);

    EsdsFields esds(trackId, ObjectType(info ? info->dwProfile : 0), 0x11);
    esds.bufferSize = 0x100000;
    esds.maxBitRate = 0x7FFFFFFF;
    if (info && info->cbSequenceHeader) {
        esds.withSpecificInfo = true;
        // Points into the handler's own media type without copying, so m_mt must stay unchanged
        // until WriteEsds has run.
        esds.specificInfo = m_mt.pbFormat + headerAt;
        // The length stated in the block is capped to the bytes really there: a claim of 50 with
        // 20 bytes left gives 20.
        esds.specificInfoLength = std::min<size_t>(info->cbSequenceHeader, m_mt.cbFormat - headerAt);
    }
    HRESULT hr = WriteEsds(entry, esds);
    if (SUCCEEDED(result))
        result = hr;
    hr = WritePixelAspect(entry, m_picture.aspectX, m_picture.aspectY, m_picture.width, m_picture.height);
    if (SUCCEEDED(result))
        result = hr;
    return CloseEntry(entry, result);
}

// ---------------------------------------------------------------------------------------------
// CFHDVideoHandler

CFHDVideoHandler::CFHDVideoHandler(const AM_MEDIA_TYPE& mt)
    : VideoHandler(mt), m_picture(ReadPictureFormat(mt, false, false))
{
}

HRESULT CFHDVideoHandler::WriteSampleEntry(Atom& stsd, int, int dataReferenceIndex, uint32_t)
{
    Atom entry(&stsd, FourCC("CFHD"));
    const BITMAPINFOHEADER* bmi = nullptr;
    // A VIDEOINFOHEADER2 block is also long enough to pass as a VIDEOINFOHEADER, so the format
    // type must be checked along with the length; otherwise the bitmap header would be read from
    // the wrong offset.
    if (const auto* vih = FormatAs<VIDEOINFOHEADER>(); vih && m_mt.formattype == FORMAT_VideoInfo)
        bmi = &vih->bmiHeader;
    else if (const auto* vih2 = FormatAs<VIDEOINFOHEADER2>(); vih2 && m_mt.formattype == FORMAT_VideoInfo2)
        bmi = &vih2->bmiHeader;
    // With no readable bitmap header the entry is closed without any fields, and this is not
    // reported as an error.
    if (!bmi)
        return CloseEntry(entry, S_OK);
    VisualEntryFields fields;
    fields.dataReferenceIndex = dataReferenceIndex;
    fields.width = bmi->biWidth;
    fields.height = std::abs(bmi->biHeight);
    fields.compressorName = "CineForm HD";
    fields.depth = bmi->biBitCount;
    HRESULT result = WriteVisualEntryFields(entry, fields);
    HRESULT hr = WritePixelAspect(entry, m_picture.aspectX, m_picture.aspectY, m_picture.width, m_picture.height);
    if (SUCCEEDED(result))
        result = hr;
    return CloseEntry(entry, result);
}

// ---------------------------------------------------------------------------------------------
// DivxHandler

DivxHandler::DivxHandler(const AM_MEDIA_TYPE& mt) : VideoHandler(mt)
{
    // Bytes after the fixed header are kept as the decoder information. When there are none,
    // m_info stays empty and AppendSampleData looks for them in the samples.
    if (m_mt.pbFormat && m_mt.cbFormat > sizeof(VIDEOINFOHEADER))
        m_info.assign(m_mt.pbFormat + sizeof(VIDEOINFOHEADER), m_mt.pbFormat + m_mt.cbFormat);
}

int32_t DivxHandler::FrameWidth() const
{
    const auto* vih = FormatAs<VIDEOINFOHEADER>();
    return vih ? vih->bmiHeader.biWidth : 0;
}

int32_t DivxHandler::FrameHeight() const
{
    const auto* vih = FormatAs<VIDEOINFOHEADER>();
    return vih ? std::abs(vih->bmiHeader.biHeight) : 0;
}

// Until m_info is filled, searches each sample for the start code 00 00 01 20 and keeps the bytes
// from there up to the next start code. The sample itself is written unchanged.
HRESULT DivxHandler::AppendSampleData(Atom& box, const BYTE* data, LONG length, LONG* appended)
{
    if (m_info.empty() && length > 4) {
        const size_t n = size_t(length);
        for (size_t i = 0; i + 3 < n; ++i) {
            if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
                continue;
            if (data[i + 3] != 0x20)
                continue;
            // Starts past the 00 00 01 just found, so that code cannot end its own section. In 00
            // 00 01 20 AA BB 00 00 01 B6 the scan stops at index 6 and six bytes are kept.
            size_t end = i + 3;
            while (end + 2 < n && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] == 1))
                ++end;
            // No further start code was found, so the section runs to the end of the sample,
            // including the last two bytes the scan could not test.
            if (end + 2 >= n)
                end = n;
            m_info.assign(data + i, data + end);
            break;
        }
    }
    return TypeHandler::AppendSampleData(box, data, length, appended);
}

// Has to run after the samples are written when the format block held no decoder information,
// because m_info is then filled by AppendSampleData; before that its length is 0.
HRESULT DivxHandler::WriteSampleEntry(Atom& stsd, int trackId, int dataReferenceIndex, uint32_t)
{
    Atom entry(&stsd, FourCC("mp4v"));
    VisualEntryFields fields;
    fields.dataReferenceIndex = dataReferenceIndex;
    fields.width = FrameWidth();
    fields.height = FrameHeight();
    HRESULT result = WriteVisualEntryFields(entry, fields);
    EsdsFields esds(trackId, 0x20, 0x11);
    esds.withSpecificInfo = true;
    esds.specificInfo = m_info.data();
    esds.specificInfoLength = m_info.size();
    HRESULT hr = WriteEsds(entry, esds);
    if (SUCCEEDED(result))
        result = hr;
    return CloseEntry(entry, result);
}

} // namespace Mpeg4MuxNamespace

/*
 * Stores RGB, YUV and JPEG video under a type derived from the media subtype. For MJPG input two
 * flags carry the state: m_motionJpeg selects the 'mjpa' entry and its extra box, m_convert sends
 * samples through the format A converter. Both start set and are corrected by what the converter
 * finds in the samples, so the entry type is settled only once samples have been appended, and
 * WriteSampleEntry has to come after that.
 */
#include "writers/FourccVideoHandler.h"

#include "writers/MotionJpeg.h"
#include "writers/MuxMediaTypes.h"
#include "writers/SampleEntry.h"

#include <cstdlib>

namespace Mpeg4MuxNamespace {

namespace {

bool IsMjpgSubtype(const GUID& subtype)
{
    return subtype == FourccSubtype('M', 'J', 'P', 'G') || subtype == FourccSubtype('m', 'j', 'p', 'g');
}

// The subtype's first four bytes as a box type.
DWORD SubtypeFourCC(const GUID& subtype)
{
    // Data1 holds the first character in its lowest byte, whereas box types have it in the
    // highest, so the bytes are reversed: YUY2 goes from 0x32595559 to 0x59555932.
    const DWORD d = subtype.Data1;
    return ((d & 0xFF) << 24) | ((d & 0xFF00) << 8) | ((d >> 8) & 0xFF00) | (d >> 24);
}

} // namespace

FOURCCVideoHandler::FOURCCVideoHandler(const AM_MEDIA_TYPE& mt) : TypeHandler(mt)
{
    m_motionJpeg = m_convert = IsMjpgSubtype(mt.subtype);
}

DWORD FOURCCVideoHandler::TrackKindCode() const { return FourCC("vide"); }

const BITMAPINFOHEADER* FOURCCVideoHandler::Bitmap() const
{
    if (m_mt.formattype == FORMAT_VideoInfo) {
        if (const auto* vih = FormatAs<VIDEOINFOHEADER>())
            return &vih->bmiHeader;
    } else if (m_mt.formattype == FORMAT_VideoInfo2) {
        if (const auto* vih2 = FormatAs<VIDEOINFOHEADER2>())
            return &vih2->bmiHeader;
    }
    // Any other format type has no bitmap header here; width, height and depth then come out as 0.
    return nullptr;
}

int32_t FOURCCVideoHandler::FrameWidth() const
{
    const BITMAPINFOHEADER* bmi = Bitmap();
    return bmi ? bmi->biWidth : 0;
}

int32_t FOURCCVideoHandler::FrameHeight() const
{
    const BITMAPINFOHEADER* bmi = Bitmap();
    // A negative biHeight marks a top-down bitmap, not a negative size.
    return bmi ? std::abs(bmi->biHeight) : 0;
}

DWORD FOURCCVideoHandler::EntryType() const
{
    // Tested first because these subtypes are plain GUIDs whose first four bytes are not a
    // character code.
    if (m_mt.subtype == MEDIASUBTYPE_RGB24 || m_mt.subtype == MEDIASUBTYPE_RGB32)
        return 0;
    if (m_motionJpeg)
        return FourCC("mjpa");
    // Reached for MJPG only after the converter has reported Photo-JPEG and cleared m_motionJpeg.
    if (IsMjpgSubtype(m_mt.subtype))
        return FourCC("jpeg");
    return SubtypeFourCC(m_mt.subtype);
}

HRESULT FOURCCVideoHandler::WriteSampleEntry(Atom& stsd, int, int dataReferenceIndex, uint32_t)
{
    const DWORD type = EntryType();
    Atom entry(&stsd, type);
    const BITMAPINFOHEADER* bmi = Bitmap();
    VisualEntryFields fields;
    fields.dataReferenceIndex = dataReferenceIndex;
    fields.width = FrameWidth();
    fields.height = FrameHeight();
    fields.depth = bmi ? bmi->biBitCount : 0;
    if (m_motionJpeg) {
        fields.compressorName = "Motion JPEG";
        fields.spatialQuality = 0x00000200;
    } else if (type == FourCC("jpeg")) {
        fields.compressorName = "Photo JPEG";
    } else if (type == FourCC("CFHD")) {
        fields.compressorName = "CineForm HD";
    } else if (type == 0) {
        fields.compressorName = "RGB Video";
    } else {
        fields.compressorName = "YUV Video";
    }
    HRESULT result = WriteVisualEntryFields(entry, fields);
    if (m_motionJpeg) {
        Atom fiel(&entry, FourCC("fiel"));
        // The first byte is the number of fields in each sample.
        const BYTE twoFields[2] = {2, 1};
        HRESULT hr = fiel.WriteEnd(twoFields, 2);
        if (SUCCEEDED(result))
            result = hr;
        result = CloseEntry(fiel, result);
    }
    return CloseEntry(entry, result);
}

HRESULT FOURCCVideoHandler::AppendSampleData(Atom& box, const BYTE* data, LONG length, LONG* appended)
{
    if (!m_convert)
        return TypeHandler::AppendSampleData(box, data, length, appended);
    *appended = 0;
    MotionJpegOutcome outcome;
    HRESULT result = ConvertToMotionJpegA(data, size_t(length > 0 ? length : 0), m_scratch, outcome);
    // Photo-JPEG drops both flags, which turns the entry into 'jpeg'. Data already in format A
    // only stops the conversion and keeps 'mjpa'. With any other outcome the next sample is
    // converted too.
    if (outcome == MotionJpegOutcome::PhotoJpeg)
        m_motionJpeg = m_convert = false;
    else if (outcome == MotionJpegOutcome::AlreadyFormatA)
        m_convert = false;
    // Output is written even when the conversion reported a failure, and that failure is still
    // returned. The appended count is the converted length, which can differ from the input
    // length.
    if (m_scratch.Length()) {
        HRESULT hr = box.WriteEnd(m_scratch.Data(), LONG(m_scratch.Length()));
        *appended = LONG(m_scratch.Length());
        if (SUCCEEDED(result))
            result = hr;
    }
    return result;
}

} // namespace Mpeg4MuxNamespace

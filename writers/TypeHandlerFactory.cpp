/*
 * Maps a connection media type to the handler that can store it. Choose does all the deciding,
 * from major type, subtype, format type and the format block's contents; TypeHandlerAccepts and
 * MakeTypeHandler both go through it, so the acceptance test and the factory cannot disagree about
 * a type. Format blocks are checked for length before their fields are read.
 */
#include "writers/TypeHandlerFactory.h"

#include "writers/AudioHandlers.h"
#include "writers/CC608Handler.h"
#include "writers/DolbyHandlers.h"
#include "writers/FourccVideoHandler.h"
#include "writers/H264Handlers.h"
#include "writers/MuxMediaTypes.h"
#include "writers/VideoHandlers.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Mpeg4MuxNamespace {

namespace {

// A new kind needs both a rule in Choose and a case in MakeTypeHandler; with the rule alone, the
// type would be accepted but yield a null handler.
enum class Kind { None, Divx, H264, H264ByteStream, CFHD, Mpeg2Video, Fourcc, CC608, Aac, Wave, Mpeg2Audio, Dolby, DolbyPlus };

bool OneOf(const GUID& g, std::initializer_list<GUID> list)
{
    for (const GUID& x : list)
        if (g == x)
            return true;
    return false;
}

// The array reference admits only four-character literals plus their terminator. Case matters in
// the resulting GUID, which is why the lists below spell out several variants of a code.
GUID F(const char (&t)[5]) { return FourccSubtype(t[0], t[1], t[2], t[3]); }

// The format block as T when it is long enough.
template <class T>
bool ReadFormat(const AM_MEDIA_TYPE& mt, T& out)
{
    if (!mt.pbFormat || mt.cbFormat < sizeof(T))
        return false;
    std::memcpy(&out, mt.pbFormat, sizeof(T));
    return true;
}

// Uncompressed pictures must announce their exact frame size.
bool FixedPictureSize(const AM_MEDIA_TYPE& mt, const BITMAPINFOHEADER& bmi)
{
    // Rows are padded to 32 bits: 101 pixels of 24 bits are 2424 bits, rounded up to 76 * 4 = 304
    // bytes. The 64-bit arithmetic keeps large sizes from overflowing, and the absolute height
    // admits top-down pictures.
    const int64_t stride = (int64_t(bmi.biBitCount) * bmi.biWidth + 31) / 32 * 4;
    return stride * std::abs(int64_t(bmi.biHeight)) == int64_t(mt.lSampleSize);
}

Kind Choose(const AM_MEDIA_TYPE& mt)
{
    if (mt.majortype == MEDIATYPE_Video) {
        const GUID& sub = mt.subtype;
        const GUID& fmt = mt.formattype;
        if (OneOf(sub, {F("divx"), F("DIVX"), F("XVID"), F("DX50")}) && fmt == FORMAT_VideoInfo &&
            mt.cbFormat >= sizeof(VIDEOINFOHEADER))
            return Kind::Divx;
        if (OneOf(sub, {F("x264"), F("H264"), F("h264"), F("AVC1"), MEDIASUBTYPE_H264_Encoder})) {
            if (fmt == FORMAT_MPEG2Video) {
                // The structure ends in a variable-length sequence header, so the length is tested
                // up to that member; a block without any header bytes is still acceptable.
                if (!mt.pbFormat || mt.cbFormat < offsetof(MPEG2VIDEOINFO, dwSequenceHeader))
                    return Kind::None;
                DWORD nalLengthSize;
                std::memcpy(&nalLengthSize, mt.pbFormat + offsetof(MPEG2VIDEOINFO, dwFlags), 4);
                // For this format dwFlags carries the size of the NAL length prefix. Values 1 to 4
                // mean length-prefixed samples; anything else, such as 0, is taken as a byte
                // stream with start codes.
                return (nalLengthSize >= 1 && nalLengthSize <= 4) ? Kind::H264 : Kind::H264ByteStream;
            }
            if ((fmt == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) ||
                (fmt == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) ||
                (fmt == FORMAT_UVCH264Video && mt.cbFormat >= 36))
                return Kind::H264ByteStream;
            return Kind::None;
        }
        if (sub == F("CFHD") && ((fmt == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) ||
                                 (fmt == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))))
            return Kind::CFHD;
        if (sub == MEDIASUBTYPE_MPEG2_VIDEO && fmt == FORMAT_MPEG2Video &&
            mt.cbFormat >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader))
            return Kind::Mpeg2Video;
        // Filled only when videoInfo is true, so each test below must check videoInfo before it
        // reads vih.
        VIDEOINFOHEADER vih;
        const bool videoInfo = fmt == FORMAT_VideoInfo && ReadFormat(mt, vih);
        if (videoInfo && vih.bmiHeader.biCompression == BI_RGB && FixedPictureSize(mt, vih.bmiHeader) &&
            (((sub == MEDIASUBTYPE_ARGB32 || sub == MEDIASUBTYPE_RGB32) && vih.bmiHeader.biBitCount == 32) ||
             (sub == MEDIASUBTYPE_RGB24 && vih.bmiHeader.biBitCount == 24)))
            return Kind::Fourcc;
        // Without the bit count test, a count of 0 would give a stride of 0 and match a declared
        // sample size of 0.
        if (videoInfo && OneOf(sub, {F("YUY2"), F("UYVY"), F("HDYC"), F("YV12"), F("NV12"), F("I420")}) &&
            vih.bmiHeader.biBitCount != 0 && FixedPictureSize(mt, vih.bmiHeader))
            return Kind::Fourcc;
        // Compressed pictures vary in size, so no exact frame size is asked for here.
        if (videoInfo && OneOf(sub, {F("MJPG"), F("jpeg"), F("mjpg")}))
            return Kind::Fourcc;
        return Kind::None;
    }
    if (mt.majortype == MEDIATYPE_AUXLine21Data)
        return mt.subtype == MEDIASUBTYPE_Line21_BytePair ? Kind::CC608 : Kind::None;
    if (mt.majortype != MEDIATYPE_Audio || mt.formattype != FORMAT_WaveFormatEx)
        return Kind::None;
    WAVEFORMATEX wave;
    if (!ReadFormat(mt, wave))
        return Kind::None;
    switch (wave.wFormatTag) {
    case WAVE_FORMAT_RAW_AAC1:
    case kWaveFormatAacVendor:
        return Kind::Aac;
    case WAVE_FORMAT_MPEG_HEAAC: {
        WORD payloadType = 1;
        // The payload type follows the 18 bytes of WAVEFORMATEX. Only 0, raw AAC, is taken here;
        // other values and shorter blocks leave the switch and may still match by subtype below.
        if (mt.cbFormat >= 30)
            std::memcpy(&payloadType, mt.pbFormat + 18, 2);
        if (mt.cbFormat >= 30 && payloadType == 0)
            return Kind::Aac;
        break;
    }
    case WAVE_FORMAT_PCM:
    case kWaveFormatALaw:
    case kWaveFormatMuLaw:
        return Kind::Wave;
    case WAVE_FORMAT_MPEG:
        return Kind::Mpeg2Audio;
    case WAVE_FORMAT_DOLBY_AC3_SPDIF:
    case kWaveFormatDolbyAc3:
        return Kind::Dolby;
    default:
        break;
    }
    // Reached when the format tag did not settle the matter, so the subtype decides.
    if (mt.subtype == MEDIASUBTYPE_DOLBY_DDPLUS)
        return Kind::DolbyPlus;
    if (mt.subtype == MEDIASUBTYPE_RAW_AAC1)
        return Kind::Aac;
    return Kind::None;
}

// A failed allocation gives a null pointer instead of an exception; exceptions thrown by T's own
// constructor still pass through.
template <class T>
std::unique_ptr<TypeHandler> Make(const AM_MEDIA_TYPE& mt)
{
    return std::unique_ptr<TypeHandler>(new (std::nothrow) T(mt));
}

} // namespace

bool TypeHandlerAccepts(const AM_MEDIA_TYPE& mt) { return Choose(mt) != Kind::None; }

std::unique_ptr<TypeHandler> MakeTypeHandler(const AM_MEDIA_TYPE& mt)
{
    switch (Choose(mt)) {
    case Kind::Divx: return Make<DivxHandler>(mt);
    case Kind::H264: return Make<H264Handler>(mt);
    case Kind::H264ByteStream: return Make<H264ByteStreamHandler>(mt);
    case Kind::CFHD: return Make<CFHDVideoHandler>(mt);
    case Kind::Mpeg2Video: return Make<MPEG2VideoHandler>(mt);
    case Kind::Fourcc: return Make<FOURCCVideoHandler>(mt);
    case Kind::CC608: return Make<CC608Handler>(mt);
    case Kind::Aac: return Make<AACHandler>(mt);
    case Kind::Wave: return Make<WaveHandler>(mt);
    case Kind::Mpeg2Audio: return Make<MPEG2AudioHandler>(mt);
    case Kind::Dolby: return Make<DolbyDigitalHandler>(mt);
    case Kind::DolbyPlus: return Make<DolbyDigitalPlusHandler>(mt);
    case Kind::None: break;
    }
    return nullptr;
}

} // namespace Mpeg4MuxNamespace

/*
 * Answers Video for Windows driver messages by compressing RGB bitmaps with a CKobuPictureEncoder,
 * one for each open instance. Driver is the entry point: DRV_OPEN creates an Instance whose
 * address becomes the driver id, later messages carry that id to Instance::Message, and DRV_CLOSE
 * deletes it. Compression begins with ICM_COMPRESS_BEGIN, which remembers the input format and
 * opens the encoder; ICM_COMPRESS then takes one picture at a time until ICM_COMPRESS_END closes
 * it. The Motion JPEG quality lives in the user's registry and is read when compression begins,
 * not for each picture.
 */
#include "vfw/CompressorDrivers.h"

#include "dshow/base/Guids.h"
#include "vfw/CompressorDialogs.h"
#include "vfw/VideoCompressor.h"
#include "win32/Kernel.h"
#include "win32/Registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
}

const KobuCompressorSetup kKobuDvCompressor = {"KOBU DV Video Compressor", &CLSID_DVVideoEnc, AV_CODEC_ID_DVVIDEO,
                                               mmioFOURCC('d', 'v', 's', 'd'), false};

namespace {

constexpr const char* kDriverFile = "libkobu_platform_vfw.so";
constexpr const char* kQualityKey = "Software\\KOBU\\Compressors\\Motion JPEG";
constexpr int kDefaultQuality = 29;

// An accepted input format cut down to what decides the memory layout. Compress compares all three
// fields with those kept by Begin.
struct Bitmap {
    LONG width = 0;
    LONG height = 0;   // negative: top down
    GUID subtype{};
};

// One open instance of a driver.
class Instance {
public:
    Instance(const KobuCompressorSetup& setup, const char* shortName) : m_setup(setup), m_name(shortName), m_encoder(setup)
    {
    }

    // The meaning of p1 and p2 depends on the message: pointers to headers or structures, a window
    // handle, or a size. An unknown message gets ICERR_UNSUPPORTED.
    LRESULT Message(HWND window, UINT msg, LPARAM p1, LPARAM p2)
    {
        (void)window;
        switch (msg) {
        case ICM_GETINFO:
            return GetInfo(reinterpret_cast<ICINFO*>(p1), DWORD(p2));
        case ICM_ABOUT:
            if (m_setup.codecId == AV_CODEC_ID_DVVIDEO)
                return ICERR_UNSUPPORTED;
            // A p1 of -1 only asks whether the dialog exists, so the answer is ICERR_OK with
            // nothing shown. ICM_CONFIGURE follows the same rule.
            if (p1 != -1)
                KobuShowCompressorAbout(reinterpret_cast<HWND>(p1), m_setup.name);
            return ICERR_OK;
        case ICM_CONFIGURE:
            if (m_setup.codecId != AV_CODEC_ID_MJPEG)
                return ICERR_UNSUPPORTED;
            if (p1 != -1)
                KobuShowMotionJpegSettings(reinterpret_cast<HWND>(p1), m_setup.name);
            return ICERR_OK;
        case ICM_COMPRESS_QUERY:
            return Query(reinterpret_cast<const BITMAPINFOHEADER*>(p1), reinterpret_cast<const BITMAPINFOHEADER*>(p2),
                         nullptr)
                       ? ICERR_OK
                       : ICERR_BADFORMAT;
        case ICM_COMPRESS_GET_FORMAT:
            return GetFormat(reinterpret_cast<const BITMAPINFOHEADER*>(p1), reinterpret_cast<BITMAPINFOHEADER*>(p2));
        case ICM_COMPRESS_GET_SIZE: {
            Bitmap in;
            if (!Query(reinterpret_cast<const BITMAPINFOHEADER*>(p1), nullptr, &in))
                return 0;
            // The height of a top-down bitmap is negative, hence abs. An input that Query refuses
            // reports a size of 0.
            return CKobuPictureEncoder::BufferSize(in.width, std::abs(in.height));
        }
        case ICM_COMPRESS_BEGIN:
            return Begin(reinterpret_cast<const BITMAPINFOHEADER*>(p1), reinterpret_cast<const BITMAPINFOHEADER*>(p2));
        case ICM_COMPRESS:
            return Compress(reinterpret_cast<ICCOMPRESS*>(p1));
        case ICM_COMPRESS_END:
            m_encoder.Close();
            return ICERR_OK;
        default:
            return ICERR_UNSUPPORTED;
        }
    }

private:
    LRESULT GetInfo(ICINFO* info, DWORD size)
    {
        // A buffer shorter than ICINFO is left untouched and 0 is returned; there is no partial
        // fill here.
        if (!info || size < sizeof(ICINFO))
            return 0;
        std::memset(info, 0, sizeof(ICINFO));
        info->dwSize = sizeof(ICINFO);
        info->fccType = ICTYPE_VIDEO;
        info->fccHandler = m_setup.fourcc;
        info->dwFlags = m_setup.codecId == AV_CODEC_ID_MJPEG ? VIDCF_QUALITY : 0;
        info->dwVersion = 1;
        info->dwVersionICM = 0x0104;
        const std::u16string name = KobuUtf8ToUtf16(m_name);
        const std::u16string description = KobuUtf8ToUtf16(m_setup.name);
        // At most one character less than the array is copied, so the zero left by memset ends the
        // text even when a long name is cut.
        std::memcpy(info->szName, name.data(), std::min(name.size(), std::size(info->szName) - 1) * sizeof(WCHAR));
        std::memcpy(info->szDescription, description.data(),
                    std::min(description.size(), std::size(info->szDescription) - 1) * sizeof(WCHAR));
        return sizeof(ICINFO);
    }

    // Decides whether the input can be compressed and, when out is given, whether that output
    // belongs to it. A null out skips the second test. Only the size of the output height counts:
    // an input height of -480 goes with an output height of 480 or -480. The bitmap is written
    // only on success, so a refused Begin leaves m_input as it was.
    bool Query(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out, Bitmap* bitmap) const
    {
        if (!in || in->biCompression != BI_RGB || in->biPlanes != 1 || (in->biBitCount != 24 && in->biBitCount != 32) ||
            in->biHeight == 0 || !m_encoder.TakesSize(in->biWidth, std::abs(in->biHeight)))
            return false;
        if (out && (out->biCompression != m_setup.fourcc || out->biWidth != in->biWidth ||
                    std::abs(out->biHeight) != std::abs(in->biHeight)))
            return false;
        if (bitmap)
            *bitmap = {in->biWidth, in->biHeight, in->biBitCount == 24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_RGB32};
        return true;
    }

    static KobuPictureLayout Layout(const Bitmap& b)
    {
        KobuPictureLayout layout;
        layout.width = b.width;
        layout.height = std::abs(b.height);
        layout.bitsPerPixel = KobuBitsPerPixel(b.subtype);
        // Rows of a Windows bitmap are padded to a multiple of 4 bytes. For a width of 101 at 24
        // bits, 303 bytes plus 3 is 306, and clearing the low two bits gives 304.
        layout.stride = ((b.width * layout.bitsPerPixel / 8) + 3) & ~3;
        layout.topDown = b.height < 0;
        // A 32-bit bitmap's fourth byte carries nothing.
        layout.pixelFormat = b.subtype == MEDIASUBTYPE_RGB32 ? AV_PIX_FMT_0RGB32 : KobuPixelFormat(b.subtype);
        return layout;
    }

    // With a null out, returns the bytes needed for the header and the codec's extra data;
    // otherwise fills out, which must have that much room. A separate probe encoder is opened each
    // time, so asking for the format during compression does not disturb m_encoder.
    LRESULT GetFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out)
    {
        Bitmap b;
        if (!Query(in, nullptr, &b))
            return ICERR_BADFORMAT;
        // The codec's configuration bytes follow the header: an encoder opened for the size says them.
        CKobuPictureEncoder probe(m_setup);
        if (FAILED(probe.Open(Layout(b), b.subtype, 0)))
            return ICERR_BADFORMAT;
        const std::vector<BYTE> extra = probe.ExtraData();
        if (!out)
            return LRESULT(sizeof(BITMAPINFOHEADER) + extra.size());
        std::memset(out, 0, sizeof(BITMAPINFOHEADER));
        // biSize counts the extra bytes too, which is how a reader of the header finds where they
        // end.
        out->biSize = DWORD(sizeof(BITMAPINFOHEADER) + extra.size());
        out->biWidth = b.width;
        out->biHeight = std::abs(b.height);
        out->biPlanes = 1;
        out->biBitCount = WORD(m_encoder.BitCount(b.subtype));
        out->biCompression = m_setup.fourcc;
        out->biSizeImage = DWORD(CKobuPictureEncoder::BufferSize(b.width, std::abs(b.height)));
        if (!extra.empty())
            std::memcpy(reinterpret_cast<BYTE*>(out) + sizeof(BITMAPINFOHEADER), extra.data(), extra.size());
        return ICERR_OK;
    }

    LRESULT Begin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out)
    {
        if (!Query(in, out, &m_input))
            return ICERR_BADFORMAT;
        // Turns a quality where higher is better into a scale that runs the other way: 30 gives 2,
        // the default 29 gives 3 and 1 gives 31. It is set before Open, and a change made in the
        // dialog reaches this instance at its next Begin.
        if (m_setup.codecId == AV_CODEC_ID_MJPEG)
            m_encoder.SetQualityScale(32 - KobuMotionJpegQuality());
        return SUCCEEDED(m_encoder.Open(Layout(m_input), m_input.subtype, 0)) ? ICERR_OK : ICERR_INTERNAL;
    }

    LRESULT Compress(ICCOMPRESS* icc)
    {
        if (!icc || !icc->lpbiOutput || !icc->lpOutput || !icc->lpInput)
            return ICERR_BADPARAM;
        Bitmap b;
        // The encoder was opened for one format, so each picture must match it in width, depth and
        // signed height. A bitmap of the same size with its rows in the other direction is
        // refused.
        if (!m_encoder.IsOpen() || !Query(icc->lpbiInput, nullptr, &b) || b.width != m_input.width ||
            b.height != m_input.height || b.subtype != m_input.subtype)
            return ICERR_BADFORMAT;
        LONG written = 0;
        // biSizeImage of the output header is the room in lpOutput on entry and the number of
        // bytes written on return. It is left alone when encoding fails.
        if (m_encoder.Encode(static_cast<BYTE*>(icc->lpInput), Layout(b), static_cast<BYTE*>(icc->lpOutput),
                             LONG(icc->lpbiOutput->biSizeImage), &written) != S_OK)
            return ICERR_ERROR;
        icc->lpbiOutput->biSizeImage = DWORD(written);
        // Each picture is compressed without reference to another, so each one is a key frame. The
        // caller may pass no flags pointer.
        if (icc->lpdwFlags)
            *icc->lpdwFlags = AVIIF_KEYFRAME;
        return ICERR_OK;
    }

    // Held by reference, so the setup must outlive the instance. Driver passes objects of static
    // storage, and string literals for m_name.
    const KobuCompressorSetup& m_setup;
    const char* m_name;
    CKobuPictureEncoder m_encoder;
    Bitmap m_input;
};

// A DRIVERPROC has no argument that tells which compressor is meant at DRV_OPEN, so the setup is a
// template argument and each compressor gets a function of its own.
template <const KobuCompressorSetup* Setup>
LRESULT Driver(DWORD_PTR id, HDRVR, UINT msg, LPARAM p1, LPARAM p2)
{
    switch (msg) {
    case DRV_OPEN: {
        const auto* open = reinterpret_cast<const ICOPEN*>(p2);
        // A missing ICOPEN is accepted; one for another type is refused with 0, which the caller
        // reads as a failed open.
        if (open && open->fccType != ICTYPE_VIDEO)
            return 0;
        const char* name = Setup->codecId == AV_CODEC_ID_FFV1 ? "FFV1"
                           : Setup->codecId == AV_CODEC_ID_MJPEG ? "MJPEG"
                                                                 : "DV";
        // With nothrow, running out of memory for the Instance itself yields a null pointer and so
        // the same 0 as a refusal.
        return reinterpret_cast<LRESULT>(new (std::nothrow) Instance(*Setup, name));
    }
    case DRV_CLOSE:
        delete reinterpret_cast<Instance*>(id);
        return 1;
    default:
        // An id of 0 means that no instance was opened, so there is no object to pass the message
        // to.
        return id ? reinterpret_cast<Instance*>(id)->Message(nullptr, msg, p1, p2) : ICERR_BADHANDLE;
    }
}

} // namespace

const std::vector<KobuBuiltinCompressor>& KobuBuiltinCompressors()
{
    // Built on the first call. The order is visible to callers, since the installed driver table
    // copies it and can be searched by position.
    static const std::vector<KobuBuiltinCompressor> drivers = {
        {CKobuVideoCompressor::kFfv1.fourcc, kDriverFile, &Driver<&CKobuVideoCompressor::kFfv1>},
        {CKobuVideoCompressor::kMjpeg.fourcc, kDriverFile, &Driver<&CKobuVideoCompressor::kMjpeg>},
        {kKobuDvCompressor.fourcc, kDriverFile, &Driver<&kKobuDvCompressor>},
    };
    return drivers;
}

int KobuMotionJpegQuality()
{
    DWORD value = 0;
    DWORD size = sizeof value;
    // A missing value, one of another registry type or one outside 1 to 30 gives the default of
    // 29.
    if (RegGetValue(HKEY_CURRENT_USER, kQualityKey, "Quality", RRF_RT_REG_DWORD, nullptr, &value, &size) !=
            ERROR_SUCCESS ||
        value < 1 || value > 30)
        return kDefaultQuality;
    return int(value);
}

void KobuSetMotionJpegQuality(int quality)
{
    // Clamping keeps the stored value within what KobuMotionJpegQuality accepts: 0 is stored as 1
    // and 45 as 30.
    const DWORD value = DWORD(std::clamp(quality, 1, 30));
    RegSetKeyValue(HKEY_CURRENT_USER, kQualityKey, "Quality", REG_DWORD, &value, sizeof value);
}

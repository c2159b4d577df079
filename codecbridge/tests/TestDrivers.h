/*
 * One driver procedure is instantiated for each handler code, and that code alone decides which
 * name it reports and which message it fails. Install registers the instances with the platform,
 * which then calls them with driver messages. DRV_OPEN allocates a frame counter whose address
 * comes back as the id of later messages; ICM_COMPRESS_BEGIN resets it, ICM_COMPRESS may count in
 * it, and DRV_CLOSE frees it. An instance must therefore be opened before it is used and not used
 * after it is closed.
 */
#pragma once
// Compressor drivers of the tests, installed beside the platform's: each takes 24-bit pictures and
// "compresses" a picture into its first 16 bytes, and each has one fault or oddity.

#include "vfw/Vfw.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace testdrivers {

constexpr DWORD kRefusesBegin = mmioFOURCC('T', 'R', 'B', '1');
constexpr DWORD kFailsSecondFrame = mmioFOURCC('T', 'F', 'F', '1');
constexpr DWORD kThrowsOnOpen = mmioFOURCC('T', 'T', 'O', '1');
constexpr DWORD kTwinWithAbout = mmioFOURCC('T', 'W', 'A', '1');
constexpr DWORD kTwinWithout = mmioFOURCC('T', 'W', 'B', '1');
constexpr DWORD kSkippedFile = mmioFOURCC('T', 'S', 'K', '1');

// The two twins share one name on purpose, so that a search by description has two matches.
inline const char16_t* Description(DWORD handler)
{
    switch (handler) {
    case kRefusesBegin: return u"Test Refusing Compressor";
    case kFailsSecondFrame: return u"Test Faltering Compressor";
    case kThrowsOnOpen: return u"Test Throwing Compressor";
    case kTwinWithAbout:
    case kTwinWithout: return u"Test Twin Compressor";
    default: return u"Test Skipped Compressor";
    }
}

// What p1 and p2 hold depends on the message. The two header pointers are valid only for the query
// and format messages, so no other case may read through them.
template <DWORD Handler>
LRESULT Driver(DWORD_PTR id, HDRVR, UINT msg, LPARAM p1, LPARAM p2)
{
    auto* in = reinterpret_cast<const BITMAPINFOHEADER*>(p1);
    auto* out = reinterpret_cast<BITMAPINFOHEADER*>(p2);
    switch (msg) {
    case DRV_OPEN:
        if (Handler == kThrowsOnOpen)
            throw std::runtime_error("driver failed to open");
        return LRESULT(new int(0));   // the instance's frame count
    case DRV_CLOSE:
        delete reinterpret_cast<int*>(id);
        return 1;
    case ICM_GETINFO: {
        auto* info = reinterpret_cast<ICINFO*>(p1);
        std::memset(info, 0, sizeof(ICINFO));
        info->dwSize = sizeof(ICINFO);
        info->fccType = ICTYPE_VIDEO;
        info->fccHandler = Handler;
        const std::u16string text = Description(Handler);
        // The copy includes the terminator: the 24 characters of "Test Refusing Compressor" take
        // 25 * 2 = 50 bytes.
        std::memcpy(info->szDescription, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        return sizeof(ICINFO);
    }
    case ICM_ABOUT:
        return Handler == kTwinWithAbout ? ICERR_OK : ICERR_UNSUPPORTED;
    case ICM_CONFIGURE:
        return ICERR_UNSUPPORTED;
    case ICM_COMPRESS_QUERY:
        // A null output header asks about the input alone.
        return in && in->biBitCount == 24 && (!out || out->biCompression == Handler) ? ICERR_OK : ICERR_BADFORMAT;
    case ICM_COMPRESS_GET_FORMAT:
        if (!out)
            return sizeof(BITMAPINFOHEADER);
        *out = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), in->biWidth, in->biHeight, 1, 24, Handler, 0, 0, 0, 0, 0};
        return ICERR_OK;
    case ICM_COMPRESS_GET_SIZE:
        return 16;
    case ICM_COMPRESS_BEGIN:
        *reinterpret_cast<int*>(id) = 0;
        return Handler == kRefusesBegin ? ICERR_ERROR : ICERR_OK;
    case ICM_COMPRESS: {
        auto* icc = reinterpret_cast<ICCOMPRESS*>(p1);
        int& frames = *reinterpret_cast<int*>(id);
        // The counter is 0 for the first frame and 1 for the second, which fails; the third sees 2
        // and passes. For the other handlers the && stops before the increment.
        if (Handler == kFailsSecondFrame && frames++ == 1)
            return ICERR_ERROR;
        // The picture's own first bytes are kept, so a test can tell from the output which frame
        // it came from.
        std::memcpy(icc->lpOutput, icc->lpInput, 16);
        icc->lpbiOutput->biSizeImage = 16;
        *icc->lpdwFlags = 0;   // the filter marks every frame a key frame anyway
        return ICERR_OK;
    }
    case ICM_COMPRESS_END:
        return ICERR_OK;
    default:
        return ICERR_UNSUPPORTED;
    }
}

// Installs them once for the process, after the platform's drivers.
inline void Install()
{
    // The fixture calls Install for every test, but a local static is initialised only on the
    // first call.
    static const bool installed = [] {
        KobuInstallCompressorDriver(ICTYPE_VIDEO, kRefusesBegin, "test.so", &Driver<kRefusesBegin>);
        KobuInstallCompressorDriver(ICTYPE_VIDEO, kFailsSecondFrame, "test.so", &Driver<kFailsSecondFrame>);
        KobuInstallCompressorDriver(ICTYPE_VIDEO, kThrowsOnOpen, "test.so", &Driver<kThrowsOnOpen>);
        KobuInstallCompressorDriver(ICTYPE_VIDEO, kTwinWithAbout, "test.so", &Driver<kTwinWithAbout>);
        KobuInstallCompressorDriver(ICTYPE_VIDEO, kTwinWithout, "test.so", &Driver<kTwinWithout>);
        // This driver opens and answers normally; it is installed under a different file name from
        // the others.
        KobuInstallCompressorDriver(ICTYPE_VIDEO, kSkippedFile, "lvcod64.dll", &Driver<kSkippedFile>);
        return true;
    }();
    (void)installed;
}

} // namespace testdrivers

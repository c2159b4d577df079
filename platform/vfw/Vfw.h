#pragma once
// The installable-compressor API: the installed Video for Windows compressors are found by index
// (ICInfo), opened (ICOpen), described (ICGetInfo), asked (ICSendMessage) and given pictures
// (ICCompress). Each is a driver, a function that answers the messages of one open instance; the
// platform's drivers compress with libavcodec (see CompressorDrivers.h), and a program may install
// drivers of its own (KobuInstallCompressorDriver).

#include "dshow/base/MediaTypes.h"
#include "win32/WinTypes.h"

#include <cstddef>

KOBU_DECLARE_HANDLE(HIC);
KOBU_DECLARE_HANDLE(HDRVR);

using DRIVERPROC = LRESULT (*)(DWORD_PTR dwDriverId, HDRVR hdrvr, UINT msg, LPARAM lParam1, LPARAM lParam2);

#define ICTYPE_VIDEO mmioFOURCC('v', 'i', 'd', 'c')

// Driver messages.
#define DRV_OPEN 0x0003u
#define DRV_CLOSE 0x0004u
#define DRV_USER 0x4000u

#define ICM_USER (DRV_USER + 0x0000u)
#define ICM_RESERVED_LOW (DRV_USER + 0x1000u)
#define ICM_GETINFO (ICM_RESERVED_LOW + 2u)
#define ICM_CONFIGURE (ICM_RESERVED_LOW + 10u)
#define ICM_ABOUT (ICM_RESERVED_LOW + 11u)
#define ICM_COMPRESS_GET_FORMAT (ICM_USER + 4u)
#define ICM_COMPRESS_GET_SIZE (ICM_USER + 5u)
#define ICM_COMPRESS_QUERY (ICM_USER + 6u)
#define ICM_COMPRESS_BEGIN (ICM_USER + 7u)
#define ICM_COMPRESS (ICM_USER + 8u)
#define ICM_COMPRESS_END (ICM_USER + 9u)

// With the window argument -1 (ICMF_..._QUERY): only whether the dialog exists.
#define ICMF_CONFIGURE_QUERY 0x00000001u
#define ICMF_ABOUT_QUERY 0x00000001u

#define ICERR_OK 0L
#define ICERR_UNSUPPORTED (-1L)
#define ICERR_BADFORMAT (-2L)
#define ICERR_MEMORY (-3L)
#define ICERR_INTERNAL (-4L)
#define ICERR_BADFLAGS (-5L)
#define ICERR_BADPARAM (-6L)
#define ICERR_BADSIZE (-7L)
#define ICERR_BADHANDLE (-8L)
#define ICERR_ERROR (-100L)

#define ICMODE_COMPRESS 1u
#define ICMODE_DECOMPRESS 2u
#define ICMODE_QUERY 4u

#define ICCOMPRESS_KEYFRAME 0x00000001u
#define AVIIF_KEYFRAME 0x00000010u

#define VIDCF_QUALITY 0x0001u

struct ICINFO {
    DWORD dwSize;
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwVersion;
    DWORD dwVersionICM;
    WCHAR szName[16];
    WCHAR szDescription[128];
    WCHAR szDriver[128];
};
static_assert(sizeof(ICINFO) == 568 && offsetof(ICINFO, szName) == 24 && offsetof(ICINFO, szDescription) == 56 &&
              offsetof(ICINFO, szDriver) == 312);

// What DRV_OPEN receives as its second argument.
struct ICOPEN {
    DWORD dwSize;
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwVersion;
    DWORD dwFlags;   // ICMODE_...
    LRESULT dwError;
    LPVOID pV1Reserved;
    LPVOID pV2Reserved;
    DWORD dnDevNode;
};

// What ICM_COMPRESS receives as its first argument.
struct ICCOMPRESS {
    DWORD dwFlags;
    LPBITMAPINFOHEADER lpbiOutput;
    LPVOID lpOutput;
    LPBITMAPINFOHEADER lpbiInput;
    LPVOID lpInput;
    LPDWORD lpckid;
    LPDWORD lpdwFlags;
    LONG lFrameNum;
    DWORD dwFrameSize;
    DWORD dwQuality;
    LPBITMAPINFOHEADER lpbiPrev;
    LPVOID lpPrev;
};

// fccHandler below 256 is an index into the drivers of the type; otherwise the driver's handler.
// Fills fccType, fccHandler and szDriver; FALSE when there is no such driver.
BOOL ICInfo(DWORD fccType, DWORD fccHandler, ICINFO* lpicinfo);
// Null when no driver has that type and handler, or when its driver refuses (or throws).
HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT wMode);
// The bytes of ICINFO copied (at most cb), 0 for a bad handle.
LRESULT ICGetInfo(HIC hic, ICINFO* picinfo, DWORD cb);
LRESULT ICClose(HIC hic);
// ICERR_BADHANDLE for a handle that is not open; a driver that throws answers ICERR_INTERNAL.
LRESULT ICSendMessage(HIC hic, UINT msg, DWORD_PTR dw1, DWORD_PTR dw2);
DWORD ICCompress(HIC hic, DWORD dwFlags, LPBITMAPINFOHEADER lpbiOutput, LPVOID lpData, LPBITMAPINFOHEADER lpbiInput,
                 LPVOID lpBits, LPDWORD lpckid, LPDWORD lpdwFlags, LONG lFrameNum, DWORD dwFrameSize,
                 DWORD dwQuality, LPBITMAPINFOHEADER lpbiPrev, LPVOID lpPrev);

// Adds a driver after the installed ones (driverFile is the name ICInfo reports); FALSE when one of
// that type and handler is installed already.
BOOL KobuInstallCompressorDriver(DWORD fccType, DWORD fccHandler, const char* driverFile, DRIVERPROC proc);
// Removes a driver installed so; its open instances stay usable until closed.
BOOL KobuRemoveCompressorDriver(DWORD fccType, DWORD fccHandler);

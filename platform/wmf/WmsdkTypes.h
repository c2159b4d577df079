#pragma once
// The Windows Media format runtime's vocabulary: status codes, versions, attribute types, sample
// flags, media types and the GUIDs the writer and its callers share, with the platform's values.

#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "dshow/base/MediaTypes.h"

using QWORD = uint64_t;

// Status codes.
#define ASF_E_BUFFERTOOSMALL kobuHr(0xC00D07D1u)
#define NS_E_FILE_WRITE kobuHr(0xC00D0018u)
#define NS_E_INVALID_NAME kobuHr(0xC00D001Cu)
#define NS_E_INVALID_REQUEST kobuHr(0xC00D002Bu)
#define NS_E_INVALID_DATA kobuHr(0xC00D002Fu)
#define NS_E_NO_STREAM kobuHr(0xC00D0033u)
#define NS_E_INVALID_STREAM kobuHr(0xC00D003Cu)
#define NS_E_INVALID_INPUT_FORMAT kobuHr(0xC00D0BB8u)
#define NS_E_NOT_CONFIGURED kobuHr(0xC00D0BBCu)
#define NS_E_VIDEO_CODEC_NOT_INSTALLED kobuHr(0xC00D0BC4u)
#define NS_E_VIDEO_CODEC_ERROR kobuHr(0xC00D0BC5u)
#define NS_E_INVALIDPROFILE kobuHr(0xC00D0BC6u)

enum WMT_VERSION : DWORD {
    WMT_VER_4_0 = 0x00040000,
    WMT_VER_7_0 = 0x00070000,
    WMT_VER_8_0 = 0x00080000,
    WMT_VER_9_0 = 0x00090000,
};

enum WMT_ATTR_DATATYPE : DWORD {
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,  // UTF-8 text with its terminating zero
    WMT_TYPE_BINARY = 2,
    WMT_TYPE_BOOL = 3,    // 4 bytes
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
    WMT_TYPE_GUID = 6,
};

enum WMT_STATUS : DWORD {
    WMT_ERROR = 0,
};

// Sample flags of WriteSample and WriteStreamSample.
#define WM_SF_CLEANPOINT 0x1u
#define WM_SF_DISCONTINUITY 0x2u
#define WM_SF_DATALOSS 0x4u

using WM_MEDIA_TYPE = AM_MEDIA_TYPE;

#define WMMEDIATYPE_Video MEDIATYPE_Video
#define WMMEDIATYPE_Audio MEDIATYPE_Audio
#define WMFORMAT_VideoInfo FORMAT_VideoInfo
#define WMFORMAT_WaveFormatEx FORMAT_WaveFormatEx
KOBU_FOURCC_GUID(WMMEDIASUBTYPE_WMV2, 0x32564D57);  // 'WMV2'
KOBU_FOURCC_GUID(WMMEDIASUBTYPE_WVC1, 0x31435657);  // 'WVC1'

// Per-sample properties (INSSBuffer3) and the data-unit extensions that announce them.
KOBU_DEFINE_GUID(WM_SampleExtensionGUID_PixelAspectRatio, 0x1B1EE554, 0xF9EA, 0x4BC8, 0x82, 0x1A, 0x37, 0x6B, 0x74,
                 0xE4, 0xC4, 0xB8);
KOBU_DEFINE_GUID(WM_SampleExtensionGUID_ContentType, 0xD590DC20, 0x07BC, 0x436C, 0x9C, 0xF7, 0xF3, 0xBB, 0xFB, 0xF1,
                 0xA4, 0xDC);

// Names of stream settings, input settings and header attributes.
#define g_wszVBREnabled "_VBRENABLED"
#define g_wszVBRQuality "_VBRQUALITY"
#define g_wszVBRBitrateMax "_RMAX"
#define g_wszVBRBufferWindowMax "_BMAX"
#define g_wszDeinterlaceMode "DeinterlaceMode"
#define g_wszInterlacedCoding "InterlacedCoding"

// DeinterlaceMode values.
#define WM_DM_NOTINTERLACED 0u
#define WM_DM_DEINTERLACE_NORMAL 1u
#define WM_DM_DEINTERLACE_HALFSIZE 2u

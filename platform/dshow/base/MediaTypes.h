/*
 * Defines the structs, flags and constants that describe a stream's format. An AM_MEDIA_TYPE names
 * the kind of data and points to a block whose layout formattype identifies, such as a
 * VIDEOINFOHEADER or WAVEFORMATEX; larger blocks begin with a smaller header and append to it. The
 * static_asserts stop the build when a compiler's padding would move a checked field, and the
 * functions declared at the end manage the lifetime of the block and pUnk.
 */
#pragma once
// Media types and the format blocks they carry, at the platform's sizes and offsets: filters and
// files exchange these blocks byte for byte.

#include "com/Unknwn.h"
#include "dshow/base/Guids.h"

#include <cstddef>

// Times of the media graphs: signed counts of 100 ns.
using REFERENCE_TIME = LONGLONG;
using LPREFERENCE_TIME = REFERENCE_TIME*;
using REFTIME = double;  // seconds, IMediaPosition's unit
// Ticks per second and per millisecond: 2.5 s is 25000000, and 40 ms is 40 * MILLISECONDS =
// 400000.
constexpr REFERENCE_TIME UNITS = 10000000;
constexpr REFERENCE_TIME MILLISECONDS = 10000;
constexpr REFERENCE_TIME MAX_TIME = 0x7FFFFFFFFFFFFFFFLL;

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    // Byte length of pbFormat; the helpers keep the pair in step, setting 0 and null together when
    // there is no block.
    ULONG cbFormat;
    BYTE* pbFormat;  // allocated with CoTaskMemAlloc
};
using PAM_MEDIA_TYPE = AM_MEDIA_TYPE*;
static_assert(offsetof(AM_MEDIA_TYPE, subtype) == 16);
static_assert(offsetof(AM_MEDIA_TYPE, bFixedSizeSamples) == 32);
static_assert(offsetof(AM_MEDIA_TYPE, lSampleSize) == 40);
static_assert(offsetof(AM_MEDIA_TYPE, formattype) == 44);
// With 8-byte pointers formattype ends at 60, so four bytes of padding put pUnk at 64, and four
// more after cbFormat put pbFormat at 80. With other pointer sizes the first operand is true and
// these offsets go unchecked.
static_assert(sizeof(void*) != 8 || (offsetof(AM_MEDIA_TYPE, pUnk) == 64 && offsetof(AM_MEDIA_TYPE, cbFormat) == 72 &&
                                     offsetof(AM_MEDIA_TYPE, pbFormat) == 80 && sizeof(AM_MEDIA_TYPE) == 88));

#ifndef KOBU_BITMAPINFOHEADER_DEFINED
#define KOBU_BITMAPINFOHEADER_DEFINED
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
using PBITMAPINFOHEADER = BITMAPINFOHEADER*;
using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;
static_assert(sizeof(BITMAPINFOHEADER) == 40 && offsetof(BITMAPINFOHEADER, biCompression) == 16 &&
              offsetof(BITMAPINFOHEADER, biClrImportant) == 36);
#endif
#ifndef BI_RGB
#define BI_RGB 0L
#define BI_BITFIELDS 3L
#endif

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    // Frame duration in 100 ns units, so 25 frames a second give 400000.
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(offsetof(VIDEOINFOHEADER, rcTarget) == 16 && offsetof(VIDEOINFOHEADER, dwBitRate) == 32 &&
              offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40 && offsetof(VIDEOINFOHEADER, bmiHeader) == 48 &&
              sizeof(VIDEOINFOHEADER) == 88);

// Matches VIDEOINFOHEADER for the first 48 bytes, then inserts 24 bytes, which moves bmiHeader
// from 48 to 72. Code must therefore know which of the two it has before it reads bmiHeader.
struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    union {
        DWORD dwControlFlags;
        DWORD dwReserved1;
    };
    DWORD dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(offsetof(VIDEOINFOHEADER2, AvgTimePerFrame) == 40 && offsetof(VIDEOINFOHEADER2, dwInterlaceFlags) == 48 &&
              offsetof(VIDEOINFOHEADER2, dwPictAspectRatioX) == 56 && offsetof(VIDEOINFOHEADER2, dwControlFlags) == 64 &&
              offsetof(VIDEOINFOHEADER2, bmiHeader) == 72 && sizeof(VIDEOINFOHEADER2) == 112);

#define AMINTERLACE_IsInterlaced 0x00000001
#define AMINTERLACE_1FieldPerSample 0x00000002
#define AMINTERLACE_Field1First 0x00000004
// The pattern and the display mode are two-bit fields: mask first, then compare. Testing 0x10
// alone would also match FieldPatBothIrregular (0x30), and Field1Only and BobOnly are zero, so no
// single-bit test can find them.
#define AMINTERLACE_FieldPatternMask 0x00000030
#define AMINTERLACE_FieldPatField1Only 0x00000000
#define AMINTERLACE_FieldPatField2Only 0x00000010
#define AMINTERLACE_FieldPatBothRegular 0x00000020
#define AMINTERLACE_FieldPatBothIrregular 0x00000030
#define AMINTERLACE_DisplayModeMask 0x000000C0
#define AMINTERLACE_DisplayModeBobOnly 0x00000000
#define AMINTERLACE_DisplayModeWeaveOnly 0x00000040
#define AMINTERLACE_DisplayModeBobOrWeave 0x00000080
#define AMCONTROL_USED 0x00000001
#define AMCONTROL_PAD_TO_4x3 0x00000002
#define AMCONTROL_PAD_TO_16x9 0x00000004
#define AMCONTROL_COLORINFO_PRESENT 0x00000080

struct MPEG1VIDEOINFO {
    VIDEOINFOHEADER hdr;
    DWORD dwStartTimeCode;
    DWORD cbSequenceHeader;
    // First byte of a tail that runs on for cbSequenceHeader bytes; it starts at 96, while sizeof
    // is 104 because of 8-byte alignment.
    BYTE bSequenceHeader[1];
};
static_assert(offsetof(MPEG1VIDEOINFO, dwStartTimeCode) == 88 && offsetof(MPEG1VIDEOINFO, bSequenceHeader) == 96 &&
              sizeof(MPEG1VIDEOINFO) == 104);
// Measured from the tail's offset, not from sizeof, which would count padding: a 12-byte sequence
// header gives 96 + 12 = 108.
#define SIZE_MPEG1VIDEOINFO(pv) (offsetof(MPEG1VIDEOINFO, bSequenceHeader) + (pv)->cbSequenceHeader)
#define MPEG1_SEQUENCE_INFO(pv) (reinterpret_cast<const BYTE*>((pv)->bSequenceHeader))

struct MPEG2VIDEOINFO {
    VIDEOINFOHEADER2 hdr;
    DWORD dwStartTimeCode;
    DWORD cbSequenceHeader;
    DWORD dwProfile;
    DWORD dwLevel;
    DWORD dwFlags;
    // Declared as DWORDs, yet cbSequenceHeader counts bytes: 10 bytes of header make a block of
    // 132 + 10 = 142. MPEG2_SEQUENCE_INFO gives the matching byte pointer.
    DWORD dwSequenceHeader[1];
};
static_assert(offsetof(MPEG2VIDEOINFO, dwStartTimeCode) == 112 && offsetof(MPEG2VIDEOINFO, cbSequenceHeader) == 116 &&
              offsetof(MPEG2VIDEOINFO, dwProfile) == 120 && offsetof(MPEG2VIDEOINFO, dwFlags) == 128 &&
              offsetof(MPEG2VIDEOINFO, dwSequenceHeader) == 132 && sizeof(MPEG2VIDEOINFO) == 136);
#define SIZE_MPEG2VIDEOINFO(pv) (offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + (pv)->cbSequenceHeader)
#define MPEG2_SEQUENCE_INFO(pv) (reinterpret_cast<BYTE*>((pv)->dwSequenceHeader))
#define AMMPEG2_DoPanScan 0x00000001
#define AMMPEG2_DVDLine21Field1 0x00000002
#define AMMPEG2_DVDLine21Field2 0x00000004
#define AMMPEG2_SourceIsLetterboxed 0x00000008
#define AMMPEG2_FilmCameraMode 0x00000010
#define AMMPEG2_LetterboxAnalogOut 0x00000020
#define AMMPEG2_DSS_UserData 0x00000040
#define AMMPEG2_DVB_UserData 0x00000080
#define AMMPEG2_27MhzTimebase 0x00000100
#define AMMPEG2_WidescreenAnalogOut 0x00000200

#pragma pack(push, 1)
// Byte packing keeps this at 18 bytes; default alignment would round it up to 20 and shift what
// follows in the structs that embed it.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    // Bytes that follow these 18, so a WAVEFORMATEXTENSIBLE has 40 - 18 = 22.
    WORD cbSize;
};
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
};
// MPEG audio (WAVE_FORMAT_MPEG) and MPEG layer 3 (WAVE_FORMAT_MPEGLAYER3) formats.
struct MPEG1WAVEFORMAT {
    WAVEFORMATEX wfx;
    WORD fwHeadLayer;  // ACM_MPEG_LAYER1, 2 or 3
    DWORD dwHeadBitrate;
    WORD fwHeadMode;
    WORD fwHeadModeExt;
    WORD wHeadEmphasis;
    WORD fwHeadFlags;
    DWORD dwPTSLow;
    DWORD dwPTSHigh;
};
struct MPEGLAYER3WAVEFORMAT {
    WAVEFORMATEX wfx;
    WORD wID;
    DWORD fdwFlags;
    WORD nBlockSize;
    WORD nFramesPerBlock;
    WORD nCodecDelay;
};
#pragma pack(pop)
// One bit per layer, so layer 3 is 4, not 3.
#define ACM_MPEG_LAYER1 0x0001
#define ACM_MPEG_LAYER2 0x0002
#define ACM_MPEG_LAYER3 0x0004
// Equals sizeof(MPEGLAYER3WAVEFORMAT) - sizeof(WAVEFORMATEX), 30 - 18, the cbSize of such a block.
#define MPEGLAYER3_WFX_EXTRA_BYTES 12
#define MPEGLAYER3_ID_MPEG 1
#define MPEGLAYER3_FLAG_PADDING_OFF 0x00000002
static_assert(sizeof(MPEG1WAVEFORMAT) == 40 && offsetof(MPEG1WAVEFORMAT, fwHeadLayer) == 18);
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30 && offsetof(MPEGLAYER3WAVEFORMAT, nBlockSize) == 24);
using PWAVEFORMATEX = WAVEFORMATEX*;
using LPWAVEFORMATEX = WAVEFORMATEX*;
using PWAVEFORMATEXTENSIBLE = WAVEFORMATEXTENSIBLE*;
static_assert(sizeof(WAVEFORMATEX) == 18 && offsetof(WAVEFORMATEX, nSamplesPerSec) == 4 &&
              offsetof(WAVEFORMATEX, nBlockAlign) == 12 && offsetof(WAVEFORMATEX, cbSize) == 16);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40 && offsetof(WAVEFORMATEXTENSIBLE, Samples) == 18 &&
              offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask) == 20 && offsetof(WAVEFORMATEXTENSIBLE, SubFormat) == 24);

#define WAVE_FORMAT_UNKNOWN 0x0000
#define WAVE_FORMAT_PCM 0x0001
#define WAVE_FORMAT_IEEE_FLOAT 0x0003
#define WAVE_FORMAT_MPEG 0x0050
#define WAVE_FORMAT_MPEGLAYER3 0x0055
#define WAVE_FORMAT_DOLBY_AC3_SPDIF 0x0092
#define WAVE_FORMAT_RAW_AAC1 0x00FF
#define WAVE_FORMAT_MPEG_ADTS_AAC 0x1600
#define WAVE_FORMAT_MPEG_HEAAC 0x1610
#define WAVE_FORMAT_DOLBY_AC3 0x2000
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE
// These are aliases of the media subtypes, so a SubFormat GUID can be compared with an
// AM_MEDIA_TYPE's subtype directly.
#define KSDATAFORMAT_SUBTYPE_PCM MEDIASUBTYPE_PCM
#define KSDATAFORMAT_SUBTYPE_IEEE_FLOAT MEDIASUBTYPE_IEEE_FLOAT
#define KSDATAFORMAT_SUBTYPE_MPEG MEDIASUBTYPE_MPEG1AudioPayload

// Bits for dwChannelMask: front left, right and centre, low frequency and both sides make 0x1 +
// 0x2 + 0x4 + 0x8 + 0x200 + 0x400 = 0x60F.
#define SPEAKER_FRONT_LEFT 0x1
#define SPEAKER_FRONT_RIGHT 0x2
#define SPEAKER_FRONT_CENTER 0x4
#define SPEAKER_LOW_FREQUENCY 0x8
#define SPEAKER_BACK_LEFT 0x10
#define SPEAKER_BACK_RIGHT 0x20
#define SPEAKER_SIDE_LEFT 0x200
#define SPEAKER_SIDE_RIGHT 0x400

// The AAUX and VAUX source and control packs of a DV stream.
struct DVINFO {
    DWORD dwDVAAuxSrc;
    DWORD dwDVAAuxCtl;
    DWORD dwDVAAuxSrc1;
    DWORD dwDVAAuxCtl1;
    DWORD dwDVVAuxSrc;
    DWORD dwDVVAuxCtl;
    DWORD dwDVReserved[2];
};
using PDVINFO = DVINFO*;
static_assert(sizeof(DVINFO) == 32 && offsetof(DVINFO, dwDVVAuxSrc) == 16);

// Allocator negotiation between two pins.
struct ALLOCATOR_PROPERTIES {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    LONG cbPrefix;
};
static_assert(sizeof(ALLOCATOR_PROPERTIES) == 16);

// Helpers over AM_MEDIA_TYPE (the format block lives in task memory).
void FreeMediaType(AM_MEDIA_TYPE& mt);
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
// pmtTarget is overwritten, not freed first, so it must hold no block or pUnk reference of its
// own.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc);

#pragma once
// The control interfaces of the DV filters: the decoder's display resolution, the encoder's
// format and resolution, and the splitter's frame dropping, with the platform's values; and the
// video segments the DV decoder and encoder work on.

#include "com/Unknwn.h"
#include "dshow/base/MediaTypes.h"
#include "dshow/filters/DvVideoSegments.h"

// IIPDVDec resolutions.
#define DVRESOLUTION_FULL 1000
#define DVRESOLUTION_HALF 1001
#define DVRESOLUTION_QUARTER 1002
#define DVRESOLUTION_DC 1003

// IDVEnc values.
#define DVENCODERVIDEOFORMAT_NTSC 2000
#define DVENCODERVIDEOFORMAT_PAL 2001
#define DVENCODERFORMAT_DVSD 2007
#define DVENCODERFORMAT_DVHD 2008
#define DVENCODERFORMAT_DVSL 2009
#define DVENCODERRESOLUTION_720x480 2012
#define DVENCODERRESOLUTION_360x240 2013
#define DVENCODERRESOLUTION_180x120 2014
#define DVENCODERRESOLUTION_88x60 2015

struct IIPDVDec : IUnknown {
    virtual HRESULT get_IPDisplay(int* displayPix) = 0;
    virtual HRESULT put_IPDisplay(int displayPix) = 0;
};
KOBU_INTERFACE_ID(IIPDVDec, 0xB8E8BD60, 0x0BFE, 0x11D0, 0xAF, 0x91, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42);

struct IDVEnc : IUnknown {
    virtual HRESULT get_IFormatResolution(int* VideoFormat, int* DVFormat, int* Resolution, BYTE fDVInfo,
                                          DVINFO* sDVInfo) = 0;
    virtual HRESULT put_IFormatResolution(int VideoFormat, int DVFormat, int Resolution, BYTE fDVInfo,
                                          DVINFO* sDVInfo) = 0;
};
KOBU_INTERFACE_ID(IDVEnc, 0xD18E17A0, 0xAACB, 0x11D0, 0xAF, 0xB0, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42);

struct IDVSplitter : IUnknown {
    virtual HRESULT DiscardAlternateVideoFrames(int nDiscard) = 0;
};
KOBU_INTERFACE_ID(IDVSplitter, 0x92A3A302, 0xDA7C, 0x4A1F, 0xBA, 0x7E, 0x18, 0x02, 0xBB, 0x5D, 0x2D, 0x02);

// The video segments (DvVideoSegments.h) the DV codec filters work on, for a job that changes only
// a few of a frame's: the decoder decodes only these of every frame it receives from then on, the
// encoder encodes only these of the next picture it receives. What they leave out is undefined in
// their output. Null: all segments again.
struct IKobuDvSegments : IUnknown {
    virtual HRESULT LimitToSegments(const dvdif::SegmentSet* segments) = 0;
};
KOBU_INTERFACE_ID(IKobuDvSegments, 0x5C0D3A71, 0x8E2B, 0x4F6A, 0x9B, 0x41, 0x2D, 0x7E, 0x63, 0xA8, 0x15, 0xC4);

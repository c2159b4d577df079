/*
 * Lists the video formats on offer at three bitrates and tells whether a subtype can be encoded.
 * The list asks KobuCanEncodeVideo too, so hiding the encoder empties it as well.
 */
#include "wmf/CodecList.h"

#include "wmf/Wmsdk.h"

#include <atomic>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Atomic, so it can be switched while other threads ask.
std::atomic<bool> g_encoderHidden{false};

KobuStreamSettings Wmv2Format(DWORD bitrate)
{
    constexpr LONG kWidth = 320, kHeight = 240;
    KobuStreamSettings s;
    s.type = MEDIATYPE_Video;
    s.bitrate = bitrate;
    s.bufferWindow = 5000;
    s.quality = 75;
    s.maxKeyFrameSpacing = 80000000;
    s.mediaType.SetType(&MEDIATYPE_Video);
    s.mediaType.SetSubtype(&WMMEDIASUBTYPE_WMV2);
    s.mediaType.SetFormatType(&FORMAT_VideoInfo);
    s.mediaType.SetTemporalCompression(TRUE);
    s.mediaType.SetVariableSize();
    VIDEOINFOHEADER vih{};
    vih.rcSource = RECT{0, 0, kWidth, kHeight};
    vih.rcTarget = vih.rcSource;
    vih.dwBitRate = bitrate;
    // Time per frame in 100 ns units: 10000000 / 333667 is about 29.97 frames a second.
    vih.AvgTimePerFrame = 333667;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = kWidth;
    vih.bmiHeader.biHeight = kHeight;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 24;
    // The first field of this subtype's GUID is its FOURCC, the form biCompression takes.
    vih.bmiHeader.biCompression = WMMEDIASUBTYPE_WMV2.Data1;
    s.mediaType.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
    return s;
}

} // namespace

void KobuHideWmvEncoder(bool hidden) { g_encoderHidden = hidden; }

bool KobuCanEncodeVideo(const GUID& subtype)
{
    return subtype == WMMEDIASUBTYPE_WMV2 && !g_encoderHidden && avcodec_find_encoder(AV_CODEC_ID_WMV2);
}

std::vector<KobuCodec> KobuWindowsMediaCodecs(const GUID& majorType)
{
    std::vector<KobuCodec> codecs;
    // Other major types get an empty list, not an error.
    if (majorType == MEDIATYPE_Video && KobuCanEncodeVideo(WMMEDIASUBTYPE_WMV2))
        codecs.push_back({"Windows Media Video 8", {Wmv2Format(250000), Wmv2Format(1000000), Wmv2Format(4000000)}});
    return codecs;
}

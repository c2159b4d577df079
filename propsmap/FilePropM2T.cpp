/*
 * Joins separate probes of an HDV stream into one page. The packet layout must be read before the
 * stream probe, which takes it as input, and if either fails the labels are returned without
 * values. The audio header has its own probe, whose failure costs only the four audio rows. Time
 * zone and editor data are optional too and are shown only when the stream probe found them.
 */
#include "propsmap/FilePropM2T.h"

#include "core/camera/StreamProbe.h"
#include "core/text/Printf.h"
#include "core/videofile/VideoFile.h"
#include "propsmap/HdvStreamProbe.h"
#include "propsmap/PropertyTexts.h"
#include "propsmap/TsHeadLayout.h"
#include "win32/Kernel.h"

PropertyRows HdvPropertyRows(HANDLE file, int32_t family)
{
    PropertyRows rows =
        LabelRows({"Type:", "Subtype:", "Profile/Level:", "Size:", "Duration:", "", "Frame rate:", "Source frame rate:",
                   "Frame type:", "Video size:", "Display aspect ratio:", "", "Audio format:", "Audio sampling:",
                   "Audio bit rate:", "Channels:", "", "Time zone:", "", "Prem Start timecode:", "Prem Reel:",
                   "Prem Number of frames:"});
    TsPacketLayout layout;
    HdvStreamInfo info;
    if (!ReadTsHeadLayout(file, &layout) || ProbeHdvStream(file, layout, &info) != HdvProbeOk)
        return rows;
    LARGE_INTEGER size{};
    SetRowValue(rows, "Type:", "MPEG-2 transport stream");
    // The subtype rests on the family the caller passes, not on the picture size found in the
    // stream.
    SetRowValue(rows, "Subtype:", family == VideoFileHdv1080 ? "HDV2" : family == VideoFileHdv720 ? "HDV1" : "Unknown");
    SetRowValue(rows, "Profile/Level:", Mpeg2ProfileLevelText(info.profile, info.level));
    if (GetFileSizeEx(file, &size))
        SetRowValue(rows, "Size:", SizeText(uint64_t(size.QuadPart)));
    SetRowValue(rows, "Duration:", DurationText(info.durationMs));
    SetRowValue(rows, "Frame rate:", FrameRateText(info.rateNum, info.rateDen));
    SetRowValue(rows, "Source frame rate:", FrameRateText(info.sourceRateNum, info.sourceRateDen));
    // Other codes leave the row blank, so an undecided stream is not called either.
    SetRowValue(rows, "Frame type:", info.frameType == 1 ? "Interlaced" : info.frameType == 2 ? "Progressive" : "");
    // A width of 0 means that no picture size is known, and the row stays blank rather than
    // showing "0 x 0".
    if (info.width != 0)
        SetRowValue(rows, "Video size:", Printf("%u x %u", info.width, info.height));
    SetRowValue(rows, "Display aspect ratio:", Mpeg2AspectText(info.aspectCode, info.width, info.height));
    MpegAudioHeader audio;
    if (ProbeHdvAudioHeader(file, &audio)) {
        SetRowValue(rows, "Audio format:", MpegAudioText(audio.version, audio.layer));
        SetRowValue(rows, "Audio sampling:", SamplingText(audio.sampleRate));
        SetRowValue(rows, "Audio bit rate:", Printf("%d kbps", audio.bitRate));
        SetRowValue(rows, "Channels:", Printf("%d", audio.channels));
    }
    int32_t minutes = 0;
    // A zone code that cannot be turned into minutes leaves the row blank; the minutes have no
    // meaning then.
    if (DvTimeZoneMinutes(info.timeZone, true, &minutes))
        SetRowValue(rows, "Time zone:", ZoneOffsetText(minutes, true));
    if (info.privateFound) {
        SetRowValue(rows, "Prem Start timecode:", info.startTimecode);
        SetRowValue(rows, "Prem Reel:", info.reel);
        SetRowValue(rows, "Prem Number of frames:", CountText(info.privateFrames));
    }
    return rows;
}

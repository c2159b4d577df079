/*
 * Fills the MP4 and MOV page from one box reader opened on the caller's handle. Without readable
 * video information the fixed labels are returned alone, but missing audio is replaced by a
 * neutral format and the page goes on. The audio and camera labels are appended only after that,
 * since LPCM shows a sample size where other formats show a bit rate. The aspect helper reduces
 * picture and pixel shape to a small ratio, with the standard definition sizes handled separately.
 */
#include "propsmap/FilePropMP4.h"

#include "core/base/ValueHelpers.h"
#include "core/mp4/Mp4RawReader.h"
#include "core/text/Printf.h"
#include "propsmap/PropertyTexts.h"
#include "win32/Kernel.h"

#include <cstdlib>

// The 720-wide cases must come before the general reduction, which would not give the familiar
// names: 720 x 480 with 10:11 pixels is 7200 to 5280, which reduces to "15 x 11" instead of "4 x
// 3".
std::string Mp4DisplayAspectText(int32_t w, int32_t h, int32_t pw, int32_t ph)
{
    // A missing pixel aspect counts as square pixels.
    pw = pw > 0 ? pw : 1;
    ph = ph > 0 ? ph : 1;
    if (w == 720 && h == 480 && pw == 10 && ph == 11)
        return "4 x 3";
    if (w == 720 && h == 480 && pw == 40 && ph == 33)
        return "16 x 9";
    if (w == 720 && h == 576 && pw == 12 && ph == 11)
        return "4 x 3";
    if (w == 720 && h == 576 && pw == 16 && ph == 11)
        return "16 x 9";
    const int64_t x = int64_t(w) * pw, y = int64_t(h) * ph;
    // Keeps both products positive and within 32 bits, so the casts lose nothing and the divisor
    // cannot be zero. For example, 1440 x 1080 with 4:3 pixels gives 5760 and 3240, whose divisor
    // 360 leaves "16 x 9".
    if (x <= 0 || y <= 0 || x > INT32_MAX || y > INT32_MAX)
        return {};
    const int32_t g = GcdSigned(int32_t(x), int32_t(y));
    return Printf("%d x %d", int32_t(x) / g, int32_t(y) / g);
}

PropertyRows Mp4PropertyRows(HANDLE file)
{
    PropertyRows rows = LabelRows({"Type:", "Subtype:", "Profile/Level:", "Size:", "Bitrate:", "Duration:",
                                   "Number of frames:", "", "Frame rate:", "Frame type:", "Video size:",
                                   "Display aspect ratio:", "Rotation:", ""});
    if (!file || file == INVALID_HANDLE_VALUE)
        return rows;
    Mpeg4DemuxNamespace::CMP4RawReader reader;
    if (FAILED(reader.Open(file, nullptr)))
        return rows;
    Mp4VideoCodecInfo video;
    if (FAILED(reader.GetVideoCodecInfo(&video)))
        return rows;
    const std::string camera = reader.GetCameraName();
    // Without a movie the zone is 1500, which the 1440 limit further down turns into a blank row.
    const int32_t zone = reader.Movie() ? reader.Movie()->timeZone : 1500;
    Mp4AudioCodecInfo audio;
    if (FAILED(reader.GetAudioCodecInfo(&audio))) {
        // Drops whatever a failed call may have left in the structure; code 1 matches none of the
        // format names, so the format row stays blank.
        audio = Mp4AudioCodecInfo{};
        audio.formatCode = 1;
    }
    const bool lpcm = audio.formatCode == 5;
    for (const char* label : {"Audio format:", "Audio sampling:", lpcm ? "Bits per sample:" : "Audio bit rate:",
                              "Channels:", "", "Time zone:", "Camera:"})
        rows.push_back({label, {}});

    LARGE_INTEGER size{};
    const uint64_t bytes = GetFileSizeEx(file, &size) ? uint64_t(size.QuadPart) : 0;
    // H.264 and HEVC give the picture their cropping leaves; the others their coded height.
    int32_t height = video.shownHeight;
    // Coded heights are rounded up to whole 16-line blocks, so 1088 stands for 1080 and 2176 for
    // 2160. The aspect row below needs the corrected height as well, or 1920 x 1088 would not
    // reduce to "16 x 9".
    if (video.codecName != "H.264/AVC" && video.codecName != "H.265/HEVC")
        height = height == 1088 ? 1080 : height == 2176 ? 2160 : height;
    SetRowValue(rows, "Type:", "MP4");
    SetRowValue(rows, "Subtype:", video.codecName);
    SetRowValue(rows, "Profile/Level:", video.profileText);
    SetRowValue(rows, "Size:", SizeText(bytes));
    SetRowValue(rows, "Bitrate:", BitrateText(bytes, video.durationMs));
    SetRowValue(rows, "Duration:", DurationText(video.durationMs));
    SetRowValue(rows, "Number of frames:", CountText(uint64_t(video.frameCount)));
    SetRowValue(rows, "Frame rate:", FrameRateText(video.frameRateNum, video.frameRateDen, video.frameRateFactor));
    SetRowValue(rows, "Frame type:", video.interlace == 0 ? "Progressive" : video.interlace == 1 ? "Interlaced" : "");
    if (video.shownWidth != 0) {
        SetRowValue(rows, "Video size:", Printf("%u x %u", unsigned(video.shownWidth), unsigned(height)));
        SetRowValue(rows, "Display aspect ratio:",
                    Mp4DisplayAspectText(video.shownWidth, height, video.sarWidth, video.sarHeight));
    }
    SetRowValue(rows, "Rotation:", Printf("%d deg", video.rotation));
    SetRowValue(rows, "Audio format:", audio.formatCode == 5   ? "LPCM"
                                       : audio.formatCode == 4 ? "AAC"
                                       : audio.formatCode == 3 ? "AC-3"
                                                               : "");
    SetRowValue(rows, "Audio sampling:", SamplingText(audio.sampleRate));
    if (lpcm && audio.bitsPerSample != 0)
        SetRowValue(rows, "Bits per sample:", Printf("%d", audio.bitsPerSample));
    else if (!lpcm && audio.bitRateKbps != 0)
        SetRowValue(rows, "Audio bit rate:", Printf("%d kbps", audio.bitRateKbps));
    SetRowValue(rows, "Channels:", ChannelsText(audio.channels, audio.channelText));
    // Accepts offsets of less than a day either way, from -1439 to 1439 minutes.
    if (std::abs(zone) < 1440)
        SetRowValue(rows, "Time zone:", ZoneOffsetText(zone, false));
    SetRowValue(rows, "Camera:", camera);
    return rows;
}

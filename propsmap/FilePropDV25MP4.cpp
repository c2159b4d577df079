/*
 * Describes a DV track in a MOV or MP4 file with a box reader that lives for this one call. The
 * handle, the video track, its DV entry type and the codec information are checked in that order,
 * and the first failure returns the labels with no values. One time code rate is then derived and
 * used for the duration, system and picture size, while the frame rate row shows the track's own
 * fraction.
 */
#include "propsmap/FilePropDV25MP4.h"

#include "core/mp4/Mp4RawReader.h"
#include "core/text/TimeCode.h"
#include "propsmap/PropertyTexts.h"
#include "win32/Kernel.h"

PropertyRows DvMovPropertyRows(HANDLE file)
{
    PropertyRows rows = LabelRows({"Type:", "Subtype:", "Size:", "Duration:", "Number of frames:", "", "System:",
                                   "Frame rate:", "Video size:", "Display aspect ratio:", "", "Audio sampling:", "",
                                   "Time zone:", ""});
    if (!file || file == INVALID_HANDLE_VALUE)
        return rows;
    Mpeg4DemuxNamespace::CMP4RawReader reader;
    if (FAILED(reader.Open(file, nullptr)) || !reader.VideoTrack() || !reader.VideoTrack()->Format())
        return rows;
    const uint32_t fourcc = reader.VideoTrack()->Format()->entryType;
    if (!Mp4IsDvEntryType(fourcc))
        return rows;
    Mp4VideoCodecInfo info;
    if (FAILED(reader.GetVideoCodecInfo(&info)))
        return rows;
    // 525-line DV runs at 30000/1001; its time code counts by the drop-frame flag of the samples.
    const int32_t rate = info.frameRateNum == 25 && info.frameRateDen == 1 ? FrameRate25
                         : reader.dvDropFrame == 0                          ? FrameRate30
                                                                            : FrameRate2997Drop;
    LARGE_INTEGER size{};
    // The entry type has its first character in the highest byte, so 0x64766370 reads "dvcp".
    const char code[5] = {char(fourcc >> 24), char(fourcc >> 16), char(fourcc >> 8), char(fourcc), 0};
    SetRowValue(rows, "Type:", "MOV");
    SetRowValue(rows, "Subtype:", code);
    if (GetFileSizeEx(file, &size))
        SetRowValue(rows, "Size:", SizeText(uint64_t(size.QuadPart)));
    // Written as a time code of the frame count, so the drop-frame choice above changes the text
    // for 525-line files.
    SetRowValue(rows, "Duration:", TimecodeText(rate, info.frameCount));
    SetRowValue(rows, "Number of frames:", CountText(uint64_t(info.frameCount)));
    SetRowValue(rows, "System:", DvSystemText(rate));
    SetRowValue(rows, "Frame rate:", FrameRateText(info.frameRateNum, info.frameRateDen, 1));
    SetRowValue(rows, "Video size:", DvVideoSizeText(rate));
    SetRowValue(rows, "Display aspect ratio:", DvAspectText(reader.dvWide));
    SetRowValue(rows, "Audio sampling:", DvAudioText(reader.dvAudioFrequency, reader.dvAudioBits, reader.dvAudioLocked));
    // Larger values are taken as no time zone and leave the row blank.
    if (reader.dvTimeZone <= 1440)
        SetRowValue(rows, "Time zone:", DvTimeZoneText(reader.dvTimeZone));
    return rows;
}

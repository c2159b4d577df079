/*
 * Builds the page of a program stream from two probes, one for video and one for audio. A failed
 * video probe returns the fixed labels without values. A failed audio probe still adds the audio
 * labels, but leaves those rows blank. The rest is formatted from the probed values, with the time
 * zone decoded here from its raw code.
 */
#include "propsmap/FilePropPS.h"

#include "core/text/Printf.h"
#include "propsmap/PropertyTexts.h"
#include "propsmap/PsStreamProbe.h"
#include "win32/Kernel.h"

PropertyRows PsPropertyRows(HANDLE file)
{
    PropertyRows rows = LabelRows({"Type:", "Subtype:", "Profile/Level:", "Size:", "Duration:", "", "Frame rate:",
                                   "Frame type:", "Video size:", "Display aspect ratio:", ""});
    PsStreamInfo info;
    if (!file || file == INVALID_HANDLE_VALUE || ProbePsStream(file, &info) != PsProbeOk)
        return rows;
    PsAudioInfo audio;
    const bool haveAudio = ProbePsAudio(file, &audio);
    // Without audio this is false, and the row is labelled as a bit rate.
    const bool lpcm = haveAudio && audio.type == 5;
    for (const char* label : {"Audio format:", "Audio sampling:", lpcm ? "Bits per sample:" : "Audio bit rate:",
                              "Channels:", "", "Time zone:", "Camera:"})
        rows.push_back({label, {}});

    LARGE_INTEGER size{};
    SetRowValue(rows, "Type:", "MPEG-2 program stream");
    SetRowValue(rows, "Subtype:", "2048 byte packets");
    SetRowValue(rows, "Profile/Level:", Mpeg2ProfileLevelText(info.profile, info.level));
    if (GetFileSizeEx(file, &size))
        SetRowValue(rows, "Size:", SizeText(uint64_t(size.QuadPart)));
    SetRowValue(rows, "Duration:", DurationText(info.durationMs));
    SetRowValue(rows, "Frame rate:", FrameRateText(info.rateNum, info.rateDen));
    SetRowValue(rows, "Frame type:", info.frameType == 1 ? "Interlaced" : info.frameType == 2 ? "Progressive" : "");
    if (info.width != 0)
        SetRowValue(rows, "Video size:", Printf("%u x %u", unsigned(info.width), unsigned(info.height)));
    SetRowValue(rows, "Display aspect ratio:", PsDisplayAspectText(info));
    if (haveAudio) {
        // Types other than 2 and 3 are all named LPCM, though only type 5 gets the sample size
        // row.
        SetRowValue(rows, "Audio format:", audio.type == 2   ? MpegAudioText(audio.versionId, audio.layer)
                                           : audio.type == 3 ? "AC-3"
                                                             : "LPCM");
        SetRowValue(rows, "Audio sampling:", SamplingText(audio.sampleRate));
        if (lpcm && audio.bitsPerSample != 0)
            SetRowValue(rows, "Bits per sample:", Printf("%d", audio.bitsPerSample));
        else if (!lpcm && audio.bitRate != 0)
            SetRowValue(rows, "Audio bit rate:", Printf("%d kbps", audio.bitRate));
        SetRowValue(rows, "Channels:", ChannelsText(audio.channels, audio.layout));
    }
    // A negative value means that no zone was found. Otherwise it is a 12-bit two's complement
    // number of minutes with 0x800 as the sign: 0xF10 is 3856, and 4096 - 3856 = 240, shown as
    // -240 minutes.
    if (info.timeZone >= 0) {
        int32_t v = info.timeZone;
        const bool west = (v & 0x800) != 0;
        if (west)
            v = 4096 - v;
        // Offsets of a day or more are not shown; 0x800 itself becomes 2048 and leaves the row
        // blank.
        if (v < 1440)
            SetRowValue(rows, "Time zone:", ZoneOffsetText(west ? -v : v, false));
    }
    SetRowValue(rows, "Camera:", info.camera);
    return rows;
}

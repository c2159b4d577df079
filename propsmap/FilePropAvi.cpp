/*
 * Fills the DV page by questioning an already open CVideoFile instead of parsing the file itself.
 * The frame index is built first, then the frame rate is settled, since the duration, system and
 * picture size texts all depend on it. Time zone, aspect and audio format come from the first
 * frames that can be read, with a bounded number of tries. AVI files get two more rows and take
 * their displayed rate from the header.
 */
#include "propsmap/FilePropAvi.h"

#include "core/text/TimeCode.h"
#include "core/videofile/VideoFile.h"
#include "families/FamilyTable.h"
#include "propsmap/PropertyTexts.h"

namespace {

// Shared by the three loops below, so that unreadable frames cannot hold up the page for long.
constexpr int kAttempts = 10;

// Joins four bytes with the lowest first, as RIFF headers store them; the caller must keep at + 3
// inside the header.
uint32_t HeaderWord(const BYTE* header, size_t at)
{
    return uint32_t(header[at]) | uint32_t(header[at + 1]) << 8 | uint32_t(header[at + 2]) << 16 |
           uint32_t(header[at + 3]) << 24;
}

} // namespace

PropertyRows DvFilePropertyRows(CVideoFile* file)
{
    PropertyRows rows = LabelRows({"Type:", "Subtype:", "Size:", "Duration:", "Number of frames:", "", "System:",
                                   "Frame rate:", "Video size:", "Display aspect ratio:", "", "Audio sampling:", "",
                                   "Time zone:", ""});
    if (!file || !file->GetFileHandle())
        return rows;
    const int32_t type = file->GetType();
    const bool avi = FileTypeCan(type, kCanDvAviRewrite);
    if (avi) {
        rows.push_back({"Prem Start timecode:", {}});
        rows.push_back({"Prem Reel:", {}});
    }

    file->BuildFrameIndex();
    const int64_t frames = file->GetFrameCount();
    const int64_t withData = file->GetPresentCount();

    int32_t rate = FrameRate25;
    // Tells 525-line from 625-line DV by frame size: 120000 / 12000 = 10 leaves 0, while 144000 /
    // 12000 = 12 leaves 2. Multiples such as 240000 and 288000 sort the same way. Drop-frame stays
    // the assumption when no time code can be read.
    if ((file->GetFrameSize() / 12000) % 10 == 0) {
        rate = FrameRate2997Drop;
        for (int i = 0; i < kAttempts; ++i) {
            int32_t h, m, s, f;
            bool drop = false;
            if (file->ReadFrameTimecode(0, &h, &m, &s, &f, &drop)) {
                rate = drop ? FrameRate2997Drop : FrameRate30;
                break;
            }
        }
    }

    std::string zone;
    for (int i = 0; i < kAttempts; ++i) {
        int32_t y, mo, d, h, mi, s;
        BYTE z = 0xFF;
        // Only a failed read is tried again; a frame that was read but has no usable zone ends the
        // loop with the text empty.
        if (!file->ReadFirstFrameMetadata(&y, &mo, &d, &h, &mi, &s, &z))
            continue;
        int32_t minutes = 0;
        if (DvTimeZoneMinutes(z, false, &minutes))
            zone = DvTimeZoneText(minutes);
        break;
    }

    int32_t wide = -1, sampling = -1, bits = -1, locked = -1;
    // Unlike the loops above, this one moves on to the next frame after each failure; the values
    // start at -1 for unknown.
    for (int64_t n = 0; n < kAttempts; ++n)
        if (file->ReadFrameDate(n, &wide, &sampling, &bits, &locked))
            break;

    const uint32_t codec = file->GetCodec();
    // The code holds its first character in the lowest byte, the reverse of the MOV page's entry
    // type.
    const char fourcc[5] = {char(codec), char(codec >> 8), char(codec >> 16), char(codec >> 24), 0};
    SetRowValue(rows, "Type:", GetFileTypeLongName(type));
    SetRowValue(rows, "Subtype:", fourcc);
    SetRowValue(rows, "Size:", SizeText(uint64_t(file->GetFileSize())));
    SetRowValue(rows, "Duration:", TimecodeText(rate, frames));
    std::string count = CountText(uint64_t(frames));
    // With 1000 frames of which 990 have data, the added text counts 10 as dropped.
    if (frames > withData)
        count += " (inc " + CountText(uint64_t(frames - withData)) + " dropped)";
    SetRowValue(rows, "Number of frames:", count);
    SetRowValue(rows, "System:", DvSystemText(rate));
    if (avi) {
        // The first stream header's scale and rate, as the detection found the stream header.
        const uint32_t scale = HeaderWord(file->GetHeader(), 128);
        const uint32_t perSecond = HeaderWord(file->GetHeader(), 132);
        // A zero scale leaves the row blank instead of dividing by it; 30000 over 1001 gives about
        // 29.97.
        if (scale != 0)
            SetRowValue(rows, "Frame rate:", RateText(double(perSecond) / scale));
    } else {
        SetRowValue(rows, "Frame rate:", RateText(rate == FrameRate25 ? 25.0 : 29.97));
    }
    SetRowValue(rows, "Video size:", DvVideoSizeText(rate));
    SetRowValue(rows, "Display aspect ratio:", DvAspectText(wide));
    SetRowValue(rows, "Audio sampling:", DvAudioText(sampling, bits, locked));
    SetRowValue(rows, "Time zone:", zone);
    if (avi) {
        const char* timecode = file->GetTdatTimecode();
        const char* reel = file->GetReelName();
        SetRowValue(rows, "Prem Start timecode:", timecode ? timecode : "");
        SetRowValue(rows, "Prem Reel:", reel ? reel : "");
    }
    return rows;
}

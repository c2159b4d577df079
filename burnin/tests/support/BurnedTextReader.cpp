#include "BurnedTextReader.h"
#include "SourceFrameValues.h"

#include "core/base/BurnInBlocks.h"
#include "core/camera/AvcDateSource.h"
#include "core/overlay/OverlayItems.h"
#include "core/testsupport/BurnedLines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace fs = std::filesystem;

namespace burnintest {

namespace {

// Percent of the picture: the items' left edge and each line's foot, counted from the bottom,
// clear of the test pictures' own counter at the top left.
constexpr int kLeft = 4;
constexpr struct {
    int bit, y;
} kLines[] = {{OverlayBitTimeCode, 74}, {OverlayBitDate, 56}, {OverlayBitTime, 38}, {OverlayBitShutter, 20}};

} // namespace

void DrawReadableItems(JobParent& p)
{
    BurnInJobBlock& j = p.Job();
    j.itemMask = 0;
    for (const auto& line : kLines) {
        j.itemMask |= 1 << line.bit;
        j.BurnUPV[2 * line.bit] = uint8_t(kLeft);
        j.BurnUPV[2 * line.bit + 1] = uint8_t(line.y);
    }
    j.BurnPT = 0;
    j.BurnUFH = 100;   // permille of the picture's height
    j.BurnUFP = 1;     // bold: a semicolon's tail stays ink at the smallest sizes
    // Upright in the stored picture, whatever turn the recording has.
    j.BurnRotT = 1;
    // The formats and date sources the export is given too (SourceFrameValues).
    j.DateFormat = kReadableDateOrder;
    j.TimeFormat = 1;
    j.CentThresh = 90;
    j.MsM2PS = j.MsHDV = j.MsMTS = DateSourceEmbedded;
    j.MsMP4 = kMp4MovieDate;
    // The encoders' rates and qualities the main program sends by default (the job block's zeros
    // are below what it ever sends, and blur small text past reading).
    j.BurnWmvQual = 24;
    j.BurnMpgRate = j.BurnMpgDvdRate = j.BurnMp4H264Rate = j.BurnMp4Mpeg2Rate = 93;
    j.BurnMp4CfhdQual = j.BurnAviCfhdQual = 3;
}

std::vector<std::string> ReadBurnedLines(const QImage& picture, double pixelAspect, const fs::path& stem)
{
    std::vector<int> feet;
    for (const auto& line : kLines)
        feet.push_back(line.y);
    return burnedlines::ReadBurnedLines(picture, pixelAspect, feet, stem);
}

std::vector<std::vector<std::string>> ExpectedItemLines(int32_t kind, const fs::path& source, const fs::path& dir)
{
    std::vector<std::vector<std::string>> frames;
    for (std::map<std::string, std::string>& v : SourceFrameValues(kind, source, dir)) {
        std::vector<std::string>& lines = frames.emplace_back();
        for (const char* name : {"Timecode", "Rec Date", "Rec Time", "Shutter Speed"})
            lines.push_back(v[name]);
    }
    return frames;
}

OutputReadBack ItemsReadBack(int32_t kind, const fs::path& source, const fs::path& dir)
{
    const std::vector<std::vector<std::string>> frames = ExpectedItemLines(kind, source, dir);
    const int frame = ReadBackFrame(frames);
    const std::vector<std::string> expected = frames.empty() ? std::vector<std::string>() : frames[size_t(frame)];
    return {DrawReadableItems, [=](const TypeExpectation& e, const fs::path& output) {
                const std::string name = "items" + std::to_string(e.type);
                const QImage picture = DecodedFrame(output, frame, dir / (name + "-frame.png"));
                ASSERT_FALSE(picture.isNull()) << output;
                // The stored pixels' shape: the display aspect over the stored one (square
                // where the output names none).
                const char* colon = std::strchr(e.aspect, ':');
                const double pixelAspect = colon ? std::atof(e.aspect) / std::atof(colon + 1) *
                                                       double(picture.height()) / double(picture.width())
                                                 : 1.0;
                EXPECT_EQ(ReadBurnedLines(picture, pixelAspect, dir / name), expected)
                    << "kind " << kind << ", type " << e.type << ", frame " << frame;
            }};
}

} // namespace burnintest

#include "BurnedTextReader.h"
#include "SourceFrameValues.h"

#include "core/base/BurnInBlocks.h"
#include "core/camera/AvcDateSource.h"
#include "core/overlay/OverlayItems.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>

#include "fixtures/Tools.h"

namespace fs = std::filesystem;

namespace burnintest {

namespace {

// Percent of the picture: the items' left edge and each line's foot, counted from the bottom,
// clear of the test pictures' own counter at the top left.
constexpr int kLeft = 4;
constexpr struct {
    int bit, y;
} kLines[] = {{OverlayBitTimeCode, 74}, {OverlayBitDate, 56}, {OverlayBitTime, 38}, {OverlayBitShutter, 20}};
// The band of a line: from a line's height above its foot to a little below it, and the left
// part of the picture only.
constexpr int kLineAbove = 14, kLineBelow = 4;
// Short of the test pictures' yellow and blue bars' edge, which their chroma blurs to grey.
constexpr int kBandRight = 46;
// White around each band in the page tesseract reads.
constexpr int kMargin = 20;

// White text is the ink: a pixel bright in all three colours (its dark outline and the coloured
// bars of the picture are not).
bool Ink(QRgb c) { return std::min({qRed(c), qGreen(c), qBlue(c)}) > 160; }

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
    // Each line's band black on white, one under the other with a margin, so that one run of
    // tesseract reads them all; the rows each band takes in the page.
    std::vector<QImage> bands;
    std::vector<bool> inked;
    int width = 0, height = kMargin;
    for (const auto& line : kLines) {
        const int top = picture.height() * (100 - line.y - kLineAbove) / 100;
        const int bottom = picture.height() * (100 - line.y + kLineBelow) / 100;
        const QImage cut = picture.copy(0, top, picture.width() * kBandRight / 100, bottom - top);
        // Tesseract reads small text badly: the band at least 200 pixels high, at the shape it
        // is shown.
        const int scale = std::max(1, (200 + cut.height() - 1) / std::max(1, cut.height()));
        QImage big = cut.scaled(int(cut.width() * scale * pixelAspect), cut.height() * scale, Qt::IgnoreAspectRatio,
                                Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
        bool any = false;
        for (int y = 0; y < big.height(); ++y)
            for (int x = 0; x < big.width(); ++x) {
                const bool ink = Ink(big.pixel(x, y));
                big.setPixel(x, y, ink ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
                any = any || ink;
            }
        width = std::max(width, big.width() + 2 * kMargin);
        height += big.height() + kMargin;
        bands.push_back(big);
        inked.push_back(any);
    }
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(Qt::white);
    std::vector<std::pair<int, int>> rows;
    {
        QPainter painter(&page);
        int y = kMargin;
        for (const QImage& band : bands) {
            painter.drawImage(kMargin, y, band);
            rows.emplace_back(y, y + band.height());
            y += band.height() + kMargin;
        }
    }
    const fs::path png = stem.string() + "-lines.png";
    page.save(QString::fromStdString(png.string()));
    // The items drawn are digits and separators only: telling tesseract so keeps it from reading
    // a zero as the letter O. Its table gives each word's place, and so its band.
    const auto r = fixtures::RunProgram({"tesseract", png.string(), "-", "--psm", "6", "-c",
                                         "tessedit_char_whitelist=0123456789:;-/.", "tsv"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines(bands.size());
    for (const std::string& row : fixtures::OutputLines(r.out)) {
        // level, page, block, paragraph, line, word, left, top, width, height, confidence, text
        std::vector<std::string> cells;
        size_t at = 0;
        for (size_t tab; (tab = row.find('\t', at)) != std::string::npos; at = tab + 1)
            cells.push_back(row.substr(at, tab - at));
        cells.push_back(row.substr(at));
        if (cells.size() < 12 || cells[0] != "5" || cells[11].empty())
            continue;
        const int middle = std::atoi(cells[7].c_str()) + std::atoi(cells[9].c_str()) / 2;
        for (size_t i = 0; i < rows.size(); ++i)
            // A band without ink has no item: whatever tesseract makes of its white is not read.
            if (middle >= rows[i].first && middle < rows[i].second && inked[i])
                lines[i] += (lines[i].empty() ? "" : " ") + cells[11];
    }
    return lines;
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

int ReadBackFrame(const std::vector<std::vector<std::string>>& frames)
{
    const size_t middle = frames.size() / 2;
    for (size_t f = std::max<size_t>(middle, 1); f < frames.size(); ++f)
        if (frames[f] != frames[f - 1])
            return int(f);
    return int(middle);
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

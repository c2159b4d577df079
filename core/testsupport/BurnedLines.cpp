#include "core/testsupport/BurnedLines.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "fixtures/Tools.h"

namespace fs = std::filesystem;

namespace burnedlines {

namespace {

// The band of a line, in percent of the picture: from a line's height above its foot to a little
// below it, and the left part of the picture only.
constexpr int kLineAbove = 14, kLineBelow = 4;
// Short of the test pictures' yellow and blue bars' edge, which their chroma blurs to grey.
constexpr int kBandRight = 46;
// White around each band in the page tesseract reads.
constexpr int kMargin = 20;

// White text is the ink: a pixel bright in all three colours (its dark outline and the coloured
// bars of the picture are not).
bool Ink(QRgb c) { return std::min({qRed(c), qGreen(c), qBlue(c)}) > 160; }

// Bright specks of a picture's own grain (a DV picture's dither) are no ink: a spot smaller than
// this many pixels of the picture, cut out alone, is dropped. The smallest items' colon dots are
// larger; tesseract takes specks near a semicolon's tail for a colon.
constexpr int kSpeckPixels = 3;

// Clears the 4-connected spots of the mask smaller than least pixels.
void DropSpecks(std::vector<uint8_t>& mask, int width, int height, int least)
{
    std::vector<uint8_t> seen(mask.size());
    std::vector<size_t> spot, stack;
    for (size_t start = 0; start < mask.size(); ++start) {
        if (!mask[start] || seen[start])
            continue;
        spot.clear();
        stack.assign(1, start);
        seen[start] = 1;
        while (!stack.empty()) {
            const size_t at = stack.back();
            stack.pop_back();
            spot.push_back(at);
            const int x = int(at % size_t(width)), y = int(at / size_t(width));
            const auto visit = [&](int nx, int ny) {
                if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                    return;
                const size_t n = size_t(ny) * size_t(width) + size_t(nx);
                if (mask[n] && !seen[n]) {
                    seen[n] = 1;
                    stack.push_back(n);
                }
            };
            visit(x - 1, y);
            visit(x + 1, y);
            visit(x, y - 1);
            visit(x, y + 1);
        }
        if (int(spot.size()) < least)
            for (const size_t at : spot)
                mask[at] = 0;
    }
}

} // namespace

std::vector<std::string> ReadBurnedLines(const QImage& picture, double pixelAspect, const std::vector<int>& feet,
                                         const fs::path& stem)
{
    // Each line's band black on white, one under the other with a margin, so that one run of
    // tesseract reads them all; the rows each band takes in the page.
    std::vector<QImage> bands;
    std::vector<bool> inked;
    int width = 0, height = kMargin;
    for (const int foot : feet) {
        const int top = picture.height() * (100 - foot - kLineAbove) / 100;
        const int bottom = picture.height() * (100 - foot + kLineBelow) / 100;
        const QImage cut = picture.copy(0, top, picture.width() * kBandRight / 100, bottom - top);
        // Tesseract reads small text badly: the band at least 200 pixels high, at the shape it
        // is shown.
        const int scale = std::max(1, (200 + cut.height() - 1) / std::max(1, cut.height()));
        QImage big = cut.scaled(int(cut.width() * scale * pixelAspect), cut.height() * scale, Qt::IgnoreAspectRatio,
                                Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
        std::vector<uint8_t> ink(size_t(big.width()) * size_t(big.height()));
        for (int y = 0; y < big.height(); ++y)
            for (int x = 0; x < big.width(); ++x)
                ink[size_t(y) * size_t(big.width()) + size_t(x)] = Ink(big.pixel(x, y));
        DropSpecks(ink, big.width(), big.height(), int(kSpeckPixels * scale * scale * pixelAspect));
        const bool any = std::find(ink.begin(), ink.end(), 1) != ink.end();
        for (int y = 0; y < big.height(); ++y)
            for (int x = 0; x < big.width(); ++x)
                big.setPixel(x, y, ink[size_t(y) * size_t(big.width()) + size_t(x)] ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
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
    // One thread: tesseract's OpenMP threads spin against each other when several tests read at
    // once on shared cores, ten times slower than one thread alone.
    const auto r = fixtures::RunProgram({"env", "OMP_THREAD_LIMIT=1", "tesseract", png.string(), "-", "--psm", "6",
                                         "-c", "tessedit_char_whitelist=0123456789:;-/.", "tsv"});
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

int ReadBackFrame(const std::vector<std::vector<std::string>>& frames)
{
    const size_t middle = frames.size() / 2;
    for (size_t f = std::max<size_t>(middle, 1); f < frames.size(); ++f)
        if (frames[f] != frames[f - 1])
            return int(f);
    return int(middle);
}

QImage DecodedFrame(const fs::path& file, int frame, const fs::path& png, const char* matrix)
{
    std::string filter = "select=eq(n\\," + std::to_string(frame) + ")";
    if (matrix)
        filter += std::string(",scale=in_color_matrix=") + matrix + ",format=rgb24";
    const auto r = fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-noautorotate", "-i", file.string(), "-vf",
                                         filter, "-frames:v", "1", "-pix_fmt", "rgb24", png.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
}

} // namespace burnedlines

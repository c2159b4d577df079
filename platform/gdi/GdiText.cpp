// Fonts and text: CreateFont, TextOut, ExtTextOut, DrawText, extents and metrics.

#include "gdi/GdiInternal.h"
#include "gdi/GdiQt.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Turns font descriptions into Qt fonts and draws, measures and lists text with them. Creating a
// font resolves the face, fits the pixel size and stores the metrics that later layout uses.
// TextOut and ExtTextOut go through TextAt, and DrawText does its own line layout; both end in
// DrawRun, which fills backgrounds with a painter, then renders a coverage mask and blends it
// straight into bitmap memory. Widths and masks are cached per thread, keyed by font serial. This
// switch enables the vector blending, which must give the same bytes as the scalar loop.
#define KOBU_GDI_SSE2 1
#endif

namespace kobu::gdi {

namespace {

// Faces the system names, and the installed faces with the same metrics that stand in for them.
struct FaceAlias {
    const char* face;
    const char* family;
};
constexpr FaceAlias kFaceAliases[] = {
    {"Arial", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"Arial Narrow", "Liberation Sans Narrow"},
    {"Courier New", "Liberation Mono"},
    {"Courier", "Liberation Mono"},
    {"Times New Roman", "Liberation Serif"},
    {"Times", "Liberation Serif"},
    {"Lucida Console", "DejaVu Sans Mono"},
    {"Consolas", "DejaVu Sans Mono"},
    {"Fixedsys", "DejaVu Sans Mono"},
    {"Terminal", "DejaVu Sans Mono"},
    {"Tahoma", "DejaVu Sans"},
    {"Verdana", "DejaVu Sans"},
    {"Segoe UI", "DejaVu Sans"},
    {"MS Shell Dlg", "DejaVu Sans"},
    {"MS Shell Dlg 2", "DejaVu Sans"},
    {"MS Sans Serif", "DejaVu Sans"},
    {"Microsoft Sans Serif", "DejaVu Sans"},
    {"System", "DejaVu Sans"},
};

// Cell height in pixels used when a font asks for height 0.
constexpr int kDefaultCellHeight = 16;

// Remembers the answer for each family, found or not, so a family installed after the first
// question is not noticed. The map is shared by all threads, hence the lock.
bool HasFamily(const QString& family)
{
    static std::mutex lock;
    static std::map<QString, bool> known;
    std::lock_guard guard(lock);
    auto it = known.find(family);
    if (it != known.end())
        return it->second;
    const bool has = QFontDatabase::hasFamily(family);
    known.emplace(family, has);
    return has;
}

} // namespace

// A negative count means the text ends at its zero byte. Otherwise count is in bytes, not
// characters, and the text needs no terminator.
QString FromUtf8(LPCSTR text, int count)
{
    if (!text)
        return {};
    if (count < 0)
        count = int(std::strlen(text));
    return QString::fromUtf8(text, count);
}

QString ResolveFace(const QString& face)
{
    const QString trimmed = face.trimmed();
    for (const FaceAlias& a : kFaceAliases) {
        if (trimmed.compare(QLatin1String(a.face), Qt::CaseInsensitive) == 0) {
            const QString family = QString::fromLatin1(a.family);
            if (HasFamily(family))
                return family;
            break;
        }
    }
    return trimmed;
}

// Builds the font in steps that depend on each other: face, style, pixel size, then stretch, and
// only then the metrics, so that they describe the final font. CreateFontIndirect keeps both
// results, while Enumerate uses them for one callback.
QFont MakeQFont(const LOGFONT& lf, FontMetrics* metrics)
{
    // One byte longer than the field and zero filled, so the name ends even if lfFaceName uses its
    // full length without a terminator.
    char name[LF_FACESIZE + 1] = {};
    std::memcpy(name, lf.lfFaceName, LF_FACESIZE);
    QString face = ResolveFace(QString::fromUtf8(name));
    if (face.isEmpty()) {
        // Without a face name the choice falls to the pitch in the low two bits and the family in
        // the high four bits. Fixed pitch wins over a roman family because it is tested first.
        const int family = lf.lfPitchAndFamily & 0xF0;
        if ((lf.lfPitchAndFamily & 0x03) == FIXED_PITCH || family == FF_MODERN)
            face = ResolveFace(QStringLiteral("Courier New"));
        else if (family == FF_ROMAN)
            face = ResolveFace(QStringLiteral("Times New Roman"));
        else
            face = ResolveFace(QStringLiteral("Arial"));
    }

    QFont f(face);
    // Weight 0 means the caller does not care and becomes normal. The clamp keeps the value within
    // the 1 to 1000 that Qt accepts.
    f.setWeight(QFont::Weight(std::clamp<int>(lf.lfWeight == 0 ? FW_NORMAL : lf.lfWeight, 1, 1000)));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    f.setStrikeOut(lf.lfStrikeOut != 0);
    f.setKerning(false);
    // Hinted advances are whole pixels, as the platform's are.
    f.setHintingPreference(QFont::PreferFullHinting);
    f.setStyleStrategy(lf.lfQuality == NONANTIALIASED_QUALITY ? QFont::NoAntialias : QFont::PreferAntialias);

    // Negative heights are the character (em) height, positive ones the cell height.
    const bool cellHeight = lf.lfHeight >= 0;
    // Height 0 counts as a cell height too, so a default font is fitted in the same way as a
    // positive height.
    const int cell = lf.lfHeight == 0 ? kDefaultCellHeight : std::abs(int(lf.lfHeight));
    int pixelSize = cell;
    double ascentShare = 0.8;
    {
        // The probe measures the face at 1000 pixels, where rounding hardly matters. With ascent
        // 928 and descent 236 a cell is 1.164 em, so a requested cell of 16 gives lround(16 /
        // 1.164) = 14 pixels. A negative height skips this and is used as the pixel size directly.
        QFont probe(f);
        probe.setPixelSize(1000);
        const QFontMetricsF fm(probe);
        const double cellPerEm = (fm.ascent() + fm.descent()) / 1000.0;
        if (cellPerEm > 0) {
            ascentShare = fm.ascent() / (fm.ascent() + fm.descent());
            if (cellHeight)
                pixelSize = std::max(1, int(std::lround(cell / cellPerEm)));
        }
    }
    f.setPixelSize(pixelSize);

    // A width asks for an average character width, reached by stretching: 10 wanted against a
    // natural 8 is 125 percent. Width 0 keeps the natural shape.
    if (lf.lfWidth > 0) {
        const double natural = QFontMetricsF(f).averageCharWidth();
        if (natural > 0)
            f.setStretch(std::clamp(int(std::lround(lf.lfWidth * 100.0 / natural)), 1, 4000));
    }

    if (metrics) {
        const QFontMetricsF fm(f);
        FontMetrics& m = *metrics;
        // For a cell height the metrics are pinned to what was asked, so rounding in the font
        // cannot alter the line height. With cell 16 and an ascent share of 0.797 the ascent is 13
        // and the descent takes the remaining 3.
        if (cellHeight) {
            m.height = cell;
            m.ascent = int(std::lround(cell * ascentShare));
            m.descent = m.height - m.ascent;
        } else {
            m.ascent = int(std::lround(fm.ascent()));
            m.descent = int(std::lround(fm.descent()));
            m.height = m.ascent + m.descent;
        }
        // What the cell has beyond the em size: a cell of 16 over 14 pixels leaves 2.
        m.internalLeading = std::max(0, m.height - pixelSize);
        m.externalLeading = std::max(0, int(std::lround(fm.lineSpacing() - fm.ascent() - fm.descent())));
        m.aveCharWidth = int(std::lround(fm.averageCharWidth()));
        m.maxCharWidth = int(std::lround(fm.maxWidth()));
        m.fixedPitch = QFontInfo(f).fixedPitch();
    }
    return f;
}

// A handle that is not a font gives a default QFont.
QFont QFontOf(HFONT font)
{
    Font* f = AsFont(font);
    return f ? f->qfont : QFont();
}

namespace {

// Callers dereference the result at once, so a DC without a selected font must still get one, the
// stock system font.
Font* DcFont(Dc& dc)
{
    return dc.s.font ? dc.s.font : StockFont(SYSTEM_FONT);
}

// Shaping a run is most of a short text's cost, and a burn-in measures the same few strings
// (nine times each for an outlined one) on every frame: the last widths are kept per thread.
double Advance(const Font& f, const QString& s)
{
    // The key holds the font's serial and not its address, because a new Font may be allocated
    // where a deleted one was.
    struct Width {
        uint64_t font;
        QString text;
        double advance;
    };
    constexpr size_t kCacheSize = 32;
    thread_local std::vector<Width> cache;
    for (size_t i = 0; i < cache.size(); ++i) {
        if (cache[i].font == f.serial && cache[i].text == s) {
            // A hit is swapped to the front, which keeps texts in steady use away from the end,
            // where entries are dropped. The order is only roughly by recent use, but the swap
            // moves no other entry.
            if (i != 0)
                std::swap(cache[i], cache[0]);
            return cache[0].advance;
        }
    }
    const double advance = QFontMetricsF(f.qfont).horizontalAdvance(s);
    if (cache.size() >= kCacheSize)
        cache.pop_back();
    cache.insert(cache.begin(), Width{f.serial, s, advance});
    return advance;
}

// Glyph coverage of one run, drawn once and blended into the bitmap's memory row by row. The same
// coverage lands the same way in top-down and bottom-up memory, and the repeated passes of an
// outline (same text, shifted by whole pixels) reuse it.
struct MaskKey {
    uint64_t font = 0;
    QString text;
    bool rtl = false;
    double angle = 0;
    double x0 = 0;
    double baseline = 0;
    int fx = 0, fy = 0; // fraction of the reference point, in 1/64 pixel
    bool operator==(const MaskKey& o) const
    {
        return font == o.font && text == o.text && rtl == o.rtl && angle == o.angle && x0 == o.x0 &&
               baseline == o.baseline && fx == o.fx && fy == o.fy;
    }
};

struct GlyphMask {
    MaskKey key;
    QImage mask;   // Format_Alpha8
    QPoint origin; // top-left of the mask from the whole-pixel reference point
    // Per mask row, the columns [first, end) that hold any coverage: the padding around the
    // glyphs, drawn over nine times for an outlined text, is never visited.
    std::vector<std::pair<int, int>> ink;
};

// A row without ink gives first equal to end, both at the mask's width, so BlendMask gets a count
// of zero or less and skips it.
std::vector<std::pair<int, int>> InkSpans(const QImage& mask)
{
    std::vector<std::pair<int, int>> ink(size_t(mask.height()), {0, 0});
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* m = mask.constScanLine(y);
        int first = 0, end = mask.width();
        while (first < end && !m[first])
            ++first;
        while (end > first && !m[end - 1])
            --end;
        ink[size_t(y)] = {first, end};
    }
    return ink;
}

// Returns a reference into the thread's cache. It holds only until the next call on the same
// thread, which may swap or drop entries, so the mask must be blended before another one is asked
// for. The width is not part of the key because it follows from the font and the text.
const GlyphMask& RenderMask(const Font& font, const MaskKey& key, double width)
{
    constexpr size_t kCacheSize = 24;
    thread_local std::vector<GlyphMask> cache;
    for (size_t i = 0; i < cache.size(); ++i) {
        if (cache[i].key == key) {
            if (i != 0)
                std::swap(cache[i], cache[0]);
            return cache[0];
        }
    }
    const FontMetrics& m = font.metrics;
    // The fraction of the reference point is drawn into the mask, while its whole pixels are added
    // when blending. That is why the same text moved by whole pixels finds the same mask.
    QTransform local = QTransform::fromTranslate(key.fx / 64.0, key.fy / 64.0);
    if (key.angle != 0)
        local.rotate(-key.angle);
    // Room for ink beyond the cell: overhangs, italics, underlines.
    const double pad = std::max(3.0, m.height / 3.0);
    const QRectF cell(key.x0, key.baseline - m.ascent, width, m.height);
    // The padded cell is rotated first and its upright bounding box taken afterwards, so the mask
    // is large enough at any angle.
    const QRect bounds = local.mapRect(cell.adjusted(-pad, -pad, pad, pad)).toAlignedRect();
    GlyphMask g;
    g.key = key;
    g.origin = bounds.topLeft();
    g.mask = QImage(std::max(1, bounds.width()), std::max(1, bounds.height()), QImage::Format_Alpha8);
    g.mask.fill(0);
    {
        // The inner scope ends the painter before the mask is scanned for ink and moved into the
        // cache.
        QPainter p(&g.mask);
        // Qt applies the left factor first: the text is rotated and placed, then shifted so that
        // the corner of the bounds lands on pixel 0, 0 of the mask.
        p.setTransform(local * QTransform::fromTranslate(-bounds.x(), -bounds.y()));
        p.setFont(font.qfont);
        // An Alpha8 image keeps only alpha, so the pen just has to be opaque. The text colour
        // comes in when blending, and one mask serves for several colours.
        p.setPen(QColor(255, 255, 255));
        p.setLayoutDirection(key.rtl ? Qt::RightToLeft : Qt::LeftToRight);
        p.drawText(QPointF(key.x0, key.baseline), key.text);
    }
    g.ink = InkSpans(g.mask);
    if (cache.size() >= kCacheSize)
        cache.pop_back();
    cache.insert(cache.begin(), std::move(g));
    return cache[0];
}

// Weighted mean of c and d, divided by 255 with rounding and without a division. For c 200, d 100
// and cov 128, t is 38428, adding t >> 8 = 150 gives 38578, and the result is 150. Coverage 0
// returns d and 255 returns c exactly.
inline int Mix(int c, int d, int cov)
{
    const int t = c * cov + d * (255 - cov) + 128;
    return (t + (t >> 8)) >> 8;
}

#ifdef KOBU_GDI_SSE2
// Mix in sixteen lanes. Sums can pass 32767, so the lanes have to be read as unsigned and the
// shifts must be the logical ones, not the arithmetic ones.
__attribute__((target("avx2"))) inline __m256i Mix16(__m256i colour, __m256i d, __m256i cov)
{
    const __m256i rest = _mm256_sub_epi16(_mm256_set1_epi16(255), cov);
    const __m256i t = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(colour, cov), _mm256_mullo_epi16(d, rest)), _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// Four pixels' coverage, each in the four lanes of its pixel.
__attribute__((target("avx2"))) inline __m256i Spread(uint32_t four)
{
    // Each coverage byte gets a 64-bit lane of its own and is doubled twice: 0x80 becomes
    // 0x00800080 and then 0x0080008000800080, one 16-bit copy for each channel of the pixel.
    const __m256i c = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(int(four)));
    const __m256i c2 = _mm256_or_si256(c, _mm256_slli_epi64(c, 16));
    return _mm256_or_si256(c2, _mm256_slli_epi64(c2, 32));
}

// The steps of BlendRow32 on eight pixels at a time; returns where the rest of the row begins.
__attribute__((target("avx2"))) int BlendRow32Avx2(uchar* p, const uchar* m, int n, int cb, int cg, int cr)
{
    const __m256i colour = _mm256_setr_epi16(short(cb), short(cg), short(cr), 255, short(cb), short(cg), short(cr),
                                             255, short(cb), short(cg), short(cr), 255, short(cb), short(cg),
                                             short(cr), 255);
    // Stops when fewer than eight pixels are left, so nothing is read or written beyond n. Blocks
    // without any coverage are skipped before the destination is touched.
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, m + i, sizeof eight);
        if (!eight)
            continue;
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * i));
        const __m256i lo = Mix16(colour, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(d)), Spread(uint32_t(eight)));
        const __m256i hi =
            Mix16(colour, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(d, 1)), Spread(uint32_t(eight >> 32)));
        // The pack interleaves the halves by 128-bit lane: pixels 0-1, 4-5, 2-3, 6-7.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 4 * i),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8));
    }
    return i;
}

// BlendRow32Avx2 is compiled for AVX2 whatever the build targets, so it may run only after this
// returns true. The processor is asked once.
bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// The same arithmetic as Mix on four 32-bit pixels at a time, in 16-bit lanes: no sum passes
// 255 * 255 + 255, so the values are those of the scalar steps.
void BlendRow32(uchar* p, const uchar* m, int n, int cb, int cg, int cr)
{
    // The index runs on through the loops: with AVX2 a run of 15 pixels takes 8 in the first, 4 in
    // the second and the last 3 one by one. Without vector support the scalar loop does them all.
    int i = 0;
#ifdef KOBU_GDI_SSE2
    if (HasAvx2())
        i = BlendRow32Avx2(p, m, n, cb, cg, cr);
    const __m128i zero = _mm_setzero_si128();
    // Channels lie in memory as blue, green, red, alpha. The 255 in the alpha lane pulls the
    // pixel's alpha towards opaque by the coverage.
    const __m128i colour = _mm_setr_epi16(short(cb), short(cg), short(cr), 255, short(cb), short(cg), short(cr), 255);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(128);
    auto mix = [&](__m128i d, __m128i cov) {
        const __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(colour, cov),
                                                      _mm_mullo_epi16(d, _mm_sub_epi16(full, cov))),
                                        half);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    for (; i + 4 <= n; i += 4) {
        uint32_t four;
        std::memcpy(&four, m + i, sizeof four);
        if (!four)
            continue;
        // Each pixel's coverage in its four lanes.
        const __m128i c16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(four)), zero);
        // Doubling twice, here and in the unpacks below, turns coverages a, b, c, d into a four
        // times and b four times for the low pixels, and c and d likewise for the high ones.
        const __m128i c32 = _mm_unpacklo_epi16(c16, c16);
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
        const __m128i lo = mix(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(c32, c32));
        const __m128i hi = mix(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(c32, c32));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) {
        const int cov = m[i];
        if (!cov)
            continue;
        uchar* q = p + 4 * i;
        q[0] = uchar(Mix(cb, q[0], cov));
        q[1] = uchar(Mix(cg, q[1], cov));
        q[2] = uchar(Mix(cr, q[2], cov));
        // Alpha is blended towards 255 like a colour channel, as in the vector loops.
        q[3] = uchar(Mix(255, q[3], cov));
    }
}

// topLeft is the place of the mask's corner in the bitmap and may lie outside it; the area is cut
// to the bitmap first. An empty clip stands for no clipping, so a caller whose clip has come out
// empty must not call this.
void BlendMask(Bitmap& b, const GlyphMask& g, QPoint topLeft, QColor color, const QRegion& clip)
{
    const QImage& mask = g.mask;
    const QRect area = QRect(topLeft, mask.size()) & QRect(0, 0, b.width, b.height);
    if (area.isEmpty())
        return;
    const int cr = color.red(), cg = color.green(), cb = color.blue();
    const QRgb solid = qRgb(cr, cg, cb);
    std::vector<QRgb> row;
    for (const QRect& r : clip.isEmpty() ? QRegion(area) : (QRegion(area) & clip)) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            // Only the columns with ink: coverage 0 leaves a pixel as it is.
            const auto [inkFirst, inkEnd] = g.ink[size_t(y - topLeft.y())];
            // Narrows the row to both the clip and the ink. For clip columns 10 to 19, a mask at 5
            // and ink [8, 12), left is 13 and n is min(20, 17) - 13 = 4. The 1 is added because
            // QRect::right() is inclusive.
            const int left = std::max(r.left(), topLeft.x() + inkFirst);
            const int n = std::min(r.right() + 1, topLeft.x() + inkEnd) - left;
            if (n <= 0)
                continue;
            const uchar* m = mask.constScanLine(y - topLeft.y()) + (left - topLeft.x());
            uchar* mem = b.Row(y);
            if (b.bitCount == 32) {
                BlendRow32(mem + size_t(left) * 4, m, n, cb, cg, cr);
                continue;
            }
            if (b.bitCount == 24) {
                uchar* p = mem + size_t(left) * 3;
                for (int i = 0; i < n; ++i, p += 3) {
                    const int cov = m[i];
                    if (!cov)
                        continue;
                    p[0] = uchar(Mix(cb, p[0], cov));
                    p[1] = uchar(Mix(cg, p[1], cov));
                    p[2] = uchar(Mix(cr, p[2], cov));
                }
                continue;
            }
            row.resize(size_t(n));
            // Other depths have no direct byte layout to blend in, so the run is read as colours,
            // mixed and written back in the bitmap's format.
            ReadRow(b, y, left, n, row.data());
            bool any = false;
            for (int i = 0; i < n; ++i) {
                const int cov = m[i];
                if (!cov)
                    continue;
                any = true;
                const QRgb d = row[size_t(i)];
                // Full coverage takes the text colour as it is, with opaque alpha.
                row[size_t(i)] = cov == 255 ? solid
                                            : qRgba(Mix(cr, qRed(d), cov), Mix(cg, qGreen(d), cov), Mix(cb, qBlue(d), cov),
                                                    Mix(255, qAlpha(d), cov));
            }
            // A run in which no pixel has coverage is not written, so its pixels are spared a trip
            // through the colour conversion.
            if (any)
                WriteRow(b, y, left, n, row.data());
        }
    }
}

// Draws (or adds to the path) one line of text at a logical reference point, aligned as the
// text alignment says. Returns the advance.
double DrawRun(Dc& dc, double x, double y, const QString& text, UINT align, bool rtlReading, const INT* dx,
               const QRectF* opaque, const QRectF* clip)
{
    Font& font = *DcFont(dc);
    const FontMetrics& m = font.metrics;
    std::vector<double> offsets;
    double width = 0;
    QList<uint> cps;
    if (dx) {
        // Spacing is counted in code points, so dx needs one entry for each code point of the
        // decoded text and not for each UTF-16 unit. Each offset is the sum of the entries before
        // it.
        cps = text.toUcs4();
        for (qsizetype i = 0; i < cps.size(); ++i) {
            offsets.push_back(width);
            width += dx[i];
        }
    } else {
        width = Advance(font, text);
    }
    const bool rtlLayout = dc.Rtl();
    const QPointF ref = dc.ToDevice(x, y);
    double angle = font.angle;
    // TA_CENTER includes the bit of TA_RIGHT, so it serves as the mask for the horizontal choice,
    // as TA_BASELINE does for the vertical one further down.
    UINT h = align & TA_CENTER;
    // In a mirrored DC left and right change places and the angle turns the other way; centred
    // text stays centred.
    if (rtlLayout) {
        angle = -angle;
        if (h == TA_LEFT)
            h = TA_RIGHT;
        else if (h == TA_RIGHT)
            h = TA_LEFT;
    }
    const long cellWidth = std::lround(width);
    // The run's left end relative to the reference point, in whole pixels: a width of 51 gives -51
    // for right and -25 for centred text.
    const double x0 = h == TA_RIGHT ? -double(cellWidth) : h == TA_CENTER ? -double(cellWidth / 2) : 0.0;
    const UINT v = align & TA_BASELINE;
    // Distance from the reference point down to the baseline. Top alignment puts the baseline one
    // ascent below the point, bottom alignment one descent above it.
    const double baseline = v == TA_BASELINE ? 0 : v == TA_BOTTOM ? -m.descent : m.ascent;
    QTransform local = QTransform::fromTranslate(ref.x(), ref.y());
    if (angle != 0)
        local.rotate(-angle);

    // Inside a path the outlines are only collected and nothing is painted. This comes before the
    // bitmap test, so a path can be built without a bitmap.
    if (dc.inPath) {
        QPainterPath tp;
        tp.addText(QPointF(x0, baseline), font.qfont, text);
        dc.path.addPath(local.map(tp));
        return width;
    }
    Bitmap* bitmap = dc.s.bitmap;
    // With nothing to draw on, the width is still returned, so TextAt moves the current position
    // as usual.
    if (dc.screen || !bitmap || !bitmap->bits)
        return width;

    // Device clip: the DC's region, narrowed by a clipping rectangle.
    QRegion clipRegion = dc.s.clip ? *dc.s.clip : QRegion();
    if (clip) {
        // Rounded outwards, so a fractional clip edge does not cut off a partly covered pixel.
        const QRegion r(dc.ToDevice(RECT{LONG(std::floor(clip->left())), LONG(std::floor(clip->top())),
                                         LONG(std::ceil(clip->right())), LONG(std::ceil(clip->bottom()))}));
        clipRegion = dc.s.clip ? clipRegion & r : r;
        // Must return here, since BlendMask would take the empty region as no clipping and draw
        // the whole text.
        if (clipRegion.isEmpty())
            return width;
    }
    if (opaque || dc.s.bkMode == OPAQUE) {
        // The painter lives only in this block and is gone before the glyphs are written to the
        // bitmap's memory directly.
        PaintTarget t(dc);
        if (t.Ok()) {
            QPainter& p = t.P();
            if (opaque) {
                t.UseLogicalSpace();
                p.fillRect(*opaque, ToQColor(dc.s.bkColor));
            }
            if (clip) {
                t.UseDeviceSpace();
                p.setClipRegion(clipRegion, Qt::IntersectClip);
            }
            if (dc.s.bkMode == OPAQUE) {
                // The background cell uses the text's own transform, so it turns with rotated
                // text. The rectangle given for ETO_OPAQUE is filled upright in logical space
                // instead.
                p.setTransform(local * t.Flip());
                p.fillRect(QRectF(x0, baseline - m.ascent, double(cellWidth), m.height), ToQColor(dc.s.bkColor));
            }
        }
    }

    // Floor keeps the fraction from going negative: 10.25 splits into 10 and 16/64, and -0.25 into
    // -1 and 48/64.
    const QPoint whole(int(std::floor(ref.x())), int(std::floor(ref.y())));
    const QColor color = ToQColor(dc.s.textColor);
    const bool rtl = rtlReading || rtlLayout;
    auto blendRun = [&](const QString& run, double runX0, double runWidth) {
        MaskKey key;
        key.font = font.serial;
        key.text = run;
        key.rtl = rtl;
        key.angle = angle;
        key.x0 = runX0;
        key.baseline = baseline;
        key.fx = int(std::lround((ref.x() - whole.x()) * 64));
        key.fy = int(std::lround((ref.y() - whole.y()) * 64));
        const GlyphMask& g = RenderMask(font, key, runWidth);
        BlendMask(*bitmap, g, whole + g.origin, color, clipRegion);
    };
    if (dx) {
        // With explicit spacing each code point is a run of its own, placed at its offset. Its
        // natural advance only sizes the mask and does not move its neighbours.
        for (qsizetype i = 0; i < cps.size(); ++i) {
            const char32_t c = cps[i];
            const QString one = QString::fromUcs4(&c, 1);
            blendRun(one, x0 + offsets[size_t(i)], Advance(font, one));
        }
    } else {
        blendRun(text, x0, width);
    }
    return width;
}

// Common end of TextOut and ExtTextOut. With TA_UPDATECP the given x and y are ignored, text
// starts at the DC's current position, and only x is moved on by the rounded advance.
BOOL TextAt(HDC hdc, int x, int y, UINT options, const RECT* rc, const QString& text, const INT* dx)
{
    Dc* dc = AsDc(hdc);
    if (!dc)
        return FALSE;
    const UINT align = dc->s.textAlign;
    if (align & TA_UPDATECP) {
        x = dc->s.current.x;
        y = dc->s.current.y;
    }
    QRectF rect;
    if (rc)
        rect = QRectF(rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top).normalized();
    // Both flags need a rectangle; without one they have no effect.
    const bool opaque = rc && (options & ETO_OPAQUE);
    const bool clipped = rc && (options & ETO_CLIPPED);
    const double advance = DrawRun(*dc, x, y, text, align, (options & ETO_RTLREADING) || (align & TA_RTLREADING), dx,
                                   opaque ? &rect : nullptr, clipped ? &rect : nullptr);
    if (align & TA_UPDATECP)
        dc->s.current.x = x + LONG(std::lround(advance));
    return TRUE;
}

// ---- DrawText

struct PreparedText {
    QString text;
    int underline = -1; // index of the mnemonic character
};

// Strips the & marks: "E&xit" becomes "Exit" with underline 1, and "A&&B" becomes "A&B" with none.
// If several characters are marked the last one wins, and a lone & at the end is dropped.
// DT_HIDEPREFIX removes the marks without recording a position.
PreparedText ProcessPrefixes(const QString& s, UINT format)
{
    PreparedText out;
    if (format & DT_NOPREFIX) {
        out.text = s;
        return out;
    }
    out.text.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('&')) {
            if (i + 1 < s.size() && s[i + 1] == QLatin1Char('&')) {
                out.text += QLatin1Char('&');
                ++i;
            } else if (i + 1 < s.size()) {
                if (!(format & DT_HIDEPREFIX))
                    out.underline = int(out.text.size());
            }
            continue;
        }
        out.text += s[i];
    }
    return out;
}

struct Line {
    QString text;
    int start = 0; // index in the prepared text
};

// Tabs go to the next stop strictly to the right: with stops 56 apart, x 60 moves to 112, and so
// does x 56. DrawText repeats this arithmetic when drawing, and the two must agree or the
// alignment would be off.
double SegmentWidth(const Font& f, const QString& s, double tabWidth, bool tabs)
{
    if (!tabs || !s.contains(QLatin1Char('\t')))
        return Advance(f, s);
    double x = 0;
    const QStringList parts = s.split(QLatin1Char('\t'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        x += Advance(f, parts[i]);
        if (i + 1 < parts.size() && tabWidth > 0)
            x = (std::floor(x / tabWidth) + 1) * tabWidth;
    }
    return x;
}

// Always returns at least one line, empty for empty text. A carriage return followed by a line
// feed is one break: "a\r\nb" gives "a" at 0 and "b" at 3. A break at the very end adds an empty
// line.
std::vector<Line> SplitLines(const QString& s, UINT format)
{
    std::vector<Line> lines;
    if (format & DT_SINGLELINE) {
        QString one = s;
        one.remove(QLatin1Char('\r'));
        one.remove(QLatin1Char('\n'));
        lines.push_back({one, 0});
        return lines;
    }
    int start = 0;
    QString cur;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.push_back({cur, start});
            cur.clear();
            if (c == QLatin1Char('\r') && i + 1 < s.size() && s[i + 1] == QLatin1Char('\n'))
                ++i;
            start = int(i + 1);
            continue;
        }
        cur += c;
    }
    lines.push_back({cur, start});
    return lines;
}

// Each output line keeps its start in the prepared text, which the mnemonic underline depends on.
// Empty input still yields one line, so blank lines keep their height.
std::vector<Line> WrapLine(const Font& f, const Line& line, double maxWidth, double tabWidth, bool tabs)
{
    std::vector<Line> out;
    const QString& s = line.text;
    int begin = 0;
    while (begin < s.size()) {
        if (SegmentWidth(f, s.mid(begin), tabWidth, tabs) <= maxWidth) {
            out.push_back({s.mid(begin), line.start + begin});
            return out;
        }
        // The longest run of whole words that fits; a lone long word stays whole.
        int lastBreak = -1;
        for (int i = begin; i < s.size(); ++i) {
            if (s[i] == QLatin1Char(' ') || s[i] == QLatin1Char('\t')) {
                if (SegmentWidth(f, s.mid(begin, i - begin), tabWidth, tabs) > maxWidth)
                    break;
                lastBreak = i;
            }
        }
        int end;
        // A break at begin itself would make an empty line and no progress. The other branch
        // searches from begin + 1, so end is always past begin and the loop ends.
        if (lastBreak > begin) {
            end = lastBreak;
        } else {
            end = int(s.indexOf(QLatin1Char(' '), begin + 1));
            if (end < 0)
                end = int(s.size());
        }
        out.push_back({s.mid(begin, end - begin), line.start + begin});
        begin = end;
        // The spaces at the break belong to neither line, so a continued line does not start with
        // them.
        while (begin < s.size() && s[begin] == QLatin1Char(' '))
            ++begin;
    }
    if (out.empty())
        out.push_back({QString(), line.start});
    return out;
}

} // namespace

} // namespace kobu::gdi

using namespace kobu::gdi;

HFONT CreateFontIndirect(const LOGFONT* lf)
{
    if (!lf)
        return nullptr;
    auto* f = new Font;
    f->lf = *lf;
    // Ends the stored name even if the caller filled the whole field, because later code reads it
    // as a string.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    // Escapement is in tenths of a degree, so 900 is a quarter turn.
    f->angle = lf->lfEscapement / 10.0;
    f->qfont = MakeQFont(f->lf, &f->metrics);
    return Register(f);
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, LPCSTR faceName)
{
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = BYTE(italic != 0);
    lf.lfUnderline = BYTE(underline != 0);
    lf.lfStrikeOut = BYTE(strikeOut != 0);
    lf.lfCharSet = BYTE(charSet);
    lf.lfOutPrecision = BYTE(outPrecision);
    lf.lfClipPrecision = BYTE(clipPrecision);
    lf.lfQuality = BYTE(quality);
    lf.lfPitchAndFamily = BYTE(pitchAndFamily);
    if (faceName) {
        // Cut at a character boundary so the stored name stays valid UTF-8.
        size_t n = std::strlen(faceName);
        if (n > LF_FACESIZE - 1) {
            // At most 31 bytes fit before the terminator, given the 32-byte field. If a three-byte
            // character starts at byte 30, byte 31 is a continuation byte, so n steps back to 30
            // and the character is dropped whole. The zero-filled LOGFONT supplies the terminator.
            n = LF_FACESIZE - 1;
            while (n > 0 && (static_cast<unsigned char>(faceName[n]) & 0xC0) == 0x80)
                --n;
        }
        std::memcpy(lf.lfFaceName, faceName, n);
    }
    return CreateFontIndirect(&lf);
}

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count)
{
    if (!text && count != 0)
        return FALSE;
    // A negative count draws nothing here, although FromUtf8 alone would take it as text up to the
    // zero byte.
    return TextAt(hdc, x, y, 0, nullptr, FromUtf8(text, count < 0 ? 0 : count), nullptr);
}

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCSTR text, UINT count, const INT* dx)
{
    if (options & ETO_GLYPH_INDEX)
        return FALSE;
    // Null text becomes an empty run and still goes through, so a call can fill just the
    // ETO_OPAQUE rectangle.
    return TextAt(hdc, x, y, options, rc, FromUtf8(text ? text : "", text ? int(count) : 0), dx);
}

// The height is the font's line height whatever the text is, so an empty string has width 0 but
// full height.
BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int count, LPSIZE size)
{
    Dc* dc = AsDc(hdc);
    if (!dc || !size || (!text && count > 0) || count < 0)
        return FALSE;
    Font& f = *DcFont(*dc);
    size->cx = LONG(std::lround(Advance(f, FromUtf8(text, count))));
    size->cy = f.metrics.height;
    return TRUE;
}

BOOL GetTextMetrics(HDC hdc, LPTEXTMETRIC tm)
{
    Dc* dc = AsDc(hdc);
    if (!dc || !tm)
        return FALSE;
    const Font& f = *DcFont(*dc);
    const FontMetrics& m = f.metrics;
    *tm = TEXTMETRIC{};
    tm->tmHeight = m.height;
    tm->tmAscent = m.ascent;
    tm->tmDescent = m.descent;
    tm->tmInternalLeading = m.internalLeading;
    tm->tmExternalLeading = m.externalLeading;
    tm->tmAveCharWidth = m.aveCharWidth;
    tm->tmMaxCharWidth = m.maxCharWidth;
    tm->tmWeight = f.lf.lfWeight == 0 ? FW_NORMAL : f.lf.lfWeight;
    tm->tmDigitizedAspectX = 96;
    tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmItalic = f.lf.lfItalic;
    tm->tmUnderlined = f.lf.lfUnderline;
    tm->tmStruckOut = f.lf.lfStrikeOut;
    // TMPF_FIXED_PITCH is set for fonts of variable pitch; the Windows flag has the opposite sense
    // of its name.
    tm->tmPitchAndFamily = BYTE((m.fixedPitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE |
                                (f.lf.lfPitchAndFamily & 0xF0));
    tm->tmCharSet = f.lf.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : f.lf.lfCharSet;
    return TRUE;
}

int GetTextFace(HDC hdc, int count, LPSTR name)
{
    Dc* dc = AsDc(hdc);
    if (!dc)
        return 0;
    const Font& f = *DcFont(*dc);
    const size_t len = strnlen(f.lf.lfFaceName, LF_FACESIZE);
    // A null buffer asks for the size needed, with the terminator counted. The copying path below
    // returns the characters copied without it.
    if (!name)
        return int(len + 1);
    if (count <= 0)
        return 0;
    const size_t n = std::min(len, size_t(count - 1));
    std::memcpy(name, f.lf.lfFaceName, n);
    name[n] = 0;
    return int(n);
}

// Layout runs in a fixed order: prefixes are removed, lines split, wrapped and shortened, and then
// measured. DT_CALCRECT stops there and only changes the rectangle. Drawing uses top left
// alignment for each line and ignores the DC's text alignment and current position.
int DrawText(HDC hdc, LPCSTR text, int count, LPRECT rc, UINT format)
{
    Dc* dc = AsDc(hdc);
    if (!dc || !rc || (!text && count != 0))
        return 0;
    Font& f = *DcFont(*dc);
    const FontMetrics& m = f.metrics;
    const int lineHeight = m.height + ((format & DT_EXTERNALLEADING) ? m.externalLeading : 0);
    const bool tabs = (format & DT_EXPANDTABS) != 0;
    // Tab stops are eight average character widths apart.
    const double tabWidth = 8.0 * m.aveCharWidth;
    const PreparedText prepared = ProcessPrefixes(FromUtf8(text, count), format);
    const int rectWidth = rc->right - rc->left;

    std::vector<Line> lines;
    for (const Line& l : SplitLines(prepared.text, format)) {
        if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
            for (Line& w : WrapLine(f, l, std::max(rectWidth, 0), tabWidth, tabs))
                lines.push_back(std::move(w));
        } else {
            lines.push_back(l);
        }
    }
    // Runs after wrapping, so each line that is still too wide gets its own ellipsis, in the
    // middle for DT_PATH_ELLIPSIS. The widths are taken afterwards because the text may have
    // changed.
    if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) {
        const QFontMetricsF fm(f.qfont);
        const Qt::TextElideMode mode = (format & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight;
        for (Line& l : lines)
            if (SegmentWidth(f, l.text, tabWidth, tabs) > rectWidth)
                l.text = fm.elidedText(l.text, mode, std::max(rectWidth, 0));
    }

    std::vector<double> widths;
    double maxWidth = 0;
    for (const Line& l : lines) {
        widths.push_back(SegmentWidth(f, l.text, tabWidth, tabs));
        maxWidth = std::max(maxWidth, widths.back());
    }
    const int textHeight = int(lines.size()) * lineHeight;

    if (format & DT_CALCRECT) {
        // Wrapped text rounds its width up, so a second call with the resulting rectangle does not
        // find it a fraction too narrow and break the lines elsewhere.
        if (lines.size() > 1 && (format & DT_WORDBREAK))
            rc->right = rc->left + LONG(std::ceil(maxWidth));
        else
            rc->right = rc->left + LONG(std::lround(maxWidth));
        rc->bottom = rc->top + textHeight;
        return textHeight;
    }

    int top = rc->top;
    if (format & DT_SINGLELINE) {
        // Vertical placement applies to single lines only. For a rectangle 40 high and a line of
        // 16, centring starts 12 down and bottom alignment 24 down.
        if (format & DT_VCENTER)
            top = rc->top + (rc->bottom - rc->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            top = rc->bottom - lineHeight;
    }
    const QRectF clip(rc->left, rc->top, rectWidth, rc->bottom - rc->top);
    const bool rtlReading = (format & DT_RTLREADING) != 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const double w = widths[i];
        double x = rc->left;
        if (format & DT_CENTER)
            x = rc->left + (rectWidth - w) / 2.0;
        else if (format & DT_RIGHT)
            x = rc->right - w;
        // Lines start on whole units: a width of 50 in a rectangle 101 wide is offset by 25, not
        // 25.5.
        x = std::floor(x);
        const int y = top + int(i) * lineHeight;
        const QString& s = lines[i].text;
        const QRectF* lineClip = (format & DT_NOCLIP) ? nullptr : &clip;
        if (tabs && s.contains(QLatin1Char('\t'))) {
            double cx = 0;
            const QStringList parts = s.split(QLatin1Char('\t'));
            for (qsizetype k = 0; k < parts.size(); ++k) {
                cx += DrawRun(*dc, x + cx, y, parts[k], TA_LEFT | TA_TOP, rtlReading, nullptr, nullptr, lineClip);
                if (k + 1 < parts.size() && tabWidth > 0)
                    cx = (std::floor(cx / tabWidth) + 1) * tabWidth;
            }
        } else {
            DrawRun(*dc, x, y, s, TA_LEFT | TA_TOP, rtlReading, nullptr, nullptr, lineClip);
        }
        // Turns the mnemonic's index in the whole text into one within this line. It is out of
        // range for the other lines, or where an ellipsis has shortened the text before it, and
        // then nothing is underlined.
        const int u = prepared.underline - lines[i].start;
        if (!dc->inPath && prepared.underline >= 0 && u >= 0 && u < s.size()) {
            const double ux = Advance(f, s.left(u));
            const double uw = Advance(f, s.mid(u, 1));
            PaintTarget t(*dc);
            if (t.Ok()) {
                t.UseLogicalSpace();
                t.P().fillRect(QRectF(x + ux, y + m.ascent + 1, uw, 1), ToQColor(dc->s.textColor));
            }
        }
    }
    // The result is the distance from the top of the rectangle to the bottom of the text: in the
    // example of 40 and 16, 28 for centred and 40 for bottom text.
    if (format & (DT_VCENTER | DT_BOTTOM))
        return top - rc->top + textHeight;
    return textHeight;
}

namespace {

std::vector<QString> FontFaces()
{
    std::vector<QString> faces;
    for (const QString& fam : QFontDatabase::families())
        if (!QFontDatabase::isPrivateFamily(fam))
            faces.push_back(fam);
    for (const FaceAlias& a : kFaceAliases)
        if (HasFamily(QString::fromLatin1(a.family)))
            faces.push_back(QString::fromLatin1(a.face));
    std::sort(faces.begin(), faces.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    faces.erase(std::unique(faces.begin(), faces.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }), faces.end());
    return faces;
}

// Calls proc for each matching face until it returns 0, and returns its last result, or 1 if no
// face matched. The structures passed live only for that call, so the callback has to copy what it
// keeps.
int Enumerate(const QString& only, FONTENUMPROC proc, LPARAM lParam)
{
    if (!proc)
        return 0;
    int result = 1;
    for (const QString& face : FontFaces()) {
        if (!only.isEmpty() && face.compare(only, Qt::CaseInsensitive) != 0)
            continue;
        LOGFONT lf{};
        lf.lfHeight = -16;
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = ANSI_CHARSET;
        lf.lfOutPrecision = OUT_TT_PRECIS;
        lf.lfQuality = DEFAULT_QUALITY;
        const QByteArray utf8 = face.toUtf8();
        size_t n = std::min<size_t>(size_t(utf8.size()), LF_FACESIZE - 1);
        // Same cut at a character boundary as in CreateFont. The test of n against the size comes
        // first, so a name that fits is left whole.
        while (n > 0 && n < size_t(utf8.size()) && (static_cast<unsigned char>(utf8[qsizetype(n)]) & 0xC0) == 0x80)
            --n;
        std::memcpy(lf.lfFaceName, utf8.constData(), n);
        FontMetrics m;
        const QFont qf = MakeQFont(lf, &m);
        // Set only now, because the pitch is known once the font has been built.
        lf.lfPitchAndFamily = BYTE(m.fixedPitch ? FIXED_PITCH : VARIABLE_PITCH);
        TEXTMETRIC tm{};
        tm.tmHeight = m.height;
        tm.tmAscent = m.ascent;
        tm.tmDescent = m.descent;
        tm.tmInternalLeading = m.internalLeading;
        tm.tmAveCharWidth = m.aveCharWidth;
        tm.tmMaxCharWidth = m.maxCharWidth;
        tm.tmWeight = FW_NORMAL;
        tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
        tm.tmPitchAndFamily = BYTE((m.fixedPitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE);
        // For an alias this looks at the family the face was resolved to, not at the listed name.
        const DWORD type = QFontDatabase::isScalable(qf.family()) ? TRUETYPE_FONTTYPE : RASTER_FONTTYPE;
        result = proc(&lf, &tm, type, lParam);
        if (result == 0)
            break;
    }
    return result;
}

} // namespace

// The DC is only checked, not used: null is accepted, but a handle that is no DC gives 0. A null
// face lists all families.
int EnumFonts(HDC hdc, LPCSTR face, FONTENUMPROC proc, LPARAM lParam)
{
    if (hdc && !AsDc(hdc))
        return 0;
    return Enumerate(face ? QString::fromUtf8(face) : QString(), proc, lParam);
}

int EnumFontFamiliesEx(HDC hdc, LPLOGFONT lf, FONTENUMPROC proc, LPARAM lParam, DWORD)
{
    if (hdc && !AsDc(hdc))
        return 0;
    QString face;
    // strnlen keeps the read inside the field if the name has no terminator. An empty name lists
    // all faces, and the other LOGFONT fields do not filter.
    if (lf)
        face = QString::fromUtf8(lf->lfFaceName, int(strnlen(lf->lfFaceName, LF_FACESIZE)));
    return Enumerate(face, proc, lParam);
}

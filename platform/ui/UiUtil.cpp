// Small conversions between the platform's types and Qt's.

#include "ui/UiInternal.h"
#include "gdi/GdiQt.h"

#include <QFontMetrics>

#include <cstring>

namespace kobu::ui {

// Converts between the platform's types and Qt's: UTF-8 text, rectangles, colours, bitmaps and
// fonts. The functions keep no state and accept null text, bitmaps and fonts, which become an
// empty string, an empty image and the default GUI font. BaseUnits builds on FontOf to measure a
// font.
QString ToQt(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

std::string FromQt(const QString& text) { return text.toStdString(); }

// A single & marks the next letter and is dropped, while && stands for one real &: "&Save && Exit"
// becomes "Save & Exit". A lone & at the end is dropped too.
QString MnemonicText(const char* text, bool keepMnemonic)
{
    const QString s = ToQt(text);
    if (keepMnemonic)
        return s;
    QString out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) {
            ++i;
            out += s[i];
        } else if (s[i] != '&') {
            out += s[i];
        }
    }
    return out;
}

LRESULT CopyText(const std::string& text, WPARAM size, LPARAM buffer)
{
    auto* out = reinterpret_cast<char*>(buffer);
    if (!out || size == 0)
        return 0;
    // One byte is kept for the terminator, which the result does not count: "hello" into a size of
    // 4 copies "hel" and returns 3.
    const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return static_cast<LRESULT>(n);
}

QRect ToQRect(const RECT& rc) { return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top); }

// Adds the width because QRect::right() is one less than the RECT edge: left 10 with width 5 must
// give 15, not 14.
RECT ToRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

COLORREF ToColorRef(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

QImage BitmapImage(HBITMAP bitmap) { return bitmap ? kobu::gdi::BitmapToImage(bitmap) : QImage(); }

QFont FontOf(HFONT font)
{
    if (font)
        return kobu::gdi::QFontOf(font);
    return kobu::gdi::QFontOf(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
}

void BaseUnits(HFONT font, int& baseX, int& baseY)
{
    // The average width of the alphabet and the height of the font, as the platform measures.
    const QFontMetrics fm(FontOf(font));
    static const QString alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Averages the 52 letters with rounding: a total advance of 338 gives 338 / 26 = 13 and (13 +
    // 1) / 2 = 7. The lower limit of 1 keeps both units from being zero.
    baseX = std::max(1, (fm.horizontalAdvance(alphabet) / 26 + 1) / 2);
    baseY = std::max(1, fm.height());
}

} // namespace kobu::ui

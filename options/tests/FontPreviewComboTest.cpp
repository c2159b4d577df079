// The font preview combo box: the installed fonts with their TrueType mark and previews, the
// measured widths, the dropped list's width and the tip window that follows the highlighted font.

#include "options/FontPreviewCombo.h"
#include "ui/UiTest.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Asks GDI directly for the installed faces, as a yardstick that does not depend on the combo box.
// The callback captures nothing, so it reaches its results through lParam; the sets drop any face
// reported twice.
std::set<std::string> InstalledFaces(std::set<std::string>* trueType = nullptr)
{
    struct Found {
        std::set<std::string> all, trueType;
    } found;
    EnumFonts(nullptr, nullptr,
              [](const LOGFONT* lf, const TEXTMETRIC*, DWORD type, LPARAM lParam) -> int {
                  auto* f = reinterpret_cast<Found*>(lParam);
                  f->all.insert(lf->lfFaceName);
                  if (type & TRUETYPE_FONTTYPE)
                      f->trueType.insert(lf->lfFaceName);
                  // A nonzero result keeps the enumeration going; 0 would end it after the first
                  // font.
                  return 1;
              },
              reinterpret_cast<LPARAM>(&found));
    if (trueType)
        *trueType = found.trueType;
    return found.all;
}

// Gives each test a fresh host window and a combo box that has no window until Make is called.
// Destroying the host takes the child combo with it.
class FontPreviewComboUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0, nullptr, GetSysColorBrush(COLOR_3DFACE)), "Font", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  40, 40, 420, 90, nullptr, nullptr));
    }
    void TearDown() override { host.DestroyWindow(); }

    // The style goes in before the list is filled, because filling depends on it: with
    // NAME_GUI_FONT no preview fonts are built. The GUI font is also set first, so that measuring
    // works with a known font.
    void Make(int style)
    {
        combo.m_style = style;
        ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS |
                                     CBS_SORT,
                                 CRect(10, 10, 300, 300), &host, 1400));
        combo.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        combo.FillFontList();
        KobuUiPump();
    }
    QComboBox* Qt() { return qobject_cast<QComboBox*>(KobuWidgetOf(combo.m_hWnd)); }

    CWnd host;
    CFontPreviewCombo combo;
};

// Hands the image back, so a caller can store the screenshot and go on checking the same picture.
QImage Save(QImage image, const char* name)
{
    image.save(QString::fromStdString(KobuScreenshotPath(name)));
    return image;
}

} // namespace

TEST_F(FontPreviewComboUi, ListsTheInstalledFontsWithPreviews)
{
    Make(CFontPreviewCombo::NAME_THEN_SAMPLE);
    std::set<std::string> trueType;
    const std::set<std::string> faces = InstalledFaces(&trueType);
    ASSERT_FALSE(faces.empty());
    // Equal counts together with the membership check in the loop catch both missing and foreign
    // names.
    ASSERT_EQ(combo.GetCount(), static_cast<int>(faces.size()));
    EXPECT_EQ(combo.GetCurSel(), 0);
    for (int i = 0; i < combo.GetCount(); ++i) {
        CString name;
        combo.GetLBText(i, name);
        EXPECT_TRUE(faces.count(name.GetString())) << name.GetString();
        // The item data carries the font type bits from the enumeration; the TrueType bit must
        // agree with the independent list.
        EXPECT_EQ((combo.GetItemData(i) & TRUETYPE_FONTTYPE) != 0, trueType.count(name.GetString()) != 0);
    }
    EXPECT_EQ(combo.m_fonts.size(), faces.size());
    EXPECT_NE(combo.m_imgTrueType.m_hImageList, nullptr);
    EXPECT_EQ(combo.m_imgTrueType.GetImageCount(), 1);
    EXPECT_NE(combo.m_wndTip.m_hWnd, nullptr);
    // The tip window is created along with the list but stays hidden until an entry is highlighted
    // in the open list.
    EXPECT_FALSE(combo.m_wndTip.IsWindowVisible());

    // Measuring an entry: one pixel more than the font's height, and the widest name and sample.
    MEASUREITEMSTRUCT mis{ODT_COMBOBOX, 1400, 0, 0, 0, 0};
    combo.MeasureItem(&mis);
    EXPECT_EQ(mis.itemHeight, 17u);
    EXPECT_GT(combo.m_iMaxNameWidth, 0);
    EXPECT_GT(combo.m_iMaxSampleWidth, 0);

    // The dropped list is wide enough for the widest name and sample.
    combo.ShowDropDown(TRUE);
    KobuUiPump();
    ASSERT_TRUE(combo.GetDroppedState());
    // The timer that moves the tip runs while the list is open; after closing, its id must be 0
    // again.
    EXPECT_NE(combo.m_nTimer, 0u);
    EXPECT_EQ(combo.GetDroppedWidth(),
              GetSystemMetrics(SM_CXVSCROLL) + combo.m_iMaxSampleWidth + combo.m_iMaxNameWidth + 35);
    QWidget* popup = Qt()->view()->window();
    const QImage list = Save(popup->grab().toImage(), "font-preview-combo-list.png");
    EXPECT_GE(list.width(), combo.GetDroppedWidth());
    Save(KobuWidgetOf(host.m_hWnd)->window()->grab().toImage(), "font-preview-combo.png");
    combo.ShowDropDown(FALSE);
    KobuUiPump();
    EXPECT_EQ(combo.m_nTimer, 0u);
}

// Calls DrawItem directly on a bitmap, without opening the list, so that single pixels can be
// checked. The styles lie below one another, up to six rows each and 22 pixels per row: with six
// rows, row 1 of style 2 starts at (2 * 6 + 1) * 22 = 286.
TEST_F(FontPreviewComboUi, DrawsEachStyle)
{
    Make(CFontPreviewCombo::NAME_THEN_SAMPLE);
    const int rows = std::min(combo.GetCount(), 6);
    const int rowHeight = 22;
    const int styles = 5;
    QImage sheet(360, rows * rowHeight * styles, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = sheet.width();
    // A negative height makes the bitmap top-down, the row order QImage expects when it reads the
    // same memory.
    bi.bmiHeader.biHeight = -sheet.height();
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, dib);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    // Measuring all entries first settles the widest name and sample before anything is drawn.
    for (int i = 0; i < combo.GetCount(); ++i) {
        MEASUREITEMSTRUCT mis{ODT_COMBOBOX, 1400, static_cast<UINT>(i), 0, 0, 0};
        combo.MeasureItem(&mis);
    }
    for (int style = 0; style < styles; ++style) {
        combo.m_style = style;
        for (int i = 0; i < rows; ++i) {
            DRAWITEMSTRUCT dis{};
            dis.CtlType = ODT_COMBOBOX;
            dis.itemID = static_cast<UINT>(i);
            // Row 1 is drawn as selected in each style, and the checks below rely on that.
            dis.itemState = i == 1 ? ODS_SELECTED : 0;
            dis.hDC = dc;
            const int top = (style * rows + i) * rowHeight;
            dis.rcItem = RECT{0, top, sheet.width(), top + rowHeight};
            dis.itemData = combo.GetItemData(i);
            combo.DrawItem(&dis);
        }
    }
    QImage drawn(static_cast<const uchar*>(bits), sheet.width(), sheet.height(), QImage::Format_RGB32);
    // The QImage above only borrows the bitmap's memory. The copy owns its pixels and stays valid
    // after DeleteObject.
    const QImage saved = Save(drawn.copy(), "font-preview-combo-styles.png");
    // The bitmap has to leave the device context before it can be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(dib);

    // The selected row is highlighted; TrueType entries carry their mark at (5, 2).
    const QRgb highlight = saved.pixel(340, rowHeight + 3);
    // Pixel (340, 25) lies in row 1 of style 0, which covers y from 22 to 43, near the right edge
    // of the 360 pixel sheet.
    EXPECT_EQ(qRed(highlight), GetRValue(GetSysColor(COLOR_HIGHLIGHT)));
    if (combo.GetItemData(0) & TRUETYPE_FONTTYPE) {
        // Three pixels in from the mark's corner, at (8, 5), is inside the badge, while the corner
        // itself at (5, 2) is masked out.
        const QRgb mark = saved.pixel(5 + 3, 2 + 3);
        EXPECT_GT(qBlue(mark), qRed(mark) + 60) << "the blue badge";
        EXPECT_EQ(saved.pixel(5, 2), saved.pixel(340, 3)) << "the mask shows the row's background";
    }
    // Every style wrote something into each row.
    for (int style = 0; style < styles; ++style)
        for (int i = 0; i < rows; ++i) {
            // Counts dark pixels from x = 22 on, to the right of the mark, so the badge alone
            // cannot pass for text. Row 1 is left out because its highlight colours would spoil
            // the count.
            int ink = 0;
            const int top = (style * rows + i) * rowHeight;
            for (int y = top; y < top + rowHeight; ++y)
                for (int x = 22; x < sheet.width(); ++x)
                    ink += qGray(saved.pixel(x, y)) < 128 && i != 1;
            if (i != 1) {
                EXPECT_GT(ink, 10) << style << " " << i;
            }
        }
}

TEST_F(FontPreviewComboUi, TheTipFollowsTheHighlightedFont)
{
    Make(CFontPreviewCombo::NAME_GUI_FONT);
    // The option page's style builds no fonts, but the mark and the tip remain.
    EXPECT_TRUE(combo.m_fonts.empty());
    // Entries 1 and 2 are highlighted in turn below, so at least three are needed.
    ASSERT_GE(combo.GetCount(), 3);
    combo.ShowDropDown(TRUE);
    KobuUiPump();
    combo.SetCurSel(1);
    // The tick is sent by hand, so the test need not wait for the real timer.
    combo.SendMessage(WM_TIMER, combo.m_nTimer);
    KobuUiPump();
    // The tip never takes the activation, so the list stays open beside it.
    EXPECT_TRUE(combo.GetDroppedState());
    ASSERT_TRUE(combo.m_wndTip.IsWindowVisible());
    CString second;
    combo.GetLBText(1, second);
    EXPECT_EQ(combo.m_wndTip.m_strText, second);
    CRect tip, field;
    combo.m_wndTip.GetWindowRect(&tip);
    combo.GetWindowRect(&field);
    // The tip stands 5 pixels to the right of the list or the field, whichever is wider.
    EXPECT_EQ(tip.left, field.left + std::max(combo.GetDroppedWidth(), field.Width()) + 5);
    const int itemHeight = combo.GetItemHeight(0);
    // Rows count from the first one visible: with the list not scrolled, entry 1 sits one row
    // height below the field.
    EXPECT_EQ(tip.top, field.bottom + (1 - combo.GetTopIndex()) * itemHeight);
    EXPECT_GT(tip.Height(), 26);
    EXPECT_EQ(combo.m_wndTip.m_nQuality, CLEARTYPE_QUALITY);
    LOGFONT lf{};
    combo.m_wndTip.m_font.GetLogFont(&lf);
    // A negative height asks for a character height of 26 pixels rather than a cell height, so the
    // tip window must be taller than 26.
    EXPECT_EQ(lf.lfHeight, -26);
    EXPECT_EQ(CString(lf.lfFaceName), second);
    KobuSaveWindowScreenshot(combo.m_wndTip.m_hWnd, KobuScreenshotPath("font-tip.png"));

    // Moving down the list moves the tip along at the next tick.
    combo.SetCurSel(2);
    combo.SendMessage(WM_TIMER, combo.m_nTimer);
    CString third;
    combo.GetLBText(2, third);
    EXPECT_EQ(combo.m_wndTip.m_strText, third);
    CRect moved;
    combo.m_wndTip.GetWindowRect(&moved);
    // One entry further down is exactly one row height, as long as the list has not scrolled in
    // between.
    EXPECT_EQ(moved.top - tip.top, itemHeight);

    // Closing the list hides the tip at once.
    combo.ShowDropDown(FALSE);
    KobuUiPump();
    EXPECT_FALSE(combo.m_wndTip.IsWindowVisible());
    // A tick with the list closed shows nothing.
    combo.SendMessage(WM_TIMER, 1);
    EXPECT_FALSE(combo.m_wndTip.IsWindowVisible());
}

TEST_F(FontPreviewComboUi, DroppedWidthFollowsTheStyle)
{
    Make(CFontPreviewCombo::SAMPLE_ONLY);
    // Made-up widths, marked as measured, keep the expected numbers independent of the installed
    // fonts.
    combo.m_iMaxSampleWidth = 100;
    combo.m_iMaxNameWidth = 80;
    combo.m_bAllMeasured = true;
    const int scroll = GetSystemMetrics(SM_CXVSCROLL);
    // Styles 0 and 1 need room for the name (80 + 15 = 95), 2 and 3 for name and sample (215), 4
    // for the sample (115). 7 is no known style and leaves the bare margin of 15.
    const std::pair<int, int> cases[] = {{0, 80 + 15}, {1, 80 + 15}, {2, 100 + 80 + 35}, {3, 100 + 80 + 35}, {4, 100 + 15},
                                         {7, 15}};
    for (const auto& [style, width] : cases) {
        combo.m_style = style;
        combo.ShowDropDown(TRUE);
        KobuUiPump();
        EXPECT_GE(combo.GetDroppedWidth(), scroll + width) << style;
        // A dropped list is never reported narrower than its field, so the larger of the two
        // widths is expected.
        EXPECT_EQ(static_cast<int>(combo.SendMessage(CB_GETDROPPEDWIDTH)), std::max(scroll + width, [&] {
                      CRect rc;
                      combo.GetWindowRect(&rc);
                      return static_cast<int>(rc.Width());
                  }())) << style;
        // Closing the list between cases makes the next drop work out its width for the new style.
        combo.ShowDropDown(FALSE);
        KobuUiPump();
    }
}

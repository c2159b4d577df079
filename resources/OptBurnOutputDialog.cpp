// Dialog 188, the "Burn-in::Output" options page: the output type list, then one settings group per
// output type, stacked one below the other; the page moves them all into the place of the first.

#include "resources/OptBurnOutputIds.h"
#include "ui/CommCtrl.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

namespace {

// Builds the template of the output page and registers it. The page function puts the comment and
// the type list at the top, then creates a GroupBuilder for each output type; its methods append
// rows to the shared template and move its own y position down. Each builder starts 128 units
// below the last, so most groups lie beyond the 220-unit page until the page's code moves them.
// The order of calls on a builder is the order of the rows on screen and of the tab stops.
constexpr DWORD kPageStyle = DS_SETFONT | WS_CHILD | WS_CAPTION;
// UDS_NOTHOUSANDS keeps a width such as 1920 from being written as 1,920, which would put a
// separator into a field that otherwise takes digits.
constexpr DWORD kSpinStyle = UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS | WS_VISIBLE;
constexpr DWORD kEditStyle = ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kCheckStyle = BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kTextStyle = SS_LEFT | WS_VISIBLE;
constexpr DWORD kSliderStyle = TBS_HORZ | TBS_BOTH | TBS_NOTICKS | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kListStyle = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE;
// The type box above ends at 24 + 32 = 56, which leaves the same gap of 4 as between the groups.
constexpr short kGroupTop = 60;
// Every group has this height, whatever its rows need. The fullest, AVI, ends its last checkbox
// 110 units below its top, so it has room for one more checkbox row but not for a resize row.
constexpr short kGroupHeight = 124;

// Ids of a slider row: label, slider, value text, and an optional second line made of extraLabel
// and extra. An extra of 0 drops the second line altogether; an extraLabel of 0 drops just its
// caption.
struct Rate {
    UINT label, slider, text, extraLabel, extra;
    const char* caption;
};

// Ids of a resize row: the checkbox, then the width and height fields, each with its up-down
// control.
struct Resize {
    UINT box, width, widthSpin, height, heightSpin;
};

// Adds one settings group; y walks down the group as rows are added.
class GroupBuilder {
public:
    // Rows start 14 units below the top, to clear the caption of the group box.
    GroupBuilder(KobuDialogTemplate& t, short top) : m_t(t), m_top(top), m_y(short(top + 14)) {}

    // Draws the frame at the stored top and leaves the row position alone, so it takes no space
    // from the rows.
    void Box(UINT id, const char* caption)
    {
        m_t.items.push_back({id, "Button", caption, 7, m_top, 326, kGroupHeight, BS_GROUPBOX | WS_VISIBLE});
    }
    // Adds the slider with its label and value text, then the optional second line. The labels are
    // set 3 units lower to line up with the middle of the slider.
    void Slider(const Rate& r)
    {
        m_t.items.push_back({r.label, "Static", r.caption, 16, short(m_y + 3), 60, 8, kTextStyle});
        m_t.items.push_back({r.slider, TRACKBAR_CLASS, "", 78, m_y, 170, 15, kSliderStyle});
        m_t.items.push_back({r.text, "Static", "", 252, short(m_y + 3), 50, 8, kTextStyle});
        m_y += 18;
        // With H.264 the slider sits 14 below the group's top, the bitrate line at 32 and the next
        // row at 54. For DVD, which has extra but no extraLabel, the second line is also at 32 but
        // the next row comes at 44.
        if (r.extra) {
            if (r.extraLabel)
                m_t.items.push_back({r.extraLabel, "Static", "Approx bitrate:", 16, m_y, 60, 8, kTextStyle});
            // With a caption beside it the text gets 18 units, enough for two lines; without one
            // it gets a single line of 8.
            m_t.items.push_back({r.extra, "Static", "", 78, m_y, 240, static_cast<short>(r.extraLabel ? 18 : 8), kTextStyle});
            m_y += r.extraLabel ? 22 : 12;
        }
    }
    // A drop-down list in place of a slider, used by the two Cineform groups. The height of 80
    // covers the opened list; the row itself advances by 18.
    void Quality(UINT label, UINT list)
    {
        m_t.items.push_back({label, "Static", "Quality", 16, short(m_y + 2), 60, 8, kTextStyle});
        m_t.items.push_back({list, "ComboBox", "", 78, m_y, 120, 80, kListStyle});
        m_y += 18;
    }
    // The ids are fixed here and not passed in, so a second call on this page would create
    // duplicates. The path field is read-only: a user cannot type in it, and its text changes
    // through code. The two rows take 10 + 19 = 29 units.
    void Compressor()
    {
        m_t.items.push_back({IDC_BOUT_AVI_COMPRESSOR_LABEL, "Static", "AVI Video Compressor", 16, m_y, 200, 8, kTextStyle});
        m_y += 10;
        m_t.items.push_back({IDC_BOUT_AVI_COMPRESSOR, "Edit", "", 16, m_y, 250, 13,
                             ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP | WS_VISIBLE});
        m_t.items.push_back({IDC_BOUT_AVI_SELECT, "Button", "Select", 272, m_y, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE});
        m_y += 19;
    }
    // Each up-down has to come straight after its own edit field, because UDS_AUTOBUDDY picks the
    // control before it. The "x" label therefore goes after the width arrows, and not between the
    // field and them.
    void Sizes(const Resize& r)
    {
        m_t.items.push_back({r.box, "Button", "Resize video to", 16, short(m_y + 2), 70, 10, kCheckStyle});
        m_t.items.push_back({r.width, "Edit", "", 90, m_y, 34, 13, kEditStyle});
        m_t.items.push_back({r.widthSpin, UPDOWN_CLASS, "", 124, m_y, 10, 13, kSpinStyle});
        // This label and "pixels" use 0xFFFF in every resize row, so their id does not tell them
        // apart.
        m_t.items.push_back({0xFFFF, "Static", "x", 138, short(m_y + 3), 8, 8, kTextStyle});
        m_t.items.push_back({r.height, "Edit", "", 148, m_y, 34, 13, kEditStyle});
        m_t.items.push_back({r.heightSpin, UPDOWN_CLASS, "", 182, m_y, 10, 13, kSpinStyle});
        m_t.items.push_back({0xFFFF, "Static", "pixels", 196, short(m_y + 3), 30, 8, kTextStyle});
        m_y += 18;
    }
    // An indented box starts at 28 instead of 16 to show that it belongs to the option above. That
    // is layout alone: nothing here links the two states.
    void Check(UINT id, const char* text, bool indented = false)
    {
        m_t.items.push_back({id, "Button", text, short(indented ? 28 : 16), m_y, 296, 10, kCheckStyle});
        m_y += 13;
    }

private:
    // Held by reference, so the template must outlive the builder, and copies of a builder add to
    // the same list.
    KobuDialogTemplate& m_t;
    short m_top;
    // Top of the next row. Each row method uses it first and then adds its own height.
    short m_y;
};

// The doubled ampersand shows as a single one; a lone one would be taken as the mark for an access
// key.
constexpr const char* kPcm = "Store audio in PCM format (uses AAC && AC-3 decoders)";
constexpr const char* kAac = "Store audio in AAC format (recommended)";
constexpr const char* kMpgAudio = "Include audio in the output mpg file (uses AAC && AC-3 decoders)";

KobuDialogTemplate BurnOutputPage()
{
    KobuDialogTemplate t{IDD_OPT_BURN_OUTPUT, "Burn-in::Output", 0, 0, 340, 220, kPageStyle, 0, "MS Shell Dlg", 8, {}};
    // Has to come before the first group, since the assignment replaces the list to which the
    // builders append.
    t.items = {
        {IDC_BOUT_COMMENT, "Static", "Comment", 7, 4, 326, 18, kTextStyle},
        {IDC_BOUT_TYPE_GROUP, "Button", "Output file type", 7, 24, 326, 32, BS_GROUPBOX | WS_VISIBLE},
        {IDC_BOUT_TYPE, "ComboBox", "", 16, 37, 250, 120, kListStyle},
    };
    short top = kGroupTop;
    // Returns a builder for the next free place and moves top on by 124 + 4 = 128, so the groups
    // start at 60, 188, 316 and so on, up to 956 for the eighth. Blocks can be reordered without
    // touching coordinates, but the first one defines the visible place.
    auto next = [&] {
        GroupBuilder g(t, top);
        top = short(top + kGroupHeight + 4);
        return g;
    };
    {
        GroupBuilder g = next();
        g.Box(IDC_BOUT_WMV_GROUP, "Output settings: WMV file with Windows Media Video 8");
        // The two zeros leave out the second line. The label has the shared id 0xFFFF, unlike the
        // other sliders, whose labels have ids of their own.
        g.Slider({0xFFFF, IDC_BOUT_WMV_QUALITY, IDC_BOUT_WMV_QUALITY_TEXT, 0, 0, "Quality"});
        g.Check(IDC_BOUT_WMV_DEINTERLACE, "Deinterlace while encoding (interlaced input only)");
        g.Sizes({IDC_BOUT_WMV_RESIZE, IDC_BOUT_WMV_WIDTH, IDC_BOUT_WMV_WIDTH_SPIN, IDC_BOUT_WMV_HEIGHT, IDC_BOUT_WMV_HEIGHT_SPIN});
        g.Check(IDC_BOUT_WMV_AUDIO, "Include audio in the output WMV file");
        g.Check(IDC_BOUT_WMV_PCM, kPcm, true);
    }
    {
        GroupBuilder g = next();
        g.Box(IDC_BOUT_AVI_GROUP, "Output settings: AVI file");
        g.Compressor();
        g.Sizes({IDC_BOUT_AVI_RESIZE, IDC_BOUT_AVI_WIDTH, IDC_BOUT_AVI_WIDTH_SPIN, IDC_BOUT_AVI_HEIGHT, IDC_BOUT_AVI_HEIGHT_SPIN});
        g.Check(IDC_BOUT_AVI_AUDIO, "Include audio in the output AVI file");
        g.Check(IDC_BOUT_AVI_PCM, kPcm, true);
        g.Check(IDC_BOUT_AVI_TRANSPARENT, "Transparent background (alpha channel)");
        // Indented below the transparency option, not below the audio option as the PCM box is.
        g.Check(IDC_BOUT_AVI_CROP, "Crop to selected metadata", true);
    }
    {
        GroupBuilder g = next();
        g.Box(IDC_BOUT_MPG_GROUP, "Output settings: MPG file with MPEG-2 video");
        g.Slider({IDC_BOUT_MPG_RATE_LABEL, IDC_BOUT_MPG_RATE, IDC_BOUT_MPG_RATE_TEXT, 0, 0, "Video Bitrate"});
        g.Sizes({IDC_BOUT_MPG_RESIZE, IDC_BOUT_MPG_WIDTH, IDC_BOUT_MPG_WIDTH_SPIN, IDC_BOUT_MPG_HEIGHT, IDC_BOUT_MPG_HEIGHT_SPIN});
        g.Check(IDC_BOUT_MPG_AUDIO, kMpgAudio);
    }
    {
        GroupBuilder g = next();
        g.Box(IDC_BOUT_DVD_GROUP, "Output settings: MPG file with MPEG-2 video (DVD specs)");
        // Passes no extraLabel but an extra, so the time text appears on its own under the slider.
        // This is the one group without a resize row.
        g.Slider({IDC_BOUT_DVD_RATE_LABEL, IDC_BOUT_DVD_RATE, IDC_BOUT_DVD_RATE_TEXT, 0, IDC_BOUT_DVD_TIME_TEXT, "Video Bitrate"});
        g.Check(IDC_BOUT_DVD_AUDIO, kMpgAudio);
    }
    {
        GroupBuilder g = next();
        g.Box(IDC_BOUT_MP4M2_GROUP, "Output settings: MP4 file with MPEG-2 video");
        g.Slider({IDC_BOUT_MP4M2_RATE_LABEL, IDC_BOUT_MP4M2_RATE, IDC_BOUT_MP4M2_RATE_TEXT, IDC_BOUT_MP4M2_BITRATE_LABEL,
                  IDC_BOUT_MP4M2_BITRATE_TEXT, "Quality"});
        g.Sizes({IDC_BOUT_MP4M2_RESIZE, IDC_BOUT_MP4M2_WIDTH, IDC_BOUT_MP4M2_WIDTH_SPIN, IDC_BOUT_MP4M2_HEIGHT,
                 IDC_BOUT_MP4M2_HEIGHT_SPIN});
        g.Check(IDC_BOUT_MP4M2_AUDIO, "Include audio in the output MP4 file");
        g.Check(IDC_BOUT_MP4M2_AAC, kAac, true);
    }
    {
        GroupBuilder g = next();
        g.Box(IDC_BOUT_H264_GROUP, "Output settings: MP4 file with AVC/H.264 video");
        g.Slider({IDC_BOUT_H264_RATE_LABEL, IDC_BOUT_H264_RATE, IDC_BOUT_H264_RATE_TEXT, IDC_BOUT_H264_BITRATE_LABEL,
                  IDC_BOUT_H264_BITRATE_TEXT, "Quality"});
        g.Sizes({IDC_BOUT_H264_RESIZE, IDC_BOUT_H264_WIDTH, IDC_BOUT_H264_WIDTH_SPIN, IDC_BOUT_H264_HEIGHT,
                 IDC_BOUT_H264_HEIGHT_SPIN});
        g.Check(IDC_BOUT_H264_AUDIO, "Include audio in the output MP4 file");
        g.Check(IDC_BOUT_H264_AAC, kAac, true);
    }
    {
        GroupBuilder g = next();
        g.Box(IDC_BOUT_MP4CF_GROUP, "Output settings: MP4 file with Cineform video");
        g.Quality(IDC_BOUT_MP4CF_QUALITY_LABEL, IDC_BOUT_MP4CF_QUALITY);
        g.Sizes({IDC_BOUT_MP4CF_RESIZE, IDC_BOUT_MP4CF_WIDTH, IDC_BOUT_MP4CF_WIDTH_SPIN, IDC_BOUT_MP4CF_HEIGHT,
                 IDC_BOUT_MP4CF_HEIGHT_SPIN});
        g.Check(IDC_BOUT_MP4CF_AUDIO, "Include audio in the output MP4 file");
        g.Check(IDC_BOUT_MP4CF_AAC, kAac, true);
    }
    {
        GroupBuilder g = next();
        g.Box(IDC_BOUT_AVICF_GROUP, "Output settings: AVI file with Cineform video");
        g.Quality(IDC_BOUT_AVICF_QUALITY_LABEL, IDC_BOUT_AVICF_QUALITY);
        g.Sizes({IDC_BOUT_AVICF_RESIZE, IDC_BOUT_AVICF_WIDTH, IDC_BOUT_AVICF_WIDTH_SPIN, IDC_BOUT_AVICF_HEIGHT,
                 IDC_BOUT_AVICF_HEIGHT_SPIN});
        g.Check(IDC_BOUT_AVICF_AUDIO, "Include audio in the output AVI file");
        g.Check(IDC_BOUT_AVICF_PCM, kPcm, true);
    }
    return t;
}

} // namespace

KOBU_RESOURCE(KobuRegisterDialog, BurnOutputPage());

// The main window shows each recording at the display aspect ffprobe reports for it, whatever
// the renderer kind and, for DV, at full and half decoding size: 4:3 and 16:9 DV by the frames'
// flag, MPEG-2 with its sequence aspect, H.264 with a sample aspect. Measured on the window: the
// picture is white, the bars around it black. Grabbed pictures keep the stored size.

#include "PlayerSupport.h"

#include "core/graph/PlayGraph.h"
#include "fixtures/Tools.h"

#include <QImage>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;
using namespace playertest;

namespace {

struct AspectCase {
    const char* name;
    const char* ffmpegVideo;   // the white picture's encoding
    const char* extension;
    int storedWidth;           // as the decoder delivers it at full size
    int storedHeight;
    double aspect;             // display width / height
};

const AspectCase kAspectCases[] = {
    {"Dv43", "-aspect 4:3 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ar 48000 -ac 2", "avi", 720, 576, 4.0 / 3},
    {"Dv169", "-aspect 16:9 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ar 48000 -ac 2", "avi", 720, 576, 16.0 / 9},
    {"Ntsc169", "-aspect 16:9 -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ar 48000 -ac 2 -r 30000/1001", "avi", 720,
     480, 16.0 / 9},
    {"MpegPs169", "-aspect 16:9 -c:v mpeg2video -b:v 4M -c:a mp2 -ar 48000 -f vob", "mpg", 720, 576, 16.0 / 9},
    {"H264Sar", "-vf setsar=64/45 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac", "mp4", 720, 576,
     16.0 / 9},
};

void PrintTo(const AspectCase& c, std::ostream* os) { *os << c.name; }

std::optional<fs::path> MakeWhite(const AspectCase& c)
{
    const bool ntsc = std::string(c.name).find("Ntsc") == 0;
    std::vector<std::string> args = {"-f",  "lavfi",
                                     "-i",  std::string("color=white:size=") + std::to_string(c.storedWidth) + "x" +
                                               std::to_string(c.storedHeight) + ":rate=" + (ntsc ? "30000/1001" : "25"),
                                     "-f",  "lavfi",
                                     "-i",  "sine=frequency=440:sample_rate=48000",
                                     "-t",  "2"};
    // The encoding's words, one argument each.
    std::string word;
    for (const char* p = c.ffmpegVideo;; ++p) {
        if (*p == ' ' || *p == '\0') {
            if (!word.empty())
                args.push_back(word);
            word.clear();
            if (!*p)
                break;
        } else {
            word += *p;
        }
    }
    std::string error;
    auto clip = fixtures::FfmpegClip(args, c.extension, &error);
    EXPECT_TRUE(clip) << error;
    return clip;
}

// What ffprobe takes the display aspect to be.
double ProbedAspect(const fs::path& path)
{
    const std::string command = "ffprobe -v error -select_streams v:0 -show_entries stream=display_aspect_ratio "
                                "-of default=noprint_wrappers=1:nokey=1 '" +
                                path.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return 0;
    char text[64] = {};
    const bool read = std::fgets(text, sizeof text, pipe) != nullptr;
    pclose(pipe);
    int x = 0, y = 0;
    return read && std::sscanf(text, "%d:%d", &x, &y) == 2 && y > 0 ? double(x) / y : 0;
}

// The white picture's rectangle within the video area of the window, as drawn.
QRect ShownPicture(TestMainDlg& dlg)
{
    QWidget* client = KobuWidgetOf(dlg.m_hWnd);
    if (!client)
        return {};
    const QImage shot = client->grab().toImage();
    CRect area;
    dlg.m_wndVideo.GetWindowRect(&area);
    dlg.ScreenToClient(&area);
    const qreal scale = shot.devicePixelRatio();
    QRect box;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (qGray(shot.pixel(int(x * scale), int(y * scale))) > 160)
                box |= QRect(x, y, 1, 1);
    return box;
}

struct RendererCase {
    int kind;        // the option "Renderer"
    bool halfSize;   // the option "DvDecoderRes" 1
};

class PictureAspectUi : public PlayerWindowUi,
                        public testing::WithParamInterface<std::tuple<AspectCase, RendererCase>> {};

} // namespace

TEST_P(PictureAspectUi, ShowsThePictureAtItsAspect)
{
    const AspectCase& c = std::get<0>(GetParam());
    const RendererCase& r = std::get<1>(GetParam());
    const bool dv = std::string(c.name).find("Dv") != std::string::npos ||
                    std::string(c.name).find("Ntsc") != std::string::npos;
    if (r.halfSize && !dv)
        GTEST_SKIP() << "the half size is the DV decoder's";
    const auto path = MakeWhite(c);
    ASSERT_TRUE(path);
    const double probed = ProbedAspect(*path);
    // ffmpeg's DV decoder gives its sample aspect by the line standard, a little off 4:3 or 16:9.
    EXPECT_NEAR(probed, c.aspect, c.aspect * (dv ? 0.03 : 0.01)) << "ffprobe says " << probed;
    SetOption("Renderer", DWORD(r.kind));
    SetOption("DvDecoderRes", r.halfSize ? 1 : 0);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, *path);
        CPlayGraph* player = dlg.Player();
        ASSERT_NE(player, nullptr) << "not opened";
        QRect shown, before;
        // Drawn, and no longer changing.
        ASSERT_TRUE(WaitFor(
            [&] {
                before = shown;
                shown = ShownPicture(dlg);
                return !shown.isEmpty() && shown == before;
            },
            kSettle))
            << "no picture";
        const double measured = double(shown.width()) / shown.height();
        EXPECT_NEAR(measured, c.aspect, c.aspect * 0.01)
            << shown.width() << "x" << shown.height() << " on screen for " << c.aspect;
        EXPECT_TRUE(KobuSaveWindowScreenshot(dlg.m_hWnd, KobuScreenshotPath(std::string("aspect-") + c.name + "-r" +
                                                                             std::to_string(r.kind) +
                                                                             (r.halfSize ? "-half" : "") + ".png")));
        // A grab keeps the stored size.
        if (dv && r.kind != 3 && r.kind != 4) {
            BITMAPINFOHEADER header{};
            BYTE* image = nullptr;
            ASSERT_EQ(player->GetCurrentImage(&header, &image), S_OK);
            const BITMAPINFOHEADER* bih = header.biSize ? &header : reinterpret_cast<BITMAPINFOHEADER*>(image);
            EXPECT_EQ(bih->biWidth, r.halfSize ? c.storedWidth / 2 : c.storedWidth);
            EXPECT_EQ(std::labs(bih->biHeight), r.halfSize ? c.storedHeight / 2 : c.storedHeight);
            CoTaskMemFree(image);
        }
    }));
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, PictureAspectUi,
    testing::Combine(testing::ValuesIn(kAspectCases),
                     testing::Values(RendererCase{1, false}, RendererCase{2, false}, RendererCase{3, false},
                                     RendererCase{4, false}, RendererCase{5, false}, RendererCase{5, true},
                                     RendererCase{4, true})),
    [](const auto& info) {
        const RendererCase& r = std::get<1>(info.param);
        return std::string(std::get<0>(info.param).name) + "Renderer" + std::to_string(r.kind) +
               (r.halfSize ? "Half" : "");
    });

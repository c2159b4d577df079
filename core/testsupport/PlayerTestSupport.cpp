/*
 * Turns what players and panel filters produce into pictures and compares them with ffmpeg's
 * decode of the same file. Renderer grabs and ffmpeg's raw output both become top-down RGB32
 * images, which Psnr needs to compare them pixel by pixel. Panel filters are driven without a
 * graph: PanelOutputType describes the output, TransformPanelSample pushes one sample through, and
 * the resulting bottom-up bytes are counted or saved.
 */
#include "core/testsupport/PlayerTestSupport.h"

#include "com/ObjBase.h"
#include "dshow/base/Allocator.h"
#include "dshow/base/Guids.h"
#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"
#include "gdi/WinGdi.h"
#include "ui/UiTest.h"
#include "ui/WinUser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace testsupport {

HWND HiddenPlayerWindow(int width, int height)
{
    static const bool registered = [] {
        WNDCLASSEX wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "KobuPlayerTestArea";
        return RegisterClassEx(&wc) != 0;
    }();
    (void)registered;
    // A child of HWND_MESSAGE without WS_VISIBLE never appears on screen. The caller has to
    // destroy it.
    return CreateWindowEx(0, "KobuPlayerTestArea", "", WS_CHILD, 0, 0, width, height, HWND_MESSAGE, nullptr, nullptr,
                          nullptr);
}

QImage GrabbedImage(const BITMAPINFOHEADER& header, BYTE* dib)
{
    if (!dib)
        return {};
    // The EVR describes the bits in the header; the mixers put a header in front of them.
    const BITMAPINFOHEADER* bih = header.biSize ? &header : reinterpret_cast<const BITMAPINFOHEADER*>(dib);
    // In a packed DIB the bits are taken to follow the header directly, with no colour table or
    // masks between; a 40-byte header puts them at offset 40.
    const BYTE* bits = header.biSize ? dib : dib + bih->biSize;
    const int w = bih->biWidth, h = std::abs(bih->biHeight);
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        // A positive biHeight means the bottom row comes first: with 480 rows, image row 0 is read
        // from stored row 479. A negative height is already top-down.
        const int row = bih->biHeight > 0 ? h - 1 - y : y;
        // Assumes 32 bits a pixel without row padding; biBitCount is not checked.
        std::memcpy(image.scanLine(y), bits + size_t(row) * size_t(w) * 4, size_t(w) * 4);
    }
    // Freed only now, because bih may point into this block.
    CoTaskMemFree(dib);
    return image;
}

int CountPanelColour(const BYTE* bottomUp, int width, int height, RECT r, COLORREF colour, int tolerance)
{
    int n = 0;
    // The RECT's bottom and right are exclusive, unlike QRect's. Rectangle and picture are not
    // compared, so the caller must keep r inside it.
    for (int y = r.top; y < r.bottom; ++y) {
        const BYTE* row = bottomUp + size_t(height - 1 - y) * size_t(width) * 4;
        for (int x = r.left; x < r.right; ++x) {
            // The bytes of a pixel lie in the order blue, green, red, unused.
            const BYTE* p = row + size_t(x) * 4;
            if (std::abs(p[2] - GetRValue(colour)) <= tolerance && std::abs(p[1] - GetGValue(colour)) <= tolerance &&
                std::abs(p[0] - GetBValue(colour)) <= tolerance)
                ++n;
        }
    }
    return n;
}

bool SavePanelPicture(const BYTE* bottomUp, int width, int height, const std::string& name)
{
    // This image only wraps the caller's bytes; mirrored() makes the flipped copy that is saved,
    // so the panel's buffer stays unchanged.
    const QImage image(bottomUp, width, height, width * 4, QImage::Format_RGB32);
    return image.mirrored().save(QString::fromStdString(KobuScreenshotPath(name)));
}

CMediaType PanelOutputType(int width, int height)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_RGB32);
    mt.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    // Zeroing also sets biCompression to 0, which is BI_RGB, and leaves the rectangles and the
    // frame time empty. The positive height below makes the picture bottom-up.
    std::memset(vih, 0, sizeof *vih);
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 32;
    return mt;
}

HRESULT TransformPanelSample(CTransformFilter* filter, std::vector<BYTE>& bytes, REFERENCE_TIME start,
                             REFERENCE_TIME stop, bool preroll, std::vector<BYTE>& out, const CMediaType* announce,
                             REFERENCE_TIME* outStop)
{
    HRESULT hr = S_OK;
    // Both samples live on the stack and wrap the caller's vectors without an allocator, so the
    // filter must not hold on to them after Transform returns. The caller sizes out beforehand; it
    // is not grown here.
    CMediaSample in("in", nullptr, &hr, bytes.data(), LONG(bytes.size()));
    in.SetActualDataLength(LONG(bytes.size()));
    in.SetTime(&start, &stop);
    in.SetPreroll(preroll);
    std::fill(out.begin(), out.end(), 0xAB);
    CMediaSample o("out", nullptr, &hr, out.data(), LONG(out.size()));
    if (announce)
        o.SetMediaType(const_cast<CMediaType*>(announce));
    hr = filter->Transform(&in, &o);
    if (outStop) {
        REFERENCE_TIME a = 0;
        o.GetTime(&a, outStop);
    }
    return hr;
}

namespace {

// Copies one picture that starts at byte offset at; the caller must have checked that width *
// height * 4 bytes follow it.
QImage FrameImage(const std::string& bytes, size_t at, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), bytes.data() + at + size_t(y) * size_t(width) * 4, size_t(width) * 4);
    return image;
}

} // namespace

QImage FfmpegFrame(const std::filesystem::path& path, size_t n, int width, int height, bool autorotate)
{
    const auto out = fixtures::ScratchDir("ffmpeg-frame") / ("frame" + std::to_string(n) + ".bgra");
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y"};
    // An option of the input, so it has to come before -i.
    if (!autorotate)
        argv.insert(argv.end(), {"-noautorotate"});
    // n counts from 0. The backslash keeps the comma inside eq() from ending the select filter.
    // Going through nv12 before the scaling fixes the pixel format that the conversion to bgra
    // starts from.
    argv.insert(argv.end(), {"-i", path.string(), "-map", "0:v", "-vf",
                             "select=eq(n\\," + std::to_string(n) + "),format=nv12,scale=" + std::to_string(width) +
                                 ":" + std::to_string(height),
                             "-sws_flags", "bicubic", "-frames:v", "1", "-pix_fmt", "bgra", "-f", "rawvideo",
                             out.string()});
    const fixtures::ProgramResult r = fixtures::RunProgram(argv);
    const std::string bytes = fixtures::FileContents(out);
    // A frame number past the end can leave the output empty without an error code, so the size is
    // checked too: 320 x 240 needs exactly 307200 bytes.
    if (r.exitCode != 0 || bytes.size() != size_t(width) * size_t(height) * 4)
        return {};
    return FrameImage(bytes, 0, width, height);
}

std::vector<QImage> FfmpegFrames(const std::filesystem::path& path, int width, int height)
{
    const auto out = fixtures::ScratchDir("ffmpeg-frames") / (path.filename().string() + ".bgra");
    // Passthrough keeps ffmpeg from repeating or dropping pictures to even out the frame rate, so
    // the list has one entry for each decoded picture.
    const fixtures::ProgramResult r = fixtures::RunProgram(
        {"ffmpeg", "-v", "error", "-y", "-noautorotate", "-i", path.string(), "-map", "0:v", "-fps_mode", "passthrough",
         "-vf", "format=nv12,scale=" + std::to_string(width) + ":" + std::to_string(height), "-sws_flags", "bicubic",
         "-pix_fmt", "bgra", "-f", "rawvideo", out.string()});
    const std::string bytes = fixtures::FileContents(out);
    const size_t frame = size_t(width) * size_t(height) * 4;
    std::vector<QImage> frames;
    // A failed run gives an empty list, and an incomplete last picture is dropped: 700000 bytes at
    // 307200 each give two. Width and height must be above 0, or the offset would never advance.
    for (size_t at = 0; r.exitCode == 0 && at + frame <= bytes.size(); at += frame)
        frames.push_back(FrameImage(bytes, at, width, height));
    return frames;
}

double Psnr(const QImage& a, const QImage& b)
{
    // Null pictures or different sizes score 0, the worst value, so a wait for a good match simply
    // goes on.
    if (a.size() != b.size() || a.isNull())
        return 0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Rows are read as QRgb, so both images need a 32-bit format; alpha plays no part.
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d[3] = {qRed(pa[x]) - qRed(pb[x]), qGreen(pa[x]) - qGreen(pb[x]), qBlue(pa[x]) - qBlue(pb[x])};
            sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        }
    }
    const double mse = sum / (3.0 * a.width() * a.height());
    // Equal pictures would divide by zero and get 99 instead. When every channel is off by 1, mse
    // is 1 and the result about 48.1 dB; the 40 dB WaitForPicture asks for means an mse of about
    // 6.5.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace testsupport

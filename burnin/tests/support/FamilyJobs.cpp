/*
 * Runs burn-in jobs for the tests and checks what they produce. RunJob prepares a JobParent, lets
 * the caller adjust it, runs it to its end and returns the outcome; ExpectEveryOutputType does
 * this for each row of a table such as the one from EveryOutputTypeOf and examines the files with
 * ffprobe and mediainfo. The remaining helpers set up drawing, compare pictures, follow a running
 * job's progress and feed in damaged sources.
 */
#include "FamilyJobs.h"

#include "burnin/Burner.h"
#include "burnin/BurnInProgram.h"

#include "codecs/CodecIds.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/videofile/BurnInAviPlaceholder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numeric>

#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"

namespace fs = std::filesystem;

namespace burnintest {

std::string ReadAll(const fs::path& path)
{
    return fixtures::FileContents(path);
}

// Each test gets a directory under its own name, and USERPROFILE points there, so whatever is
// looked up through that variable stays within the test. Clearing the library variable keeps a
// value from the caller's environment out of the run.
void RealBurnerJobs::SetUp()
{
    unsetenv(kBurnerLibraryVariable);
    m_dir = fixtures::ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("USERPROFILE", m_dir.c_str(), 1);
}

void UseOurDecoders(JobParent& p)
{
    const struct {
        BurnInDecoder slot;
        const GUID* clsid;
        const char* name;
    } decoders[] = {
        {kDecoderMpeg2Video, &CLSID_KobuMpeg2VideoDecoder, "KOBU MPEG-2 Video Decoder"},
        {kDecoderAvcVideo, &CLSID_KobuH264VideoDecoder, "KOBU H.264 Video Decoder"},
        {kDecoderHevcVideo, &CLSID_KobuHevcVideoDecoder, "KOBU HEVC Video Decoder"},
        {kDecoderMpeg4Video, &CLSID_KobuMpeg4VideoDecoder, "KOBU MPEG-4 Video Decoder"},
        {kDecoderAc3Audio, &CLSID_MFTAudioDecoderFilter, "Microsoft AC-3 Decoder"},
        {kDecoderAacAudio, &CLSID_KobuAacAudioDecoder, "KOBU AAC Audio Decoder"},
    };
    for (const auto& d : decoders) {
        p.Job().decoderClsid[d.slot] = *d.clsid;
        // The name's string id is found by adding the slot number, so the decoder name ids must
        // stay in the same order as the BurnInDecoder slots.
        p.SetString(kJobStringMpeg2Name + int(d.slot), d.name);
    }
}

// Sets the audio switches of all the output types at once, so a job can take any type without
// further setup. The mask 0x7 turns on item bits 0, 1 and 2.
void WithAudio(JobParent& p)
{
    BurnInJobBlock& j = p.Job();
    j.BurnIA = j.BurnUAD = 1;
    j.BurnWmvIA = j.BurnWmvUAD = 1;
    j.BurnMpgIA = j.BurnMpgDvdIA = 1;
    j.BurnMp4H264IA = j.BurnMp4H264UAA = 1;
    j.BurnMp4Mpeg2IA = j.BurnMp4Mpeg2UAA = 1;
    j.BurnMp4CfhdIA = j.BurnMp4CfhdUAA = 1;
    j.BurnAviCfhdIA = j.BurnAviCfhdUAD = 1;
    j.itemMask = 0x7;
}

const char* Extension(int32_t type) { return BurnInOutputTypeOf(type).extension; }

// Reads ffprobe's flat output, where a line such as streams_stream_0_codec_name="h264" becomes
// field codec_name of stream 0 with the quotes removed. Only the first video and the first audio
// stream are kept; if ffprobe reports nothing, both maps stay empty.
Probe ProbeFile(const fs::path& path)
{
    const auto result = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of",
                                              "flat=s=_", path.string()});
    std::map<int, std::map<std::string, std::string>> streams;
    const std::string prefix = "streams_stream_";
    for (const std::string& line : fixtures::OutputLines(result.out)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos || line.rfind(prefix, 0) != 0)
            continue;
        // The first underscore after the prefix ends the stream number. One that only comes after
        // the equals sign belongs to the value, so that line is skipped.
        const size_t field = line.find('_', prefix.size());
        if (field == std::string::npos || field > eq)
            continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        streams[std::atoi(line.c_str() + prefix.size())][line.substr(field + 1, eq - field - 1)] = value;
    }
    Probe p;
    for (auto& [index, fields] : streams) {
        if (fields["codec_type"] == "video" && p.video.empty())
            p.video = fields;
        else if (fields["codec_type"] == "audio" && p.audio.empty())
            p.audio = fields;
    }
    // -count_frames makes ffprobe decode the stream and count, so this is the number of frames
    // read and not one taken from a header.
    if (p.video.count("nb_read_frames"))
        p.frames = std::atoi(p.video["nb_read_frames"].c_str());
    return p;
}

// -s3 prints the bare value and -n leaves it unconverted, so only the line end has to be stripped.
std::string Exif(const fs::path& path, const std::string& tag)
{
    const auto r = fixtures::RunProgram({"exiftool", "-s3", "-n", "-" + tag, path.string()});
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

JobOutcome RunJob(int32_t kind, const fs::path& input, const fs::path& output, int32_t type,
                  const std::function<void(JobParent&)>& setUp)
{
    JobParent parent(kind, input.string(), output.string());
    UseOurDecoders(parent);
    WithAudio(parent);
    parent.Job().BurnFType = type;
    // The AVI compressor setting as it comes by default: type 8 encodes Cineform whatever it names.
    parent.SetString(kJobStringCompressor, "Uncompressed");
    // Runs after all the defaults, so a test can override any of them, the output type included.
    if (setUp)
        setUp(parent);
    JobOutcome o;
    o.exit = parent.RunToEnd(120000);
    o.status = parent.Status();
    o.text = parent.ErrorText();
    o.output = output;
    return o;
}

std::vector<TypeExpectation> EveryOutputTypeOf(int width, int height, int dvdHeight, const char* aspect)
{
    // A WMV of square pixels is written with no aspect at all, which players take as square.
    const int divisor = std::gcd(width, height);
    // 1920x1080 reduces to 16:9, so with an aspect of 16:9 its pixels are square and the WMV row
    // expects N/A. 720x576 reduces to 5:4, so with 16:9 the row expects 16:9.
    const bool square = std::to_string(width / divisor) + ":" + std::to_string(height / divisor) == aspect;
    return {{BurnOutAvi, "rawvideo", width, height, "pcm_s16le", aspect},
            {BurnOutWmv, "wmv2", width, height, "pcm_s16le", square ? "N/A" : aspect},
            {BurnOutMpg, "mpeg2video", width, height, "mp2", aspect},
            {BurnOutMpgDvd, "mpeg2video", 720, dvdHeight, "ac3", aspect},
            {BurnOutMp4Mpeg2, "mpeg2video", width, height, "aac", aspect},
            {BurnOutMp4H264, "h264", width, height, "aac", aspect},
            {BurnOutMp4Cineform, "cfhd", width, height, "aac", aspect},
            {BurnOutAviCineform, "cfhd", width, height, "pcm_s16le", aspect}};
}

// Runs one job per table row. The status and the file are checked first and the caller's
// readBack.check comes last, when the output is complete. The source is read before the first job
// and compared after the last.
void ExpectEveryOutputType(int32_t kind, const fs::path& source, int frames, const std::vector<TypeExpectation>& table,
                           const fs::path& dir, const OutputReadBack& readBack)
{
    const std::string before = ReadAll(source);
    for (const TypeExpectation& e : table) {
        const fs::path output = dir / ("type" + std::to_string(e.type) + Extension(e.type));
        const JobOutcome o = RunJob(kind, source, output, e.type, readBack.setUp);
        // A job that doesn't complete ends the whole function, since the checks below need its
        // output; the later rows are then not run.
        ASSERT_EQ(o.exit, DWORD{kBurnInStateComplete}) << "type " << e.type << ": " << o.text;
        EXPECT_EQ(o.status.completionEvent, kBurnInCompleted) << e.type;
        EXPECT_EQ(o.status.position, o.status.totalLength) << e.type;
        // Has to come before the probes, so that they read the file as this step leaves it.
        EXPECT_TRUE(FillBurnInAviPlaceholder(output.c_str(), e.type, o.status.aspectX, o.status.aspectY,
                                             o.status.interlacedSource != 0))
            << e.type;
        Probe p = ProbeFile(output);
        EXPECT_EQ(p.video["display_aspect_ratio"], e.aspect) << "type " << e.type << ", pixels "
                                                             << p.video["sample_aspect_ratio"];
        EXPECT_EQ(p.video["codec_name"], e.videoCodec) << e.type;
        EXPECT_EQ(std::atoi(p.video["width"].c_str()), e.width) << e.type;
        EXPECT_EQ(std::atoi(p.video["height"].c_str()), e.height) << e.type;
        EXPECT_EQ(p.frames, frames) << e.type;
        EXPECT_EQ(p.audio["codec_name"], e.audioCodec) << e.type;
        if (e.type != BurnOutWmv) {
            // The frames stored (an MP4 may start its video later than its sound, which mediainfo
            // counts as frames too).
            const auto info = fixtures::RunProgram(
                {"mediainfo", "--Inform=Video;%FrameCount%|%Source_FrameCount%", output.string()});
            const std::string counts = info.out.substr(0, info.out.find_first_of("\r\n"));
            // Prefers the second number: 26|25 gives 25. With 25| the second is empty and the
            // first is used, and without a bar find returns npos, so adding 1 starts at 0 and
            // keeps the whole text.
            const std::string stored = counts.substr(counts.find('|') + 1);
            const int counted = std::atoi((stored.empty() ? counts : stored).c_str());
            if (e.type == BurnOutMpg || e.type == BurnOutMpgDvd) {
                // mediainfo counts a program stream's frames from its time stamps' span; the muxer
                // stamps a packet only for a picture that starts in it, so the last picture may
                // carry none and the span come one frame short (ffprobe above counts each one).
                EXPECT_NEAR(counted, frames, 1) << "mediainfo, type " << e.type;
            } else {
                EXPECT_EQ(counted, frames) << "mediainfo, type " << e.type;
            }
        }
        if (readBack.check)
            readBack.check(e, output);
    }
    EXPECT_EQ(ReadAll(source), before) << "the source is never changed";
}

// Splits the picture into what was drawn and what wasn't, and measures the noise of the rest.
// Large differences count as drawing and never lower the psnr, so drawnShare has to be looked at
// too: damage all over the picture would show there. Only the area common to both pictures is
// compared.
DrawnComparison CompareOutsideDrawing(const QImage& burned, const QImage& source)
{
    DrawnComparison c;
    const int w = std::min(burned.width(), source.width()), h = std::min(burned.height(), source.height());
    std::vector<uint8_t> drawn(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb a = burned.pixel(x, y), b = source.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            if (d <= 48)
                continue;
            // Marks 4 pixels to every side, 81 for a single hit, so that faint edges and
            // compression ripples next to the drawing don't count as noise.
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx)
                    if (x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h)
                        drawn[size_t(y + dy) * size_t(w) + size_t(x + dx)] = 1;
        }
    double error = 0;
    size_t samples = 0, marked = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (drawn[size_t(y) * size_t(w) + size_t(x)]) {
                ++marked;
                continue;
            }
            const QRgb a = burned.pixel(x, y), b = source.pixel(x, y);
            for (int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
                error += double(d) * d;
                ++samples;
            }
        }
    c.drawnShare = double(marked) / double(size_t(w) * size_t(h));
    // A constant difference of 5 in every channel has a mean square of 25 and gives about 34.2 dB.
    // Identical pixels, or none left to compare, would divide by zero and get 99 instead.
    c.psnr = samples && error > 0 ? 10 * std::log10(255.0 * 255.0 * double(samples) / error) : 99;
    return c;
}

// Polls until three positions have been noted or the job ends, so the result may be shorter and
// the job may still be running on return. A position is noted when it differs from the last one,
// so a step backwards is kept too, for ExpectRisingPositions to catch.
std::vector<int64_t> PositionsWhileRunning(JobParent& parent)
{
    std::vector<int64_t> seen;
    while (seen.size() < 3 && parent.WaitExit(20) == STILL_ACTIVE) {
        const int64_t now = LoadShared(parent.Status().position);
        if (now > 0 && (seen.empty() || now != seen.back()))
            seen.push_back(now);
    }
    return seen;
}

void ExpectRisingPositions(const std::vector<int64_t>& seen, int64_t total, const std::string& label)
{
    // Must be an ASSERT: the lines below index three entries.
    ASSERT_EQ(seen.size(), 3u) << label << ": the job ended before its progress was seen three times, "
                               << (seen.empty() ? 0 : seen.back()) << " of " << total;
    EXPECT_LT(seen[0], seen[1]) << label;
    EXPECT_LT(seen[1], seen[2]) << label;
    EXPECT_LE(seen[2], total) << label;
}

// Damages a good file in four repeatable ways and runs each as a job. The job may fail or
// complete, but must not be marked as crashed or alter its input. The contents passed in must not
// be empty, as the size is used as a divisor.
void ExpectFlippedBytesNeverCrash(int32_t kind, const std::string& whole, const fs::path& dir, const std::string& name,
                                  const std::string& extension)
{
    for (int seed = 1; seed <= 4; ++seed) {
        std::string flipped = whole;
        uint32_t r = 0x9E3779B9u * uint32_t(seed);
        for (int i = 0; i < 24; ++i) {
            r = r * 1664525u + 1013904223u;
            // The low three bits pick the bit and the higher ones the byte, so both come from one
            // random number.
            flipped[(r >> 8) % flipped.size()] ^= char(1 << (r & 7));
        }
        const fs::path path = dir / (name + "-flip" + std::to_string(seed) + extension);
        std::ofstream(path, std::ios::binary) << flipped;
        const JobOutcome f = RunJob(kind, path, dir / (name + "-flip.mp4"), BurnOutMp4H264);
        // Any exit state up to complete is accepted; larger codes are not.
        EXPECT_LE(f.exit, DWORD{kBurnInStateComplete}) << name << " seed " << seed << ": " << f.text;
        EXPECT_EQ(f.status.crashed, 0) << name << " seed " << seed;
        EXPECT_EQ(ReadAll(path), flipped);
    }
}

void DrawItemsTextAndLogo(JobParent& p, const fs::path& logo, bool gpsItems)
{
    BurnInJobBlock& j = p.Job();
    // X and Y percent of each item's bit; heights count from the bottom.
    const struct {
        int bit, x, y;
    } places[] = {{0, 4, 6}, {4, 4, 16}, {5, 4, 26}, {6, 62, 6}, {19, 40, 92}, {20, 40, 84}};
    // Clears the bits WithAudio set, so only the items placed here are drawn: 0x71 without the GPS
    // items, 0x180071 with them.
    j.itemMask = 0;
    for (const auto& place : places) {
        if (place.bit >= 19 && !gpsItems)
            continue;
        j.itemMask |= 1 << place.bit;
        // Each item owns two neighbouring bytes, X then Y: bit 19 uses 38 and 39.
        j.BurnUPV[2 * place.bit] = uint8_t(place.x);
        j.BurnUPV[2 * place.bit + 1] = uint8_t(place.y);
    }
    j.BurnPT = 0;
    j.BurnUFH = 50;
    j.customTextOn = 1;
    // Both percentages share one number, the first in the high byte: 30 << 8 | 55 is 7735. The
    // logo's is packed alike.
    j.customTextPosition = 30 << 8 | 55;
    p.SetString(kJobStringCustomText, "KOBU burn-in");
    j.logoOn = 1;
    j.logoPosition = 80 << 8 | 12;
    j.BurnLogoH = 200;
    p.SetString(kJobStringLogoPath, logo.string());
}

// Draws a hard-edged red disc, each pixel either fully red or fully transparent. A size of 48
// gives a radius of 22 around 24, so a clear margin remains. The path's extension decides the
// format and has to name one that keeps transparency.
bool WriteRoundLogo(const fs::path& path, int size)
{
    QImage mark(size, size, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    const int c = size / 2, radius = size * 11 / 24;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if ((x - c) * (x - c) + (y - c) * (y - c) < radius * radius)
                mark.setPixel(x, y, qRgb(220, 30, 30));
    return mark.save(QString::fromStdString(path.string()));
}

// Counts red pixels in the bottom right ninth of the picture, from x 480 and y 384 at 720x576. The
// limits leave room around WriteRoundLogo's 220, 30, 30 for scaling and compression to shift the
// colour.
int LogoRedPixels(const QImage& picture)
{
    int red = 0;
    for (int y = picture.height() * 2 / 3; y < picture.height(); ++y)
        for (int x = picture.width() * 2 / 3; x < picture.width(); ++x)
            red += qRed(picture.pixel(x, y)) > 180 && qGreen(picture.pixel(x, y)) < 90;
    return red;
}

} // namespace burnintest

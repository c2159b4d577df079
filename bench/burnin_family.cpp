// A family burner of kobubi-32 as a command, whole process: an AVCHD clip, an MP4 recording or an
// HDV tape of 1080 lines decoded, its date, time and a custom text drawn into every frame, encoded
// again as MP4 with AVC by the maker encoder (libx264 here) and AAC.
//
//   bench_burnin_family avchd|mp4|hdv [FILE] [--out=OUT] [--folder=DIR] [--seconds=N]
//       burns FILE into OUT (default: FILE.burned.mp4); prints frames per second
//   bench_burnin_family avchd|mp4|hdv --peer [FILE]
//       prints, for the same work, the filter that draws the same texts in the same font, size and
//       places (first line, a filter script) and ffmpeg's arguments for the maker encoder's x264
//       settings (second line)
//
// Without FILE a 1080-line source of N seconds (60) is made. Peer (bench/run pairs them):
//   ffmpeg -i FILE -filter_script:v <first line> <second line> OUT.mp4

#include "AvchdBenchClip.h"
#include "BenchFonts.h"
#include "BenchInput.h"

#include "burnin/AVCBurner.h"
#include "burnin/M2TBurner.h"
#include "burnin/MP4Burner.h"

#include "codecs/CodecIds.h"
#include "com/ObjBase.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "fixtures/HdvClipWriter.h"
#include "fixtures/Tools.h"
#include "win32/BatchScheduling.h"
#include "win32/Kernel.h"

#include <QGuiApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kFontPermille = 40;         // of the frame height
constexpr uint32_t kRate = 120;           // 12 Mbit/s, in the job's 100 kbit/s
const char kCustomText[] = "KOBU burn-in benchmark";
// X and Y percent of the date, the time and the custom text (Y from the bottom).
constexpr int kDate[2] = {4, 14}, kTime[2] = {4, 8}, kCustom[2] = {50, 90};

enum class Family { Avchd, Mp4, Hdv };

// The date and time of the source's first frame, seconds since 1970, as its camera wrote it.
int64_t SourceDate(Family f) { return f == Family::Hdv ? 1187086830 : 1622901787; }

CBurner* NewBurner(Family f)
{
    switch (f) {
    case Family::Avchd: return new CAVCBurner();
    case Family::Hdv: return new CM2TBurner();
    default: return new CMP4Burner();
    }
}

void SetUp(CBurner& b, Family f)
{
    static BYTE table[64] = {};
    table[2 * 5] = kDate[0];
    table[2 * 5 + 1] = kDate[1];
    table[2 * 4] = kTime[0];
    table[2 * 4 + 1] = kTime[1];
    b.m_pPositionTable = table;
    b.m_nTextMode = 0;
    b.m_nItemMask = 1 << 4 | 1 << 5;
    b.SetFont("Arial", kFontPermille, 0);
    b.SetCustomText(true, kCustom[0] << 8 | kCustom[1], kCustomText);
    b.SetMp4AvcBitrate(kRate);
    b.m_nDateSourceMode = f == Family::Mp4 ? 3 : 2;
    b.m_nCenturyThreshold = 90;  // as the main program sends it: two-digit years below 90 are this century's
    b.m_lcid = 0x0809;
    b.m_bLcidSet = true;
}

BurnInBuildRequest Request(Family f, const fs::path& in, const fs::path& out)
{
    BurnInBuildRequest r;
    r.inputPath = in.string();
    r.outputPath = out.string();
    r.decoders = {{CLSID_KobuMpeg2VideoDecoder, "KOBU MPEG-2 Video Decoder"},
                  {CLSID_KobuH264VideoDecoder, "KOBU H.264 Video Decoder"},
                  {CLSID_KobuHevcVideoDecoder, "KOBU HEVC Video Decoder"},
                  {CLSID_KobuMpeg4VideoDecoder, "KOBU MPEG-4 Video Decoder"},
                  {CLSID_KobuAacAudioDecoder, "KOBU AAC Audio Decoder"},
                  {CLSID_MFTAudioDecoderFilter, "Microsoft AC-3 Decoder"}};
    r.outputType = BurnOutMp4H264;
    r.includeAudio = true;
    r.encodeAac = true;
    if (f == Family::Avchd)
        r.decoders = {r.decoders[1], r.decoders[5]};
    else if (f == Family::Hdv)
        r.decoders = {r.decoders[0]};
    return r;
}

int Burn(Family f, const fs::path& file, const fs::path& out)
{
    std::unique_ptr<CBurner> burner(NewBurner(f));
    SetUp(*burner, f);
    if (FAILED(burner->BuildGraph(Request(f, file, out)))) {
        std::fprintf(stderr, "%s\n", burner->GetErrorText().c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    if (FAILED(burner->Run()))
        return 1;
    long code = 0;
    LONG_PTR param = 0;
    if (FAILED(burner->WaitForCompletion(nullptr, &code, &param)) || code != EC_COMPLETE || FAILED(burner->Stop())) {
        std::fprintf(stderr, "%s\n", burner->GetErrorText().c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int64_t frames = 0;
    burner->GetUnitsProcessed(&frames);
    std::printf("%lld frames in %.3f s: %.0f frames/s\n", static_cast<long long>(frames), seconds,
                double(frames) / seconds);
    return 0;
}

// What ffmpeg needs to do the same: the texts in the same font, size and places, and the encoder
// settings of the maker encoder's software AVC (veryfast, no B pictures, a GOP of 25, the rate held
// with a buffer of half a second), sound as AAC.
int Peer(Family f, const fs::path& file)
{
    std::unique_ptr<CBurner> burner(NewBurner(f));
    SetUp(*burner, f);
    const fs::path probe = fs::temp_directory_path() / "bench_burnin_family_probe.mp4";
    if (FAILED(burner->BuildGraph(Request(f, file, probe)))) {
        std::fprintf(stderr, "%s\n", burner->GetErrorText().c_str());
        return 1;
    }
    const int width = burner->m_nSourceWidth, height = burner->m_nSourceHeight;
    const uint32_t kbps = burner->MakerEncoderKbps(width, height);
    const int size = (height * kFontPermille + 500) / 1000;
    const std::string font = "fontfile='" + benchfonts::FontFile("Arial") + "':fontsize=" + std::to_string(size) +
                             ":fontcolor=0xBCBCBC:borderw=2:bordercolor=black";
    auto at = [&](const int p[2]) {
        return ":x=" + std::to_string(width * p[0] / 100) + ":y=" + std::to_string(height - height * p[1] / 100 - size);
    };
    // The filter on the first line, for -filter_script:v (its quotes would not survive a shell), the
    // encoder's arguments on the second.
    const std::string date = std::to_string(SourceDate(f));
    std::printf("drawtext=%s%s:text='%%{pts\\:gmtime\\:%s\\:%%d/%%m/%%Y}',"
                "drawtext=%s%s:text='%%{pts\\:gmtime\\:%s\\:%%H\\\\\\:%%M\\\\\\:%%S}',"
                "drawtext=%s%s:text='%s'\n"
                "-c:v libx264 -preset veryfast -bf 0 -g 25 -b:v %uk -maxrate %uk -bufsize %uk -c:a aac\n",
                font.c_str(), at(kDate).c_str(), date.c_str(), font.c_str(), at(kTime).c_str(), date.c_str(),
                font.c_str(), at(kCustom).c_str(), kCustomText, kbps, kbps, kbps / 2);
    return 0;
}

bool MakeMp4(const fs::path& path, double seconds)
{
    // A longer source repeats the minute's stream as it is: encoding ten minutes of 1080 lines
    // would take longer than the burn-in it is made for.
    if (seconds > 60) {
        const fs::path minute = path.parent_path() / "burnin_mp4_60.mp4";
        if (!fs::exists(minute) && !MakeMp4(minute, 60))
            return false;
        const auto r = fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-stream_loop",
                                             std::to_string(int(std::ceil(seconds / 60)) - 1), "-i", minute.string(),
                                             "-t", std::to_string(seconds), "-c", "copy", "-metadata",
                                             "creation_time=2021-06-05T14:03:07Z", path.string()});
        if (r.exitCode != 0)
            std::fprintf(stderr, "%s", r.err.c_str());
        return r.exitCode == 0;
    }
    const auto r = fixtures::RunProgram(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds), "-ac", "2", "-c:v", "libx264",
         "-preset", "veryfast", "-b:v", "12M", "-pix_fmt", "yuv420p", "-c:a", "aac", "-metadata",
         "creation_time=2021-06-05T14:03:07Z", path.string()});
    if (r.exitCode != 0)
        std::fprintf(stderr, "%s", r.err.c_str());
    return r.exitCode == 0;
}

bool MakeAvchd(const fs::path& path, double seconds)
{
    // Two seconds encoded, repeated to the length asked.
    return benchclip::MakeAvchd1080p(path, 60, int(std::ceil(seconds / 2.0)));
}

bool MakeHdv(const fs::path& path, double seconds)
{
    // About two seconds encoded, their pictures repeated to the length asked (time stamps running on).
    fixtures::HdvClipPlan plan;
    plan.format = fixtures::HdvFormat::Hdv1080i;
    plan.frames = 51;
    plan.camera = fixtures::DefaultHdvCameraTable(25, 1);
    std::string error;
    const auto once = fixtures::WriteHdvClip(plan, path, &error);
    const int64_t rounds = int64_t(std::ceil(seconds * 25.0 / plan.frames));
    if (once && rounds > 1) {
        // The writer repeats the pictures in whole rounds while the stream is shorter than this.
        plan.minimumBytes = once->streamBytes * (rounds - 1) + 1;
        if (!fixtures::WriteHdvClip(plan, path, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
    }
    if (!once)
        std::fprintf(stderr, "%s\n", error.c_str());
    return bool(once);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string name = argc > 1 ? argv[1] : "";
    benchinput::CommandLine args;
    const bool known = name == "avchd" || name == "mp4" || name == "hdv";
    if (!known || !args.Parse(argc, argv, 2, {"--out", "--folder", "--seconds", "--peer"},
                              "bench_burnin_family avchd|mp4|hdv [--peer] [--out=OUT] [--folder=DIR] [--seconds=N] [FILE]")) {
        std::fprintf(stderr, "usage: bench_burnin_family avchd|mp4|hdv [--peer] [--out=OUT] [--folder=DIR] "
                             "[--seconds=N] [FILE]\n");
        return 2;
    }
    const Family family = name == "avchd" ? Family::Avchd : name == "hdv" ? Family::Hdv : Family::Mp4;
    // As kobubi-32 runs its job, before any thread starts.
    KobuScheduleAsBatch();
    // The layers draw their texts with the application's fonts.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const double seconds = args.Number("--seconds", 60);
    const char* extension = family == Family::Avchd ? ".mts" : family == Family::Hdv ? ".m2t" : ".mp4";
    const std::string input = "burnin_" + name + "_" + std::to_string(int(seconds)) + extension;
    const fs::path file = benchinput::GivenOrMade(args.file, args.Text("--folder"), input.c_str(), [&](const fs::path& p) {
        switch (family) {
        case Family::Avchd: return MakeAvchd(p, seconds);
        case Family::Hdv: return MakeHdv(p, seconds);
        default: return MakeMp4(p, seconds);
        }
    });
    if (file.empty())
        return 1;
    if (args.Has("--peer"))
        return Peer(family, file);
    return Burn(family, file, args.Text("--out", file.string() + ".burned.mp4"));
}

/*
 * Makes a reference clip whose flashes and clicks fall on the same instants, and measures timing
 * in a file by running ffprobe, mediainfo and ffmpeg and parsing the text they print. The two
 * onset functions decode a stream through a measuring filter, discard the output and read the
 * filter's log from stderr. A run that prints nothing usable gives -1 or an empty list.
 */
#include "core/testsupport/SoundTiming.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace testsupport {

namespace {

// The number after the key in the line; false when the key is absent.
bool ValueAfter(const std::string& line, const std::string& key, double* value)
{
    const size_t at = line.find(key);
    if (at == std::string::npos)
        return false;
    *value = std::atof(line.c_str() + at + key.size());
    return true;
}

} // namespace

std::optional<std::filesystem::path> FlashClickClip(const std::vector<std::string>& soundCoding,
                                                    const std::string& extension)
{
    // Frames 25, 50 and 75 at 25 a second are 1, 2 and 3 s, the same instants at which the tone's
    // gate opens for 0.02 s. The escaped commas belong to the expressions; bare ones would
    // separate filters.
    std::vector<std::string> args = {
        "-f", "lavfi", "-i",
        "color=c=0x404040:s=320x240:r=25:d=3.2,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:"
        "enable='gte(n\\,25)*not(mod(n\\,25))'",
        "-f", "lavfi", "-i", "aevalsrc='0.8*sin(2*PI*1000*t)*gte(t\\,1)*lt(t-floor(t)\\,0.02)':s=48000:c=stereo:d=3.2",
        "-c:v", "libx264", "-preset", "ultrafast", "-g", "12", "-pix_fmt", "yuv420p"};
    args.insert(args.end(), soundCoding.begin(), soundCoding.end());
    std::string error;
    const auto clip = fixtures::FfmpegClip(args, extension, &error);
    EXPECT_TRUE(clip) << error;
    return clip;
}

double StreamEnd(const std::filesystem::path& path, const std::string& select)
{
    const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", select, "-show_entries",
                                         "packet=pts_time,duration_time", "-of", "csv=p=0", path.string()});
    // Packets come in decode order, so with reordered pictures the last line need not end last;
    // hence the maximum.
    double end = -1;
    for (const std::string& line : fixtures::OutputLines(r.out)) {
        const auto fields = fixtures::CsvFields(line);
        // A duration of N/A reads as 0, so that packet counts up to its start.
        if (fields.size() >= 2 && fields[0] != "N/A")
            end = std::max(end, std::atof(fields[0].c_str()) + std::atof(fields[1].c_str()));
    }
    return end;
}

double MediaInfoDuration(const std::filesystem::path& path, const std::string& kind)
{
    const auto r = fixtures::RunProgram({"mediainfo", "--Inform=" + kind + ";%Duration%\\n", path.string()});
    const auto lines = fixtures::OutputLines(r.out);
    // mediainfo reports milliseconds: 3200 becomes 3.2.
    return lines.empty() || lines.front().empty() ? -1 : std::atof(lines.front().c_str()) / 1000;
}

std::vector<double> ClickOnsets(const std::filesystem::path& path)
{
    // silencedetect logs at info level, so a quieter -v would lose its lines. The 0.98 s between
    // two clicks exceeds d=0.5 and counts as silence.
    const auto r = fixtures::RunProgram({"ffmpeg", "-v", "info", "-nostats", "-copyts", "-i", path.string(), "-map",
                                         "0:a:0", "-af", "silencedetect=n=-40dB:d=0.5", "-f", "null", "-"});
    std::vector<double> onsets;
    double time = 0;
    for (const std::string& line : fixtures::OutputLines(r.err))
        if (ValueAfter(line, "silence_end: ", &time))
            onsets.push_back(time);
    return onsets;
}

std::vector<double> FlashOnsets(const std::filesystem::path& path)
{
    const auto r = fixtures::RunProgram({"ffmpeg", "-v", "info", "-nostats", "-copyts", "-i", path.string(), "-map",
                                         "0:v:0", "-vf", "signalstats,metadata=print:key=lavfi.signalstats.YAVG",
                                         "-f", "null", "-"});
    std::vector<std::pair<double, double>> pictures;  // time, brightness
    double time = 0, brightness = 0;
    // Each picture's pts_time is printed before its YAVG, so the time last read belongs to the
    // brightness that follows.
    for (const std::string& line : fixtures::OutputLines(r.err)) {
        ValueAfter(line, "pts_time:", &time);
        if (ValueAfter(line, "YAVG=", &brightness))
            pictures.emplace_back(time, brightness);
    }
    std::vector<double> onsets;
    if (pictures.empty())
        return onsets;
    const auto [darkest, brightest] = std::minmax_element(
        pictures.begin(), pictures.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    // With a smaller spread there is no flash, and a middle would pick out mere noise.
    if (brightest->second - darkest->second < 32)
        return onsets;
    const double middle = (darkest->second + brightest->second) / 2;
    bool lit = false;
    for (const auto& [at, level] : pictures) {
        // A flash lasting several pictures gives one onset, at its first.
        if (level > middle && !lit)
            onsets.push_back(at);
        lit = level > middle;
    }
    return onsets;
}

} // namespace testsupport

/*
 * Runs ffprobe or mediainfo on a file and turns their output into values that can be compared with
 * the rows of a properties page. FfprobeFile fills a Probe, whose getters answer a missing field
 * with an empty text or -1, and Ratio and BitRateRange work on those answers. The two guard
 * classes hold state for one scope: the process-wide LC_ALL and an open file handle.
 */
#include "PropsTestSupport.h"

#include "fixtures/Tools.h"
#include "win32/Kernel.h"

#include <cstdlib>
#include <sstream>

namespace propstest {

UserLocale::UserLocale(const char* name)
{
    // The old value is copied because setenv may invalidate the pointer from getenv. m_had tells
    // an unset variable from an empty one, so the destructor can restore either.
    if (const char* old = std::getenv("LC_ALL")) {
        m_had = true;
        m_old = old;
    }
    setenv("LC_ALL", name, 1);
}

UserLocale::~UserLocale()
{
    if (m_had)
        setenv("LC_ALL", m_old.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

ReadHandle::ReadHandle(const std::filesystem::path& path)
{
    m_handle = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                          nullptr);
    // A failed open becomes null, the one value that Get's callers and the destructor have to test
    // for.
    if (m_handle == INVALID_HANDLE_VALUE)
        m_handle = nullptr;
}

ReadHandle::~ReadHandle()
{
    if (m_handle)
        CloseHandle(m_handle);
}

std::string Row(const PropertyRows& rows, const std::string& label)
{
    for (const PropertyRow& r : rows)
        if (r.label == label)
            return r.value;
    // Differs from an empty value, so a test can tell a missing row from an unfilled one.
    return "(no row)";
}

std::vector<std::string> Labels(const PropertyRows& rows)
{
    std::vector<std::string> labels;
    for (const PropertyRow& r : rows)
        labels.push_back(r.label);
    return labels;
}

int64_t DurationSeconds(const std::string& text)
{
    int h = 0, m = 0, s = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%d", &h, &m, &s) != 3)
        return -1;
    return int64_t(h) * 3600 + m * 60 + s;
}

std::string Probe::Video(const std::string& key) const
{
    const auto s = streams.find("video");
    if (s == streams.end())
        return {};
    const auto v = s->second.find(key);
    return v == s->second.end() ? std::string() : v->second;
}

std::string Probe::Audio(const std::string& key) const
{
    const auto s = streams.find("audio");
    if (s == streams.end())
        return {};
    const auto v = s->second.find(key);
    return v == s->second.end() ? std::string() : v->second;
}

double Probe::Duration() const
{
    const auto d = format.find("duration");
    return d == format.end() ? -1 : std::atof(d->second.c_str());
}

Probe FfprobeFile(const std::filesystem::path& path)
{
    // Only the output is used: if ffprobe fails and prints nothing, the Probe stays empty and
    // Duration gives -1.
    const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-show_format", "-show_streams", path.string()});
    Probe probe;
    std::map<std::string, std::string> section;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line == "[STREAM]" || line == "[FORMAT]") {
            section.clear();
        } else if (line == "[/STREAM]") {
            const std::string type = section["codec_type"];
            // The first stream of a type is kept; a second audio track does not replace it.
            if (!probe.streams.count(type))
                probe.streams[type] = section;
        } else if (line == "[/FORMAT]") {
            probe.format = section;
        } else if (const size_t eq = line.find('='); eq != std::string::npos) {
            // Splits at the first "=", so a value may contain more of them.
            section[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return probe;
}

std::string MediaInfo(const std::filesystem::path& path, const std::string& section, const std::string& field)
{
    const auto r = fixtures::RunProgram({"mediainfo", "--Output=" + section + ";%" + field + "%", path.string()});
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

double Ratio(const std::string& text)
{
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        return std::atof(text.c_str());
    const double den = std::atof(text.c_str() + slash + 1);
    // ffprobe may write "0/0" for an unknown rate, which gives 0 here instead of a division by
    // zero.
    return den != 0 ? std::atof(text.substr(0, slash).c_str()) / den : 0;
}

std::pair<double, double> BitRateRange(const std::filesystem::path& path, const Probe& probe)
{
    const std::string video = probe.Video("duration");
    const double seconds = video.empty() ? probe.Duration() : std::stod(video);
    // The time of two pictures, 0.08 s at 25 fps: a clip of 1.44 s is taken as 1.36 to 1.52 s
    // long. The clip must last longer than two pictures, or the upper bound loses its meaning.
    const double frames = 2 / Ratio(probe.Video("r_frame_rate"));
    const double bits = double(std::filesystem::file_size(path)) * 8;
    // The longer time gives the lower rate. The extra 0.005 is half of the last decimal in a text
    // such as "22.25 Mbps", to allow for its rounding.
    return {bits / (seconds + frames) / 1e6 - 0.005, bits / (seconds - frames) / 1e6 + 0.005};
}

} // namespace propstest

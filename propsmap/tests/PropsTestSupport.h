#pragma once
// What the properties tests share: the user's locale for the texts, a file opened the way the
// main window opens it, the rows of a page by label, and ffprobe's view of a file to compare with.

#include "propsmap/PropertyRows.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace propstest {

// LC_ALL for the life of the object (numbers grouped "1,234", decimals "29.9700" in en_US).
class UserLocale {
public:
    explicit UserLocale(const char* name = "en_US.UTF-8");
    ~UserLocale();
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;

private:
    bool m_had = false;
    std::string m_old;
};

// A read handle on the file, shared for reading, closed with the object.
class ReadHandle {
public:
    explicit ReadHandle(const std::filesystem::path& path);
    ~ReadHandle();
    ReadHandle(const ReadHandle&) = delete;
    ReadHandle& operator=(const ReadHandle&) = delete;
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle = nullptr;
};

// The value of the row with the label; "(no row)" when the page has none.
std::string Row(const PropertyRows& rows, const std::string& label);
std::vector<std::string> Labels(const PropertyRows& rows);
// "hh:mm:ss" as seconds; -1 for another text.
int64_t DurationSeconds(const std::string& text);

// ffprobe's fields of the format and of the first stream of each type ("video", "audio").
struct Probe {
    std::map<std::string, std::string> format;
    std::map<std::string, std::map<std::string, std::string>> streams;
    std::string Video(const std::string& key) const;
    std::string Audio(const std::string& key) const;
    double Duration() const;
};
Probe FfprobeFile(const std::filesystem::path& path);

// mediainfo's field of a section ("General", "Video", "Audio") in its --Output form.
std::string MediaInfo(const std::filesystem::path& path, const std::string& section, const std::string& field);

// "30000/1001" as 29.97.
double Ratio(const std::string& text);

// The range of the overall bit rate (Mbit/s) of a file over ffprobe's duration of its pictures,
// give or take two pictures: a transport stream's page times it by its clock, whose first and last
// stamps fall up to a picture inside its pictures' times.
std::pair<double, double> BitRateRange(const std::filesystem::path& path, const Probe& probe);

} // namespace propstest

#pragma once
// Shared by the camera-metadata tests: asking exiftool, writing movies into scratch folders, and
// opening them with the raw reader.

#include "core/mp4/Mp4RawReader.h"
#include "fixtures/Mp4BoxWriter.h"
#include "fixtures/Tools.h"

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace metatest {

// Tag values as exiftool prints them with -n -S (numbers unformatted), by tag name. Extra
// arguments go before the file (for example "-ee").
inline std::map<std::string, std::string> ExifTool(const std::filesystem::path& file,
                                                   const std::vector<std::string>& tags,
                                                   const std::vector<std::string>& extra = {})
{
    std::vector<std::string> argv{"exiftool", "-n", "-S", "-m"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    for (const auto& t : tags)
        argv.push_back("-" + t);
    argv.push_back(file.string());
    const auto r = fixtures::RunProgram(argv);
    std::map<std::string, std::string> values;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos)
            values.emplace(line.substr(0, colon), line.substr(colon + 2));
    }
    return values;
}

// The same for several files in one run of exiftool, in the order given.
inline std::vector<std::map<std::string, std::string>> ExifToolMany(const std::vector<std::filesystem::path>& files,
                                                                    const std::vector<std::string>& tags,
                                                                    const std::vector<std::string>& extra = {})
{
    std::vector<std::string> argv{"exiftool", "-n", "-S", "-m"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    for (const auto& t : tags)
        argv.push_back("-" + t);
    for (const auto& f : files)
        argv.push_back(f.string());
    const auto r = fixtures::RunProgram(argv);
    std::map<std::string, std::map<std::string, std::string>> byFile;
    std::map<std::string, std::string>* current = files.size() == 1 ? &byFile[files[0].string()] : nullptr;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("======== ", 0) == 0) {
            current = &byFile[line.substr(9)];
            continue;
        }
        const size_t colon = line.find(": ");
        if (current && colon != std::string::npos)
            current->emplace(line.substr(0, colon), line.substr(colon + 2));
    }
    std::vector<std::map<std::string, std::string>> values;
    for (const auto& f : files)
        values.push_back(byFile[f.string()]);
    return values;
}

// Runs exiftool once over several commands (each its arguments and file), joined by -execute.
inline bool ExifToolBatch(const std::vector<std::vector<std::string>>& commands)
{
    std::vector<std::string> argv{"exiftool"};
    for (size_t i = 0; i < commands.size(); ++i) {
        if (i)
            argv.push_back("-execute");
        argv.insert(argv.end(), commands[i].begin(), commands[i].end());
    }
    return fixtures::RunProgram(argv).exitCode == 0;
}

inline bool HaveExifTool() { return fixtures::HaveProgram("exiftool"); }

// Writes the movie into a scratch folder of its own.
inline std::filesystem::path WriteMovie(const std::string& scratch, const std::string& name,
                                        const fixtures::Mp4MovieSpec& plan)
{
    const auto path = fixtures::ScratchDir(scratch + "-" + name) / name;
    fixtures::WriteMovie(path, plan);
    return path;
}

inline std::filesystem::path WriteBytes(const std::string& scratch, const std::string& name,
                                        const fixtures::Bytes& bytes)
{
    const auto path = fixtures::ScratchDir(scratch + "-" + name) / name;
    fixtures::WriteBytes(path, bytes);
    return path;
}

inline std::unique_ptr<Mpeg4DemuxNamespace::CMP4RawReader> OpenReader(const std::filesystem::path& path,
                                                                       HRESULT* result = nullptr)
{
    auto reader = std::make_unique<Mpeg4DemuxNamespace::CMP4RawReader>();
    const HRESULT hr = reader->OpenFile(path.c_str());
    if (result)
        *result = hr;
    return reader;
}

inline std::filesystem::path Sample(const std::string& name)
{
    const auto p = fixtures::SamplePath(name);
    return !p.empty() && std::filesystem::exists(p) ? p : std::filesystem::path();
}

} // namespace metatest

// The media core's readers of a user's files, each run on every hostile file of
// core/testsupport/HostileInputs.h. A new reader of the core adds a row here; a family adds its
// own table in its tests folder.

#include "core/base/FileHelpers.h"
#include "core/camera/JpegExif.h"
#include "core/camera/StreamProbe.h"
#include "core/mp4/GpsLog.h"
#include "core/mp4/Mp4RawReader.h"
#include "core/testsupport/DvTestSupport.h"
#include "core/testsupport/HostileInputs.h"
#include "core/testsupport/TsTestStreams.h"
#include "core/testsupport/UserMessageCheck.h"
#include "core/videofile/VideoFile.h"
#include "fixtures/DvFileWriter.h"
#include "fixtures/GpsFixtures.h"
#include "fixtures/JpegExifWriter.h"
#include "fixtures/Mp4BoxWriter.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <utility>

namespace {

namespace fs = std::filesystem;
using testsupport::HostileReader;
using testsupport::Insane;
using testsupport::MaximizeFieldAfter;

// What a copy must hold at once: a few DV frames, or an index of the file's frames, never the 4 GiB
// of zeros after a small file.
constexpr int64_t kSaneLargestBlock = int64_t{64} << 20;

void CheckVideoFile(const CVideoFile& file)
{
    const int64_t size = file.GetFileSize();
    if (file.GetLargestBlock() < 0 || file.GetLargestBlock() > std::min(size, kSaneLargestBlock))
        Insane("largest block " + std::to_string(file.GetLargestBlock()) + " in a file of " + std::to_string(size));
    if (file.GetFrameCount() < 0 || file.GetFrameCount() > size / 8 + 1)
        Insane("frame count " + std::to_string(file.GetFrameCount()));
    if (file.GetPresentCount() > file.GetFrameCount())
        Insane("more present frames than frames");
}

bool ReadVideoFile(const fs::path& path)
{
    CVideoFile file;
    if (!file.Open(path.c_str(), false))
        return false;
    const bool built = file.BuildFrameIndex();
    CheckVideoFile(file);
    // The reason the burn-in and the exports give for a file whose index does not build.
    if (!built)
        if (const std::string fault = testsupport::UserMessageFault("Could not read file - " + file.GetFailureText());
            !fault.empty())
            Insane(fault);
    return built;
}

bool ReadMp4(const fs::path& path)
{
    Mpeg4DemuxNamespace::CMP4RawReader reader;
    if (FAILED(reader.OpenFile(path.c_str())))
        return false;
    int64_t duration = 0;
    reader.GetDuration(&duration);
    Mp4VideoCodecInfo video{};
    reader.GetVideoCodecInfo(&video);
    GpsFixValues fix{};
    reader.GetNmeaFix(0, &fix);
    return true;
}

bool ReadExif(const fs::path& path)
{
    CJpegExifReader reader;
    JpegExifValues values;
    return reader.ReadFile(path.c_str(), &values) == 1;
}

bool ReadStreamProbes(const fs::path& path)
{
    HANDLE file = OpenReadFile(path.c_str());
    if (!file)
        return false;
    ProbeDateTime date;
    int32_t audio = 0;
    MpegAudioHeader header{};
    ReadAvchdFirstRecordingTime(file, &date);
    ReadHdvFirstRecordingTime(file, &date);
    ReadPsFirstRecordingTime(file, &date);
    ProbeTsAudioCodec(file, &audio);
    ProbePsAudioCodec(file, &audio);
    ProbeAvchdCameraFlag(file);
    ProbePsForAriData(file);
    ProbeHdvAudioHeader(file, &header);
    CloseHandle(file);
    return true;
}

// The log of a recording that started at 2014-05-06 09:12:30 UTC, beside the recording.
constexpr char kLogStamp[] = "20140506091230";

uint64_t LogRecordingCreation()
{
    using namespace std::chrono;
    const auto t = sys_days{year{2014} / 5 / 6} + hours{9} + minutes{12} + seconds{30};
    constexpr int64_t k1904To1970 = 2082844800;
    return static_cast<uint64_t>(t.time_since_epoch().count() + k1904To1970);
}

bool WriteGpsLog(const fs::path& path)
{
    std::vector<fixtures::GpsPoint> points;
    for (int i = 0; i < 3; ++i) {
        fixtures::GpsPoint p;
        p.latitude = 35.6 + i * 0.001;
        p.longitude = 139.7;
        p.year = 2014, p.month = 5, p.day = 6, p.hour = 9, p.minute = 12;
        p.second = 30 + i;
        points.push_back(p);
    }
    std::ofstream(path, std::ios::binary) << fixtures::SonyGpsLog(kLogStamp, points);
    return true;
}

bool ReadGpsLog(const fs::path& path)
{
    CGpsLog log;
    return log.Load((path.parent_path() / "C0001.MP4").c_str(), LogRecordingCreation());
}

// A count field no file of a few hundred kilobytes can hold must cost no more than this.
constexpr long kCountRowMegabytes = 200;

bool WriteDvMovie(const fs::path& path)
{
    return fixtures::WriteMovie(path, fixtures::CameraDvMovie(3));
}

bool WriteMp4(const fs::path& p)
{
    fixtures::Mp4MovieSpec plan;
    plan.creationTime = static_cast<uint32_t>(LogRecordingCreation());
    plan.tracks.push_back(fixtures::PlaceholderVideoTrack(3));
    return fixtures::WriteMovie(p, plan);
}

// One row for each entry count of the sample tables (the sample sizes', the chunk offsets', the
// times' and the chunk runs').
void AddCountRows(std::vector<HostileReader>& rows, const std::string& name, const std::string& fileName,
                  const std::function<bool(const fs::path&)>& write, const std::function<bool(const fs::path&)>& read)
{
    for (const testsupport::SampleTableCount& count : testsupport::kSampleTableCounts) {
        const std::string tag = count.box;
        const int distance = count.distance;
        rows.push_back({name + count.name, fileName, write,
                        [tag, distance](std::vector<uint8_t>& f) { testsupport::PutBigEndian32After(f, tag, distance, testsupport::kHostileCount); },
                        testsupport::WithinMemory(kCountRowMegabytes, read)});
    }
}

// Rows for the size of the first chunk of a DV AVI's 'movi' list and of its header list, at 0 and
// at their largest.
void AddAviChunkSizeRows(std::vector<HostileReader>& rows, const std::string& name,
                         const std::function<bool(const fs::path&)>& write,
                         const std::function<bool(const fs::path&)>& read)
{
    const std::pair<const char*, std::pair<const char*, int>> sizes[] = {
        {"FirstChunkSize", {"movi", 8}},
        {"HeaderListSize", {"hdrl", -4}},
    };
    for (const auto& [what, field] : sizes) {
        const std::string tag = field.first;
        const int distance = field.second;
        rows.push_back({name + what + "Zero", "clip.avi", write,
                        [tag, distance](std::vector<uint8_t>& f) { testsupport::ClearFieldAfter(f, tag, distance, 4); },
                        testsupport::WithinMemory(kCountRowMegabytes, read)});
        rows.push_back({name + what, "clip.avi", write,
                        [tag, distance](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, tag, distance, 4); },
                        testsupport::WithinMemory(kCountRowMegabytes, read)});
    }
}

std::vector<HostileReader> CoreReaders()
{
    using fixtures::DvAviIndex;
    using fixtures::DvContainer;
    std::vector<HostileReader> rows = {
        {"DvAviIdx1", "clip.avi",
         [](const fs::path& p) { return dvtest::WriteBlankDv(p, DvContainer::Avi2, DvAviIndex::Idx1); },
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, "idx1", 4, 4); }, ReadVideoFile},
        {"DvAviType1", "clip.avi",
         [](const fs::path& p) { return dvtest::WriteBlankDv(p, DvContainer::Avi1, DvAviIndex::Idx1); },
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, "RIFF", 4, 4); },
         ReadVideoFile},
        {"DvAviOpenDml", "clip.avi",
         [](const fs::path& p) { return dvtest::WriteBlankDv(p, DvContainer::Avi2, DvAviIndex::OpenDml); },
         // The super index's count of entries in use.
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, "indx", 12, 4); }, ReadVideoFile},
        {"RawDv", "clip.dv",
         [](const fs::path& p) { return dvtest::WriteBlankDv(p, DvContainer::Raw, DvAviIndex::Idx1); }, nullptr,
         ReadVideoFile},
        {"Mp4", "clip.mp4",
         [](const fs::path& p) {
             fixtures::Mp4MovieSpec plan;
             plan.creationTime = static_cast<uint32_t>(LogRecordingCreation());
             plan.tracks.push_back(fixtures::PlaceholderVideoTrack(3));
             return fixtures::WriteMovie(p, plan);
         },
         // The sample count of the sample sizes.
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, "stsz", 12, 4); }, ReadMp4},
        {"DvInMov", "clip.mov",
         [](const fs::path& p) {
             fixtures::Mp4MovieSpec plan;
             plan.quickTime = true;
             plan.majorBrand = "qt  ";
             plan.compatibleBrands = {"qt  "};
             plan.tracks.push_back(fixtures::PlaceholderVideoTrack(3));
             return fixtures::WriteMovie(p, plan);
         },
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, "moov", -4, 4); }, ReadVideoFile},
        {"JpegExif", "picture.jpg",
         [](const fs::path& p) {
             const auto tiff = fixtures::TiffBlock({fixtures::TiffAscii(0x0132, "2014:05:06 09:12:30")}, false);
             return fixtures::WriteBytes(p, fixtures::MinimalJpeg({fixtures::ExifApp1(tiff)}));
         },
         // The length of the APP1 segment.
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, "\xFF\xE1", 2, 2); }, ReadExif},
        {"StreamProbes", "00001.MTS",
         [](const fs::path& p) {
             const auto stream = dvtest::TsStream(dvtest::HdvPackets(0x810, 0x811, 0x814), 188 * 64);
             return fixtures::WriteBytes(p, stream);
         },
         // The length of the first packetized elementary stream packet.
         [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, std::string("\x00\x00\x01", 3), 4, 2); },
         ReadStreamProbes},
        {"GpsLog", "14050601.log", WriteGpsLog, nullptr, ReadGpsLog},
    };
    AddCountRows(rows, "Mp4", "clip.mp4", WriteMp4, ReadMp4);
    AddCountRows(rows, "DvInMov", "clip.mov", WriteDvMovie, ReadVideoFile);
    AddCountRows(rows, "DvInMovReader", "clip.mov", WriteDvMovie, ReadMp4);
    for (const DvContainer container : {DvContainer::Avi1, DvContainer::Avi2})
        AddAviChunkSizeRows(rows, container == DvContainer::Avi1 ? "DvAviType1" : "DvAviType2",
                            [container](const fs::path& p) { return dvtest::WriteBlankDv(p, container, DvAviIndex::Idx1); },
                            ReadVideoFile);
    return rows;
}

} // namespace

KOBU_HOSTILE_INPUT_TESTS(HostileInputs, CoreReaders);

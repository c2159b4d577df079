// The File > Properties probes and Geotagging readers on every hostile file of
// core/testsupport/HostileInputs.h.

#include "PropsTestSupport.h"
#include "propsmap/AvcGpsReader.h"
#include "propsmap/FilePropAVC.h"
#include "propsmap/FilePropAvi.h"
#include "propsmap/FilePropDV25MP4.h"
#include "propsmap/FilePropM2T.h"
#include "propsmap/FilePropMP4.h"
#include "propsmap/FilePropMP4GPS.h"
#include "propsmap/FilePropPS.h"
#include "propsmap/PsGpsReader.h"

#include "core/camera/GpsFixValues.h"
#include "core/testsupport/HostileInputs.h"
#include "core/videofile/VideoFile.h"
#include "fixtures/AvchdClipWriter.h"
#include "fixtures/DvFileWriter.h"
#include "fixtures/DvFrameWriter.h"
#include "fixtures/GpsFixtures.h"
#include "fixtures/HdvClipWriter.h"
#include "fixtures/Mp4BoxWriter.h"
#include "fixtures/PsWriter.h"

#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::HostileReader;
using testsupport::Insane;
using testsupport::MaximizeFieldAfter;

// Every value a page shows is a short text.
bool Sane(const PropertyRows& rows)
{
    bool any = false;
    for (const PropertyRow& row : rows) {
        if (row.value.size() > 200)
            Insane(row.label + " of " + std::to_string(row.value.size()) + " characters");
        any = any || !row.value.empty();
    }
    return any;
}

// Six PAL frames, numbered 0 to 5 in their time codes and sharing one recording date, so the page
// has a date to show.
bool WriteDv(const fs::path& path)
{
    fixtures::DvFileOptions options;
    return fixtures::WriteDvFile(path, fixtures::DvSystem::Pal, 6,
                                 [](int64_t n, std::vector<uint8_t>& frame) {
                                     fixtures::DvFrameDesc d;
                                     d.timecode = fixtures::DvTimecode{0, 0, 0, int(n)};
                                     d.recDate = fixtures::RecDatePack(2021, 5, 6, 0x09);
                                     frame = fixtures::MakeDvFrame(d);
                                 },
                                 options);
}

bool ReadDv(const fs::path& path)
{
    CVideoFile file;
    // The result of Open is left unused on purpose of coverage: a damaged file may not open, and
    // the page must cope with the object in that state too.
    file.Open(path.c_str(), false);
    return Sane(DvFilePropertyRows(&file));
}

bool WriteHdv(const fs::path& path)
{
    fixtures::HdvClipPlan plan;
    plan.frames = 31;   // more than the 48,128 bytes the page's layout probe reads
    plan.audio = false;
    plan.pcrPid = 0x134;
    // 31 pictures of 3,000 bytes are 93,000 bytes, well past what the layout probe reads.
    plan.syntheticPictureBytes = 3000;
    plan.camera = fixtures::DefaultHdvCameraTable(plan.rateNum, plan.rateDen);
    return fixtures::WriteHdvClip(plan, path).has_value();
}

bool ReadHdv(const fs::path& path)
{
    propstest::ReadHandle file(path);
    return Sane(HdvPropertyRows(file.Get(), VideoFileHdv1080));
}

// A small picture format keeps the clip cheap to build, while minimumBytes asks for at least
// 400,000 bytes of file. The camera table gives the camera and GPS readers something to find.
bool WriteAvchd(const fs::path& path)
{
    fixtures::AvchdClipPlan plan;
    plan.video = fixtures::AvchdVideo::Small;
    plan.frames = 36;
    plan.minimumBytes = 400000;
    plan.mdpm = fixtures::DefaultCameraTable();
    return fixtures::WriteAvchdClip(plan, path).has_value();
}

bool ReadAvchd(const fs::path& path)
{
    propstest::ReadHandle file(path);
    AvcGpsReading gps;
    // Runs first because the property page below takes the camera values it found. The model text
    // is checked separately, before it becomes part of a row.
    ReadAvcGps(file.Get(), false, &gps);
    if (gps.camera.model.size() > 12)
        Insane("a model text of " + std::to_string(gps.camera.model.size()) + " bytes");
    return Sane(AvchdPropertyRows(file.Get(), gps.camera)) && Sane(GpsPageRows(gps.values));
}

bool WritePs(const fs::path& path)
{
    fixtures::PsSyntheticPlan s;
    s.pictures = fixtures::IbbpGop(15, 90000, 3600, false);
    fixtures::AriRecordValues record;
    record.gps = true;
    record.latitude[0] = {35, 1, false};
    record.longitude[0] = {139, 1, false};
    record.gpsDate = "2014:07:21";
    // The callback ignores its index, so the same GPS record is supplied wherever it is asked for
    // one.
    const auto stream = fixtures::InsertCameraRecords(fixtures::BuildSyntheticPs(s),
                                                      [&](int) { return std::optional(record); });
    return fixtures::SaveBytes(path, stream);
}

// True only if both the property page and the GPS page have a value; the GPS rows are built after
// the first page has passed.
bool ReadPs(const fs::path& path)
{
    propstest::ReadHandle file(path);
    GpsPageValues gps;
    ReadPsGps(file.Get(), false, &gps);
    return Sane(PsPropertyRows(file.Get())) && Sane(GpsPageRows(gps));
}

// The video track is a placeholder, and the text track holds one NMEA RMC sentence, the position
// the GPS reader is to find.
bool WriteMp4(const fs::path& path)
{
    fixtures::GpsPoint p;
    p.latitude = 10, p.longitude = 20;
    fixtures::Mp4MovieSpec plan;
    plan.quickTime = true;
    plan.tracks.push_back(fixtures::PlaceholderVideoTrack(3));
    plan.tracks.push_back(fixtures::MetadataTrack("text", "text", {fixtures::TextSample(fixtures::NmeaRmc(p))}));
    return fixtures::WriteMovie(path, plan);
}

// One movie goes through the GPS reader, the MP4 page and the DV-in-MOV page. The fix is turned
// into page texts whatever the reader returned, so a partly filled one is formatted as well.
bool ReadMp4(const fs::path& path)
{
    propstest::ReadHandle file(path);
    GpsFixValues fix;
    std::string log;
    ReadMp4GpsFix(file.Get(), path.c_str(), &fix, &log);
    return Sane(Mp4PropertyRows(file.Get())) && Sane(DvMovPropertyRows(file.Get())) &&
           Sane(GpsPageRows(Mp4GpsPageValues(fix, 3, true)));
}

// Each entry gives a name, a file name, the writer of a good file, an optional change that blows
// up a length field, and the reader to run.
std::vector<HostileReader> PropertiesReaders()
{
    // The explicit length is needed: the text begins with a zero byte, where the constructor
    // without a length would stop.
    const std::string videoPes("\x00\x00\x01\xE0", 4);
    // Offset 4 is the two-byte packet length that follows the PES start code; for the movie, -4 is
    // the box size that stands before the "moov" type. The pattern is captured by value because
    // the table outlives this function.
    return {
        {"DvFile", "clip.avi", WriteDv, nullptr, ReadDv},
        {"HdvStream", "clip.m2t", WriteHdv, [videoPes](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, videoPes, 4, 2); },
         ReadHdv},
        {"AvchdStream", "00001.MTS", WriteAvchd,
         [videoPes](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, videoPes, 4, 2); }, ReadAvchd},
        {"ProgramStream", "MOV001.MOD", WritePs,
         [videoPes](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, videoPes, 4, 2); }, ReadPs},
        {"Movie", "clip.mov", WriteMp4, [](std::vector<uint8_t>& f) { MaximizeFieldAfter(f, "moov", -4, 4); },
         ReadMp4},
    };
}

} // namespace

KOBU_HOSTILE_INPUT_TESTS(PropsHostileInputs, PropertiesReaders);

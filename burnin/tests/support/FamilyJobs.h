#pragma once
// What the family burners' tests share: a job of kobubi-32 run whole with our decoders and the
// sound on, what ffprobe, mediainfo and exiftool read of its output, and how a burned-in picture
// compares with the source's outside the drawn items.

#include "JobParent.h"

#include "core/base/BurnInBlocks.h"
#include "core/testsupport/BurnedLines.h"
#include "win32/Windows.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace burnintest {

// A test that runs the real kobubi-32 (not the tests' burner), in a scratch folder of its own
// that is also the user's profile, where a crash dump would go.
class RealBurnerJobs : public ::testing::Test {
protected:
    void SetUp() override;

    std::filesystem::path m_dir;
};

std::string ReadAll(const std::filesystem::path& path);

// The decoders a machine without other makers' decoders uses.
void UseOurDecoders(JobParent& p);
// Audio in and, where the output type asks, decoded or as AAC; date, time and time code drawn.
void WithAudio(JobParent& p);
// The file name extension of an output type.
const char* Extension(int32_t type);

struct Probe {
    std::map<std::string, std::string> video, audio;
    int frames = 0;
};
// ffprobe's view of a file: the first video and audio stream's fields and the decoded frames.
Probe ProbeFile(const std::filesystem::path& path);
// One tag as exiftool reads it (-n).
std::string Exif(const std::filesystem::path& path, const std::string& tag);

struct JobOutcome {
    DWORD exit = 0;
    BurnInStatusBlock status{};
    std::string text;
    std::filesystem::path output;
};
JobOutcome RunJob(int32_t kind, const std::filesystem::path& input, const std::filesystem::path& output, int32_t type,
                  const std::function<void(JobParent&)>& setUp = nullptr);

struct TypeExpectation {
    int32_t type;
    const char* videoCodec;
    int width, height;
    const char* audioCodec;
    const char* aspect;  // the display aspect ffprobe reads: the source's
};
// Every output type but HEVC from a source of the size and display aspect, with the sound each type
// gets; DVD at the height of the source's rate.
std::vector<TypeExpectation> EveryOutputTypeOf(int width, int height, int dvdHeight, const char* aspect);

// More for each job of ExpectEveryOutputType: its settings, and a check of each completed output.
struct OutputReadBack {
    std::function<void(JobParent&)> setUp;
    std::function<void(const TypeExpectation&, const std::filesystem::path& output)> check;
};

// Burns the source into each output type of the table, completes an AVI as the main program does,
// and checks each output's streams, display aspect and frame count with ffprobe and mediainfo, and
// that the source is unchanged.
void ExpectEveryOutputType(int32_t kind, const std::filesystem::path& source, int frames,
                           const std::vector<TypeExpectation>& table, const std::filesystem::path& dir,
                           const OutputReadBack& readBack = {});

using burnedlines::DecodedFrame;

struct DrawnComparison {
    double drawnShare = 0;  // of the picture, where the burned-in items lie
    double psnr = 0;        // dB, everywhere else
};
// Where the burned-in picture differs clearly from the source's (widened by the text's outline),
// and how close the rest is.
DrawnComparison CompareOutsideDrawing(const QImage& burned, const QImage& source);

// Three readings of the running job's position that differ (fewer when the job ends first).
std::vector<int64_t> PositionsWhileRunning(JobParent& parent);
// Three readings, each above the one before, none past the total.
void ExpectRisingPositions(const std::vector<int64_t>& seen, int64_t total, const std::string& label);

// Burns four copies of the source, each with a few bytes flipped, into MP4: no job crashes or ends
// above its last state, and no copy is changed.
void ExpectFlippedBytesNeverCrash(int32_t kind, const std::string& whole, const std::filesystem::path& dir,
                                  const std::string& name, const std::string& extension);

// The drawing tests' job: date, time, time code and shutter (with the GPS items, the two GPS
// lines too) where the position table puts them, a custom text and the logo.
void DrawItemsTextAndLogo(JobParent& p, const std::filesystem::path& logo, bool gpsItems);

// A red disc of the size on a transparent square, saved as png: the logo of the drawing tests.
bool WriteRoundLogo(const std::filesystem::path& path, int size);
// Pixels of the logo's red in the picture's bottom right ninth, where the drawing tests put it.
int LogoRedPixels(const QImage& picture);

} // namespace burnintest

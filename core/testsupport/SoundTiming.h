#pragma once
// When sound and picture happen in a file, as ffmpeg's tools read it: the end of a stream's last
// packet, mediainfo's duration of a stream, the instants where clicks break the silence and where
// the picture flashes white. A source of both at the same instants tells whether an output kept
// its sound with its picture.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// 3.2 s of grey 320x240 pictures at 25 a second (H.264), white at frames 25, 50 and 75, with a
// 20 ms tone in silence at each whole second from the first, the sound coded as the ffmpeg
// arguments say ("-c:a", "aac"); made once, by ffmpeg.
std::optional<std::filesystem::path> FlashClickClip(const std::vector<std::string>& soundCoding,
                                                    const std::string& extension);

// The end (start plus duration) of the last packet of the first selected stream ("v:0", "a:0"),
// seconds by the file's own times; -1 when ffprobe reads none.
double StreamEnd(const std::filesystem::path& path, const std::string& select);
// mediainfo's duration of the first stream of the kind ("Video", "Audio"), seconds; -1 when none.
double MediaInfoDuration(const std::filesystem::path& path, const std::string& kind);
// Where the first audio stream's sound starts after half a second or more of silence, seconds by
// the file's own times.
std::vector<double> ClickOnsets(const std::filesystem::path& path);
// Where the first video stream's mean brightness rises to a flash (above the middle between its
// darkest and brightest pictures, which differ clearly), seconds by the file's own times.
std::vector<double> FlashOnsets(const std::filesystem::path& path);

} // namespace testsupport

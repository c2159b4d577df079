#pragma once
// Real pictures and sound for the WMV writer's graph tests: RGB24 frames that ffmpeg draws, read
// from their file one at a time by a source pin (bottom-up rows, each padded to 4 bytes, as
// DirectShow lays out RGB24), audio of each kind the burners store, and how ffmpeg judges the
// written file against them.

#include "AsfMuxRig.h"
#include "ElementaryStreams.h"

#include <filesystem>
#include <string>
#include <vector>

namespace asftest {

struct Frames {
    std::filesystem::path raw;  // top-down BGR24, one frame after another
    LONG width = 0, height = 0;
    int count = 0;
    REFERENCE_TIME duration = 400000;
    // When set, the source delivers this many frames and then waits for the graph to stop, so a
    // test that stops mid-file stops before the end however slowly it gets to.
    int holdAfter = -1;
};

// count frames of an ffmpeg test pattern (lavfi source, e.g. "testsrc2") at 25 fps.
Frames MakeFrames(LONG width, LONG height, int count, const std::string& pattern = "testsrc2");

// A source whose pin delivers the frames of a raw file as RGB24 samples.
class FrameSource : public CSource {
public:
    FrameSource(const Frames& frames, HRESULT* phr);
    IPin* Output() { return m_paStreams[0]; }
};

enum class Sound { Pcm, Ac3, Mp3 };
// About as long as the frames: the samples and the type the burners connect.
struct SoundTrack {
    CMediaType type;
    std::vector<scripted::Sample> samples;
    std::vector<BYTE> pcm;  // the PCM sent, for Sound::Pcm
};
SoundTrack MakeSound(Sound kind, double seconds);

// The frames (and the sound, when given) connected to the rig's filter.
void Feed(FilterRig& rig, const Frames& frames, const SoundTrack* sound = nullptr);

struct WriterSettings {
    DWORD qualityIndex = 28;
    LONG outWidth = 0, outHeight = 0;  // 0: the pictures' size
    BYTE aspectX = 1, aspectY = 1;
    bool deinterlace = false;
};
// Writes the frames (and the sound) into a file through the filter set up so, as the burners set
// it up: the event that ended the run, and Stop's result.
LONG WriteFile(const std::filesystem::path& out, const Frames& frames, const SoundTrack* sound,
               const WriterSettings& settings, HRESULT* stopped = nullptr);

// ffmpeg's PSNR (average of the three planes) of each decoded frame of the file against the
// frames converted to 4:2:0 at outWidth × outHeight.
std::vector<double> FramePsnr(const std::filesystem::path& file, const Frames& frames, LONG outWidth, LONG outHeight);

// MD5 of each audio packet ffprobe reads, and of each sample given.
std::vector<std::string> AudioPacketHashes(const std::filesystem::path& file);
std::vector<std::string> SampleHashes(const std::vector<scripted::Sample>& samples);

// The file's first audio stream decoded to 16-bit PCM.
std::vector<BYTE> DecodedPcm(const std::filesystem::path& file);

} // namespace asftest

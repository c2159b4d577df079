#pragma once
// Quick looks into camcorder transport and program streams without a graph: the first recording
// date of HDV, AVCHD and program-stream recordings, the recording date of an AVCHD clip from its
// playlist, whether a recording carries GPS data, and its audio format. Each probe reads one
// bounded block from the start of an open file (positioned to 0 first) and scans it in memory; the
// scans are also offered over a buffer.

#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>

// Results of the date probes.
enum StreamProbeResult : int32_t {
    ProbeFound = 0,
    ProbeReadError = 2,
    ProbeTooSmall = 3,
    ProbeNoSync = 4,
    ProbeOutOfMemory = 9,
    ProbeNothingFound = 10,
};

// Audio codes of the audio probes.
enum StreamProbeAudio : int32_t {
    ProbeAudioMpeg = 2,
    ProbeAudioAc3 = 3,
    ProbeAudioLpcm = 5,
};

// The 0x44 item of a packet of the HDV auxiliary stream (188 bytes from its sync byte); null when
// it holds none, or none whose first kHdvPackItemBytes bytes lie inside the packet.
constexpr size_t kHdvPackItemBytes = 36;
const BYTE* FindHdvPackItem(const BYTE* packet);

// Date and time of a probe; the year has four digits.
struct ProbeDateTime {
    int32_t year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
    // Minutes east of UTC; only the AVCHD probe gives one (0x7FFFFFFF when none).
    int32_t timeZone = 0x7FFFFFFF;
};

int32_t ReadHdvFirstRecordingTime(HANDLE file, ProbeDateTime* date);
int32_t ScanHdvFirstRecordingTime(const BYTE* data, size_t size, ProbeDateTime* date);
int32_t ReadPsFirstRecordingTime(HANDLE file, ProbeDateTime* date);
int32_t ScanPsFirstRecordingTime(const BYTE* data, size_t size, ProbeDateTime* date);
// The first recording date of an AVCHD stream from the camera data of its video (for clips too
// short for the full stream probe).
int32_t ReadAvchdFirstRecordingTime(HANDLE file, ProbeDateTime* date);
int32_t ScanAvchdFirstRecordingTime(const BYTE* data, size_t size, ProbeDateTime* date);

// The recording date of clip (a file name such as "00012.MTS") from an AVCHD playlist (.MPL).
bool ReadPlaylistClipDate(const char* clipName, const char* playlistPath, BYTE* flag, ProbeDateTime* date);
bool ParsePlaylistClipDate(const BYTE* data, size_t size, const char* clipKey, BYTE* flag, ProbeDateTime* date);

bool ProbePsForAriData(HANDLE file);
bool ScanPsForAriData(const BYTE* data, size_t size);
bool ProbeAvchdCameraFlag(HANDLE file);
bool ScanAvchdCameraFlag(const BYTE* data, size_t size);
bool ProbeTsAudioCodec(HANDLE file, int32_t* audio);
bool ScanTsAudioCodec(const BYTE* data, size_t size, int32_t* audio);
bool ProbePsAudioCodec(HANDLE file, int32_t* audio);
// One block of whole packs; false when it holds no audio packet.
bool ScanPsAudioCodec(const BYTE* data, size_t size, int32_t* audio);

struct MpegAudioHeader {
    int32_t version = 0;     // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int32_t layer = 0;       // 3 Layer I, 2 Layer II, 1 Layer III
    int32_t sampleRate = 0;
    int32_t bitRate = 0;     // kbit/s
    int32_t channels = 0;
};
bool ProbeHdvAudioHeader(HANDLE file, MpegAudioHeader* header);
bool ScanHdvAudioHeader(const BYTE* data, size_t size, MpegAudioHeader* header);
// The fields of a four-byte MPEG audio frame header; false without frame sync.
bool DecodeMpegAudioHeader(const BYTE* h, MpegAudioHeader* header);

#pragma once
// The sample description of one MP4/MOV track: its kind, codec configuration and picture and
// sound fields, parsed from the single entry of "stsd".

#include "core/mp4/Mp4Atom.h"
#include "dshow/base/MediaTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Mpeg4DemuxNamespace {
class FormatHandler;
}

// Track kind codes: 1–7 video, 8–11 audio, 12–16 metadata.
enum Mp4TrackKind : int32_t {
    Mp4KindNone = 0,
    Mp4KindMpeg4Video = 1,
    Mp4KindHevc = 2,
    Mp4KindH264 = 3,
    Mp4KindH263 = 4,
    Mp4KindDv = 5,
    Mp4KindUncompressed = 6,
    Mp4KindMpeg2Video = 7,
    Mp4KindAac = 8,
    Mp4KindAc3 = 9,
    Mp4KindPcm = 10,
    Mp4KindMpegAudio = 11,
    Mp4KindText = 12,
    Mp4KindRtmd = 13,
    Mp4KindGpmd = 14,
    Mp4KindCamm = 15,
    Mp4KindFdsc = 16,
};

inline bool Mp4IsVideoKind(int32_t kind) { return kind >= 1 && kind <= 7; }
inline bool Mp4IsAudioKind(int32_t kind) { return kind >= 8 && kind <= 11; }
inline bool Mp4IsMetadataKind(int32_t kind) { return kind >= 12 && kind <= 16; }

// Reads one MPEG-4 descriptor header: tag, payload size and header length; false when fewer than 2
// bytes are given or the descriptor runs past length.
bool EsdsDescriptor(const BYTE* data, int64_t length, uint8_t* tag, uint32_t* size, int32_t* headerLength);

// Size of the WAVEFORMATEX stored as the configuration of PCM and AAC entries.
constexpr int32_t kWaveFormatExSize = sizeof(WAVEFORMATEX);

// The parameter-set NAL units of an "avcC" record (every SPS, then every PPS) and their count of
// SPS; false when the record is shorter than the lists it declares.
bool AvcConfigNalUnits(const BYTE* record, int32_t length, std::vector<ByteRange>* units, int32_t* spsCount);
// The NAL units of every array of an "hvcC" record, in order; false as above.
bool HevcConfigNalUnits(const BYTE* record, int32_t length, std::vector<ByteRange>* units);

// Media types compare equal when major type, subtype, format type and format block match.
bool SameMediaType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b);

class Mp4TrackFormat {
public:
    Mp4TrackFormat();
    ~Mp4TrackFormat();
    Mp4TrackFormat(const Mp4TrackFormat&) = delete;
    Mp4TrackFormat& operator=(const Mp4TrackFormat&) = delete;

    // Fills the fields from the sample entry; false rejects the track.
    bool Parse(int64_t averageFrameDuration, Mpeg4DemuxNamespace::Atom* entry);
    bool ParseEsds(Mpeg4DemuxNamespace::Atom* esds);

    // Builds media type number index (0 or 1) of the kind into *mt (its format block is freed with
    // FreeMediaType); false when the kind offers no such type.
    bool GetOutputMediaType(AM_MEDIA_TYPE* mt, int32_t index) const;
    // Stores the pin's media type and creates its format handler; false when the kind offers no
    // such type.
    bool SetOutputMediaType(const AM_MEDIA_TYPE& mt);
    // A new handler chosen by kind alone, owned by the caller.
    Mpeg4DemuxNamespace::FormatHandler* CreateHandler() const;
    const AM_MEDIA_TYPE& OutputMediaType() const { return outputMediaType; }
    Mpeg4DemuxNamespace::FormatHandler* Handler() const { return formatHandler.get(); }

    int32_t kind = Mp4KindNone;
    SharedByteArray configuration;
    int32_t configurationLength = 0;
    BYTE dvInfo[32];
    int32_t averageByteRate = 0;
    int32_t averageBitRate = 0;
    int32_t maxBitRate = 0;
    bool mpeg2Flag = false;
    int32_t width = 0;
    int32_t height = 0;
    int64_t averageFrameDuration = 0;
    uint32_t fourcc = 0;
    int32_t depth = 0;
    // The entry type as read ("avc1" is 0x61766331).
    uint32_t entryType = 0;
    // True when "esds" replaced the WAVEFORMATEX of an "mp4a" entry with the AudioSpecificConfig.
    bool configurationFromEsds = false;
    // The object type of the "esds" decoder configuration; 0 when none was read.
    uint8_t objectType = 0;
    AM_MEDIA_TYPE outputMediaType{};
    std::unique_ptr<Mpeg4DemuxNamespace::FormatHandler> formatHandler;

    // The stored WAVEFORMATEX's nBlockAlign; 0 when the configuration holds none.
    int32_t StoredBlockAlign() const;
    bool HasWaveFormat() const;

private:
    bool SetConfiguration(const BYTE* data, int64_t size);
    bool SetWaveFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bits);
    bool SearchConfiguration(Mpeg4DemuxNamespace::Atom* entry, bool onlyAvcC, bool onlyHvcC, bool& rejected);
};

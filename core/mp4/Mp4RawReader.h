#pragma once
// Answers questions about an MP4/MOV file without a playing graph: its tracks, duration, recording
// date, camera, codecs, GPS data and single video samples. The reader is the byte source under the
// file's box tree and owns the parsed movie.

#include "core/mp4/GpsLog.h"
#include "core/mp4/Mp4Atom.h"
#include "core/mp4/Mp4Movie.h"
#include "core/mp4/Mp4Track.h"

#include <cstdint>
#include <memory>
#include <string>

// Audio type codes of GetAudioType.
enum Mp4AudioType : int32_t {
    Mp4AudioNone = 0,
    Mp4AudioOther = 1,
    Mp4AudioMpeg = 2,
    Mp4AudioAc3 = 3,
    Mp4AudioAac = 4,
    Mp4AudioPcmLittleEndian = 5,
    Mp4AudioPcmBigEndian = 6,
};

// GPS source codes of GetGpsSource.
enum Mp4GpsSource : int32_t {
    Mp4GpsNone = 0,
    Mp4GpsLocation = 1,
    Mp4GpsNmea = 2,
    Mp4GpsRtmd = 3,
    Mp4GpsGpmf = 4,
    Mp4GpsCamm = 5,
    Mp4GpsLog = 6,
};

// What GetVideoCodecInfo reports.
struct Mp4VideoCodecInfo {
    std::string codecName;
    std::string profileText;
    int64_t durationMs = 0;
    int64_t frameCount = 0;
    int32_t width = 0, height = 0;
    // The picture as cropped for display (H.264 frame cropping, HEVC conformance window); the
    // coded size for the other codecs.
    int32_t shownWidth = 0, shownHeight = 0;
    int32_t sarWidth = 0, sarHeight = 0;
    int32_t rotation = 0;
    uint32_t frameRateNum = 0, frameRateDen = 1;
    int32_t frameRateFactor = 1;  // 2 frame doubling, 3 tripling
    int32_t interlace = 2;        // 0 progressive, 1 interlaced, 2 unknown
};

// What GetAudioCodecInfo reports.
struct Mp4AudioCodecInfo {
    int32_t formatCode = 0;  // 4 AAC, 3 AC-3, 5 PCM, 1 other
    std::string profileText;
    int32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    int32_t bitRateKbps = 0;
    int32_t channels = 0;
    std::string channelText;
};

namespace Mpeg4DemuxNamespace {

class CMP4RawReader : public AtomReader {
public:
    CMP4RawReader();
    ~CMP4RawReader() override;
    CMP4RawReader(const CMP4RawReader&) = delete;
    CMP4RawReader& operator=(const CMP4RawReader&) = delete;

    // Byte source: a read that does not deliver every byte asked for is a failure.
    HRESULT Read(int64_t position, int32_t length, BYTE* destination) override;
    int64_t Length() override;
    bool IsBuffered() override { return false; }
    const BYTE* Buffer() override { return nullptr; }
    void BufferRelease() override {}

    // Opens and parses the file; the reader owns the handle.
    HRESULT OpenFile(const char* path);
    // Parses an open handle that the caller keeps owning; name may be null.
    HRESULT Open(HANDLE file, const char* name);

    bool IsDv25() const;
    int32_t GetAudioType() const;
    // Why a file whose sound tracks were all left out (see Mp4Movie::unreadSoundEntry) has no
    // audio track, in words; empty when it has one, or had none.
    std::string UnreadSoundText() const;
    HRESULT GetDuration(int64_t* duration) const;
    std::string GetCameraName() const;
    // The number of valid location values (0 without a movie).
    int32_t GetLocation(double* latitude, double* longitude, double* altitude) const;
    bool GetGpsSource(int32_t* source);
    std::string GetGpsLogFileName() const { return m_gpsLog ? m_gpsLogName : std::string(); }
    HRESULT GetAacConfig(int32_t* objectType, int32_t* frequencyIndex, int32_t* channelConfig) const;
    int32_t GetVideoSampleSize(int32_t n) const;
    int64_t GetVideoSampleTime(int32_t n) const;

    HRESULT GetVideoCodecInfo(Mp4VideoCodecInfo* info);
    HRESULT GetAudioCodecInfo(Mp4AudioCodecInfo* info);

    HRESULT GetMetaSampleAtTime(int64_t time, int32_t* sample, int32_t* fixIndex);
    HRESULT GetGpsLogEntryAt(int64_t time, int32_t* index);
    HRESULT GetGpsLogFix(int64_t time, GpsFixValues* fix);
    HRESULT GetGpsLogFixByIndex(int32_t index, GpsFixValues* fix);
    HRESULT GetNmeaFix(int32_t n, GpsFixValues* fix);
    HRESULT GetMetaTrackGpsFix(int32_t n, GpsFixValues* fix);
    HRESULT GetCammFix(GpsFixValues* fix);
    HRESULT GetRtmdFix(RtmdValues* values, GpsFixValues* fix);
    HRESULT GetRtmdGpsFix(int32_t n, GpsFixValues* fix);
    HRESULT GetGpmfFix(GpsFixValues* fix);

    // Recording time: 100 ns since 1601-01-01, 0 = none.
    int64_t RecordingTime() const { return m_recordingTime; }
    int64_t MetadataDate() const { return m_metadataDate; }
    int64_t HeaderCreationTime() const { return m_headerCreationTime; }
    // 0 the camera's metadata date, 1 the movie header's creation time.
    int32_t DateSource() const { return m_dateSource; }

    const std::shared_ptr<Mp4Movie>& Movie() const { return m_movie; }
    Mp4Track* VideoTrack() const { return m_video; }
    Mp4Track* AudioTrack() const { return m_audio; }
    Mp4Track* MetaTrack() const { return m_meta; }
    int32_t AudioTrackCount() const { return m_audioTrackCount; }
    const std::string& FileName() const { return m_fileName; }

    // The DV results of the codec description.
    int32_t dvDropFrame = 1;
    int32_t dvTimeZone = 1500;
    int32_t dvWide = -1;
    int32_t dvAudioFrequency = -1;  // 100 Hz
    int32_t dvAudioBits = -1;
    int32_t dvAudioLocked = -1;

private:
    void Reset();
    HRESULT DescribeVideo(Mp4VideoCodecInfo* info);
    HRESULT DescribeDv(Mp4VideoCodecInfo* info);
    bool ReadFirstSample(std::vector<BYTE>& buffer, int32_t* written);
    void RateFromDuration(Mp4VideoCodecInfo* info) const;
    HRESULT NeedsMovieAndVideo() const;

    bool m_ownsHandle = false;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    std::string m_fileName;
    std::shared_ptr<Mp4Movie> m_movie;
    Mp4Track* m_video = nullptr;
    Mp4Track* m_audio = nullptr;
    Mp4Track* m_meta = nullptr;
    int64_t m_recordingTime = 0;
    int64_t m_metadataDate = 0;
    int64_t m_headerCreationTime = 0;
    int32_t m_dateSource = 0;
    std::unique_ptr<CGpsLog> m_gpsLog;
    bool m_gpsLogTried = false;
    std::string m_gpsLogName;
    Mp4VideoCodecInfo m_codec;
    int32_t m_audioTrackCount = 0;
};

} // namespace Mpeg4DemuxNamespace

// True for the sample-entry types of DV video ("dvc ", "dvsd", "dvcp", "dvpp").
bool Mp4IsDvEntryType(uint32_t entryType);

// Seconds since 1904 (the movie header's and metadata dates) to 100 ns since 1601; 0 for no date.
int64_t Mp4DateToFileTime(uint64_t seconds1904);

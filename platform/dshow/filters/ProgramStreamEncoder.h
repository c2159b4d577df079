#pragma once
// KobuProgramStreamEncoder: MPEG-2 video and MPEG audio (MP2, or AC-3 for DVD) encoded by
// libavcodec into an MPEG-2 program stream of 2048-byte packs by libavformat ("vob", or "dvd" for
// DVD-Video). What the multiplexer writes goes to a callback in whole packs; the rest of the
// stream comes with Finish.

#include "win32/WinError.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVStream;

struct ProgramStreamSettings {
    bool dvd = false;
    int width = 0;
    int height = 0;
    AVRational frameRate{25, 1};
    AVRational pixelAspect{1, 1};
    bool interlaced = false;
    int64_t bitRate = 9300000;      // mean
    int64_t maxBitRate = 9300000;
    bool variableRate = true;
    bool audio = false;             // 48 kHz stereo 16-bit PCM in
    int64_t audioBitRate = 224000;
};

class KobuProgramStreamEncoder {
public:
    using Output = std::function<HRESULT(const uint8_t* data, size_t length)>;

    KobuProgramStreamEncoder() = default;
    KobuProgramStreamEncoder(const KobuProgramStreamEncoder&) = delete;
    KobuProgramStreamEncoder& operator=(const KobuProgramStreamEncoder&) = delete;
    ~KobuProgramStreamEncoder();

    HRESULT Open(const ProgramStreamSettings& settings, Output output);
    // One 4:2:0 picture (planes and strides of Y, U, V).
    // The first picture, or sound sample, is due that long (100 ns) after the streams' common
    // start: its time stamp begins there, so that streams which start apart stay apart. Only
    // before the stream's first picture or sample; a time at or before the start changes nothing.
    void StartVideoAt(int64_t time);
    void StartAudioAt(int64_t time);
    HRESULT EncodeVideo(const uint8_t* const planes[3], const int strides[3]);
    // Interleaved 16-bit stereo samples.
    HRESULT EncodeAudio(const int16_t* samples, size_t frames);
    // The encoders' last pictures and sound, the end of the stream, and what is left of it.
    HRESULT Finish();
    void Close();
    bool IsOpen() const { return m_pFormat != nullptr; }

private:
    static int WritePacket(void* opaque, uint8_t* buf, int size);
    HRESULT OpenVideo();
    HRESULT OpenAudio();
    HRESULT Drain(AVCodecContext* codec, AVStream* stream);
    HRESULT EncodeAudioFrame(int frames);
    HRESULT Flush(bool all);

    ProgramStreamSettings m_settings;
    Output m_output;
    AVFormatContext* m_pFormat = nullptr;
    AVIOContext* m_pIo = nullptr;
    AVCodecContext* m_pVideo = nullptr;
    AVCodecContext* m_pAudio = nullptr;
    AVStream* m_pVideoStream = nullptr;
    AVStream* m_pAudioStream = nullptr;
    AVFrame* m_pVideoFrame = nullptr;
    AVFrame* m_pAudioFrame = nullptr;
    int64_t m_pictures = 0;
    int64_t m_audioSamples = 0;
    std::vector<int16_t> m_audioFifo;
    std::vector<uint8_t> m_pending;  // written by the multiplexer, not yet a whole pack
    HRESULT m_outputResult = S_OK;
    bool m_headerWritten = false;
    std::mutex m_muxLock;            // the multiplexer is shared by the video and audio threads
};

// The MPEG-2 frame rate of a frame duration in 100 ns (0/0 when it is none of them).
AVRational KobuMpeg2FrameRate(int64_t frameDuration);

#pragma once
// One libavcodec decoder fed with the samples of a DirectShow stream: samples of byte streams are
// cut into frames by libav's parser first, length-prefixed samples are put into start-code form,
// and times travel as 100-ns counts from the samples to the decoded frames.

#include "codecs/CodecInput.h"

#include <functional>
#include <vector>

struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;

class KobuDecodeSession {
public:
    static constexpr int64_t kNoTime = INT64_MIN;  // AV_NOPTS_VALUE
    using FrameSink = std::function<HRESULT(AVFrame* frame)>;

    KobuDecodeSession() = default;
    KobuDecodeSession(const KobuDecodeSession&) = delete;
    KobuDecodeSession& operator=(const KobuDecodeSession&) = delete;
    ~KobuDecodeSession();

    // threads: how many decoding threads (frame and slice threads where the codec has them).
    bool Open(const KobuCodecInput& input, int threads);
    void Close();
    bool IsOpen() const { return m_pContext != nullptr; }
    AVCodecContext* Context() const { return m_pContext; }

    // Decodes one sample; every frame it completes goes to the sink, whose failure ends the call
    // and is returned. Data the decoder refuses is dropped.
    HRESULT Decode(const uint8_t* data, size_t size, int64_t time, const FrameSink& sink);
    // Hands out every frame still inside (end of stream); the session then takes new samples.
    HRESULT Drain(const FrameSink& sink);
    // Forgets every frame inside (a seek).
    void Flush();

private:
    HRESULT SendPacket(AVPacket* packet, const FrameSink& sink);
    HRESULT ReceiveFrames(const FrameSink& sink);
    bool OpenParser();

    KobuCodecInput m_input;
    AVCodecContext* m_pContext = nullptr;
    AVCodecParserContext* m_pParser = nullptr;
    AVPacket* m_pPacket = nullptr;
    AVFrame* m_pFrame = nullptr;
    std::vector<uint8_t> m_buffer;  // the sample with the decoder's padding
    std::vector<uint8_t> m_annexB;
};

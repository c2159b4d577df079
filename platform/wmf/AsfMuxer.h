#pragma once
// The ASF container of the writer: libavformat's muxer writing through an AVIOContext whose bytes
// go to the writer's sinks. Samples may come out of time order between streams (within the
// writer's window); libavformat puts them in order. The first header is written as for a broadcast (no sizes, so a sink
// that cannot seek still holds a playable stream); when writing ends, the data's last packet
// comes, then the final header (sizes, duration, seekable) and the index that follows the data.

#include "wmf/WmsdkTypes.h"

#include <map>
#include <string>
#include <vector>

struct AVCodecParameters;
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

class KobuAsfMuxer {
public:
    // Where the bytes go, in this order: the header, data, and at the end the final header with
    // the index that belongs after the data.
    struct Output {
        virtual HRESULT OnHeader(const std::vector<BYTE>& header) = 0;
        virtual HRESULT OnData(const BYTE* data, size_t size) = 0;
        virtual HRESULT OnFinalHeader(const std::vector<BYTE>& header, const std::vector<BYTE>& index) = 0;

    protected:
        ~Output() = default;
    };

    explicit KobuAsfMuxer(Output* output) : m_output(output) {}
    KobuAsfMuxer(const KobuAsfMuxer&) = delete;
    KobuAsfMuxer& operator=(const KobuAsfMuxer&) = delete;
    ~KobuAsfMuxer();

    // Streams are numbered in the file in the order they are added.
    HRESULT AddVideoStream(const AVCodecParameters* parameters, int aspectX, int aspectY);
    // The audio as its format block says (any tag libavformat knows); NS_E_INVALID_STREAM for others.
    HRESULT AddAudioStream(const WAVEFORMATEX* format, size_t formatSize);
    void SetTag(const std::string& key, const std::string& value) { m_tags[key] = value; }

    HRESULT Begin();
    // One sample of stream index (in the order added); times in 100 ns.
    HRESULT Write(int stream, const BYTE* data, size_t size, LONGLONG start, LONGLONG duration, bool key);
    // The same from a packet, whose content it takes.
    HRESULT Write(int stream, AVPacket* packet, LONGLONG start, LONGLONG duration, bool key);
    HRESULT Finish();

private:
    static int WritePacket(void* opaque, uint8_t* buf, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);
    HRESULT Open();
    HRESULT Failure(int error) const;

    enum class Phase { Header, Data, Trailer, FinalHeader };

    Output* m_output;
    AVFormatContext* m_context = nullptr;
    AVIOContext* m_io = nullptr;
    AVPacket* m_packet = nullptr;
    std::map<std::string, std::string> m_tags;
    std::vector<int64_t> m_lastTimes;
    Phase m_phase = Phase::Header;
    int64_t m_position = 0;
    int64_t m_dataEnd = 0;
    std::vector<BYTE> m_header;
    std::vector<BYTE> m_trailer;
    std::vector<BYTE> m_finalHeader;
    HRESULT m_error = S_OK;
};

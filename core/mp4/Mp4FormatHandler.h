#pragma once
// Format handlers: turn one stored sample of a track into the bytes its consumer expects, reading it
// through the box tree straight into the consumer's buffer. Every write is checked against the
// buffer's capacity; 0 bytes written means failure.

#include "core/mp4/Mp4Atom.h"

#include <cstdint>

namespace Mpeg4DemuxNamespace {

class FormatHandler {
public:
    virtual ~FormatHandler() {}
    // The largest output for a stored sample of inputSize bytes.
    virtual int32_t MaxOutputSize(int32_t inputSize) = 0;
    // The next sample written begins a new run of delivery (after start or seek).
    virtual void StartStream() = 0;
    // Writes the sample at position (length bytes) into destination; the bytes written, 0 on a read
    // error, a malformed sample or too little room.
    virtual int32_t WriteData(BYTE* destination, int32_t capacity, AtomReader** reader, int64_t position,
                              int32_t length) = 0;
};

// Delivers samples as stored.
class NoChangeHandler : public FormatHandler {
public:
    int32_t MaxOutputSize(int32_t inputSize) override { return inputSize; }
    void StartStream() override {}
    int32_t WriteData(BYTE* destination, int32_t capacity, AtomReader** reader, int64_t position,
                      int32_t length) override;

protected:
    static int32_t PlainRead(BYTE* destination, int32_t capacity, AtomReader** reader, int64_t position,
                             int32_t length);
};

// MPEG-4 Part 2: the decoder configuration goes in front of the first sample of a run.
class DivxHandler : public NoChangeHandler {
public:
    DivxHandler(const SharedByteArray& configuration, int32_t length);
    int32_t MaxOutputSize(int32_t inputSize) override;
    void StartStream() override { m_prepend = true; }
    int32_t WriteData(BYTE* destination, int32_t capacity, AtomReader** reader, int64_t position,
                      int32_t length) override;

private:
    SharedByteArray m_configuration;
    int32_t m_length;
    bool m_prepend = false;
};

// H.264 and H.265 in start-code form: length prefixes become 00 00 00 01, and the parameter sets of
// the configuration record go in front of the first sample of a run.
class H264ByteStreamHandler : public NoChangeHandler {
public:
    H264ByteStreamHandler(const SharedByteArray& record, int32_t length);
    int32_t MaxOutputSize(int32_t inputSize) override;
    void StartStream() override { m_prepend = true; }
    int32_t WriteData(BYTE* destination, int32_t capacity, AtomReader** reader, int64_t position,
                      int32_t length) override;
    int32_t NalLengthSize() const { return m_lengthSize; }

protected:
    H264ByteStreamHandler(const SharedByteArray& record, int32_t length, bool hevc);
    // The parameter sets, each behind a start code; false when the record's lists run past it or the
    // room runs out.
    bool WriteParameterSets(BYTE* destination, int32_t capacity, int32_t& written) const;

    SharedByteArray m_record;
    int32_t m_recordLength;
    int32_t m_lengthSize;
    bool m_hevc;
    bool m_prepend = false;
};

class H265ByteStreamHandler : public H264ByteStreamHandler {
public:
    H265ByteStreamHandler(const SharedByteArray& record, int32_t length);
};

// Raw AAC frames; the output buffers are never smaller than 8192 bytes.
class CoreAACHandler : public NoChangeHandler {
public:
    int32_t MaxOutputSize(int32_t inputSize) override { return inputSize > 8192 ? inputSize : 8192; }
};

class AC3Handler : public NoChangeHandler {};

class DV25Handler : public NoChangeHandler {};

// 16-bit big-endian PCM ("twos") to little-endian.
class BigEndianAudioHandler : public NoChangeHandler {
public:
    int32_t WriteData(BYTE* destination, int32_t capacity, AtomReader** reader, int64_t position,
                      int32_t length) override;
};

} // namespace Mpeg4DemuxNamespace

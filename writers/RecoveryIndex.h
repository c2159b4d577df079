#pragma once
// The side file that records, while a movie is written, the type of every input and where each
// sample went, so that an output whose run ended without Stop (and so without a movie box) can
// be rebuilt. A normal Stop deletes it.
//
// All integers little-endian, no padding:
//   header   "MP4I", version 1 (u32)
//   stream   "IPIN", pin number (u16), the media type as the 32-bit AM_MEDIA_TYPE (72 bytes,
//            pointers as 0), the format block
//   sample   "SAMP", stream (u16), file offset (u64), sample flags (u32), bytes (u32),
//            start (i64, 100 ns), low 32 bits of stop - start

#include "dshow/base/Interfaces.h"
#include "dshow/base/WxUtil.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Mpeg4MuxNamespace {

class RecoveryIndex {
public:
    static constexpr size_t kHeaderSize = 8;
    static constexpr size_t kMediaTypeSize = 72;
    static constexpr size_t kStreamRecordSize = 6 + kMediaTypeSize;  // and the format block
    static constexpr size_t kSampleRecordSize = 34;
    static constexpr uint32_t kFlushEvery = 1024;

    RecoveryIndex() = default;
    // A file still open is closed and kept.
    ~RecoveryIndex();
    RecoveryIndex(const RecoveryIndex&) = delete;
    RecoveryIndex& operator=(const RecoveryIndex&) = delete;

    // The index file of an output file: "<name>-Index.tmp" in a folder named after the program
    // inside the temporary folder.
    static std::string PathFor(const std::string& outputFileName);

    // Creates the file (anew) and writes its header; false when it cannot be created.
    bool Open(const std::string& outputFileName);
    void WriteStream(int pinNumber, const AM_MEDIA_TYPE& mt);
    // A sample just written at fileOffset; nothing without an open file or a sample.
    void NoteSample(int stream, uint64_t fileOffset, IMediaSample* sample, LONG bytes);
    void CloseAndDelete();

    bool IsOpen();
    std::string Path();
    uint32_t Records();
    uint32_t Flushes();

private:
    void WriteRecord(const BYTE* data, size_t length);

    CCritSec m_lock;
    std::string m_path;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    uint32_t m_records = 0;
    uint32_t m_flushes = 0;
};

} // namespace Mpeg4MuxNamespace

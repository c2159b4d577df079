/*
 * Supplies the bytes that a box tree is parsed from, either out of a vector the reader owns or
 * through a descriptor kept open for the reader's lifetime. MakeRoot spans the top box from offset
 * 0 to Length() and passes on the reader's plain address, so the reader has to outlive the tree. A
 * failed read still raises the read count but leaves bytesRead as it was.
 */
#pragma once
// Byte sources for box trees in tests, fuzz targets and benchmarks: a memory block (held or not)
// and a file read with pread. Both count reads, so tests can see what was read from the source.

#include "core/mp4/Mp4Atom.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace mp4test {

class MemoryAtomReader : public Mpeg4DemuxNamespace::AtomReader {
public:
    explicit MemoryAtomReader(std::vector<BYTE> bytes, bool buffered = false)
        : m_bytes(std::move(bytes)), m_buffered(buffered)
    {
    }
    MemoryAtomReader(const BYTE* data, size_t size, bool buffered = false)
        : m_bytes(data, data + size), m_buffered(buffered)
    {
    }

    HRESULT Read(int64_t position, int32_t length, BYTE* destination) override
    {
        ++reads;
        // The position is checked before the subtraction, so the remainder cannot be negative and
        // no sum can overflow. With 10 bytes, position 8 and length 3 fails because 3 > 2, while
        // position 10 with length 0 succeeds.
        if (position < 0 || length < 0 || position > int64_t(m_bytes.size()) ||
            length > int64_t(m_bytes.size()) - position)
            return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
        if (length)
            std::memcpy(destination, m_bytes.data() + position, size_t(length));
        bytesRead += length;
        return S_OK;
    }
    int64_t Length() override { return int64_t(m_bytes.size()); }
    bool IsBuffered() override { return m_buffered; }
    const BYTE* Buffer() override
    {
        if (!m_buffered)
            return nullptr;
        // Each hold must be matched by one BufferRelease; a count back at 0 shows a test that the
        // holds were balanced.
        ++holds;
        return m_bytes.data();
    }
    void BufferRelease() override
    {
        if (m_buffered)
            --holds;
    }

    const std::vector<BYTE>& Bytes() const { return m_bytes; }

    int reads = 0;
    int64_t bytesRead = 0;
    int holds = 0;

private:
    std::vector<BYTE> m_bytes;
    bool m_buffered;
};

class FileAtomReader : public Mpeg4DemuxNamespace::AtomReader {
public:
    explicit FileAtomReader(const std::filesystem::path& path)
    {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd >= 0) {
            off_t end = ::lseek(m_fd, 0, SEEK_END);
            m_length = end < 0 ? 0 : end;
        }
    }
    ~FileAtomReader() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool IsOpen() const { return m_fd >= 0; }

    HRESULT Read(int64_t position, int32_t length, BYTE* destination) override
    {
        ++reads;
        if (m_fd < 0 || position < 0 || length < 0)
            return E_UNEXPECTED;
        int32_t done = 0;
        // pread may return fewer bytes than asked, so the loop continues from where it stopped. A
        // return of 0 before the length is reached means the file ended early.
        while (done < length) {
            ssize_t n = ::pread(m_fd, destination + done, size_t(length - done), position + done);
            if (n <= 0)
                return HRESULT_FROM_WIN32(n == 0 ? ERROR_HANDLE_EOF : ERROR_READ_FAULT);
            done += int32_t(n);
        }
        bytesRead += length;
        return S_OK;
    }
    int64_t Length() override { return m_length; }
    bool IsBuffered() override { return false; }
    const BYTE* Buffer() override { return nullptr; }
    void BufferRelease() override {}

    int reads = 0;
    int64_t bytesRead = 0;

private:
    int m_fd = -1;
    int64_t m_length = 0;
};

// The root box over a whole source.
inline std::shared_ptr<Mpeg4DemuxNamespace::Atom> MakeRoot(Mpeg4DemuxNamespace::AtomReader& source)
{
    return std::make_shared<Mpeg4DemuxNamespace::Atom>(&source, 0, source.Length(), 0, 0);
}

} // namespace mp4test

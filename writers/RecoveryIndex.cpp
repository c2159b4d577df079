/*
 * Keeps a side file that describes the recording while it is being written: a header, a record for
 * each stream's media type and a record for each sample's place in the output. Open starts the
 * file, WriteStream and NoteSample append to it, and CloseAndDelete removes it. The destructor
 * only closes the handle, so an index that was not deleted stays on disk. The public methods that
 * use the file or its counters take m_lock, and without an open file the writing ones do nothing.
 */
#include "writers/RecoveryIndex.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace Mpeg4MuxNamespace {

namespace {

void PutLE16(BYTE* p, uint32_t v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}
void PutLE32(BYTE* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = BYTE(v >> (8 * i));
}
void PutLE64(BYTE* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = BYTE(v >> (8 * i));
}
void PutGuid(BYTE* p, const GUID& g)
{
    PutLE32(p, g.Data1);
    PutLE16(p + 4, g.Data2);
    PutLE16(p + 6, g.Data3);
    std::memcpy(p + 8, g.Data4, 8);
}

// Accepts both kinds of slash; a path without one is returned whole.
std::string LastComponent(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

RecoveryIndex::~RecoveryIndex()
{
    if (m_file != INVALID_HANDLE_VALUE)
        CloseHandle(m_file);
}

std::string RecoveryIndex::PathFor(const std::string& outputFileName)
{
    char temp[MAX_PATH * 4] = {};
    GetTempPath(DWORD(sizeof(temp)), temp);
    char program[MAX_PATH * 4] = {};
    GetModuleFileName(nullptr, program, DWORD(sizeof(program)));
    char name[MAX_PATH * 4] = {};
    std::snprintf(name, sizeof(name), "%s-Index.tmp", LastComponent(outputFileName).c_str());
    return (std::filesystem::path(temp) / LastComponent(program) / name).string();
}

bool RecoveryIndex::Open(const std::string& outputFileName)
{
    CAutoLock lock(&m_lock);
    if (m_file != INVALID_HANDLE_VALUE) {
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
    m_path = PathFor(outputFileName);
    // The result is not needed: the folder often exists already, and if it is missing CreateFile
    // fails and Open returns false.
    CreateDirectory(std::filesystem::path(m_path).parent_path().string().c_str(), nullptr);
    m_file = CreateFile(m_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
    m_records = 0;
    m_flushes = 0;
    if (m_file == INVALID_HANDLE_VALUE)
        return false;
    BYTE header[kHeaderSize] = {'M', 'P', '4', 'I'};
    PutLE32(header + 4, 1);
    WriteRecord(header, sizeof(header));
    return true;
}

// The caller holds m_lock and has checked that the file is open.
void RecoveryIndex::WriteRecord(const BYTE* data, size_t length)
{
    DWORD written = 0;
    WriteFile(m_file, data, DWORD(length), &written, nullptr);
}

void RecoveryIndex::WriteStream(int pinNumber, const AM_MEDIA_TYPE& mt)
{
    CAutoLock lock(&m_lock);
    if (m_file == INVALID_HANDLE_VALUE)
        return;
    const ULONG formatLength = mt.pbFormat ? mt.cbFormat : 0;
    std::vector<BYTE> record(kStreamRecordSize + formatLength, 0);
    BYTE* p = record.data();
    std::memcpy(p, "IPIN", 4);
    PutLE16(p + 4, uint32_t(pinNumber));
    // The fields sit where AM_MEDIA_TYPE has them with 4-byte pointers, whatever the build's
    // pointer size. The type starts at byte 6, after the tag and the 16-bit pin number, and the
    // format block follows the fixed part.
    BYTE* type = p + 6;
    PutGuid(type, mt.majortype);
    PutGuid(type + 16, mt.subtype);
    PutLE32(type + 32, uint32_t(mt.bFixedSizeSamples));
    PutLE32(type + 36, uint32_t(mt.bTemporalCompression));
    PutLE32(type + 40, mt.lSampleSize);
    PutGuid(type + 44, mt.formattype);
    PutLE32(type + 64, formatLength);  // pUnk at 60 and pbFormat at 68 stay 0
    if (formatLength)
        std::memcpy(p + kStreamRecordSize, mt.pbFormat, formatLength);
    WriteRecord(record.data(), record.size());
}

void RecoveryIndex::NoteSample(int stream, uint64_t fileOffset, IMediaSample* sample, LONG bytes)
{
    CAutoLock lock(&m_lock);
    if (m_file == INVALID_HANDLE_VALUE || !sample)
        return;
    // The sample's flags and both times come from one GetProperties call. A sample without this
    // interface gets no record.
    IMediaSample2* sample2 = nullptr;
    if (FAILED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2))) || !sample2)
        return;
    AM_SAMPLE2_PROPERTIES props{};
    const HRESULT hr = sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props));
    sample2->Release();
    if (FAILED(hr))
        return;
    BYTE record[kSampleRecordSize];
    std::memcpy(record, "SAMP", 4);
    PutLE16(record + 4, uint32_t(stream));
    PutLE64(record + 6, fileOffset);
    PutLE32(record + 14, props.dwSampleFlags);
    PutLE32(record + 18, uint32_t(bytes));
    PutLE64(record + 22, uint64_t(props.tStart));
    // Start is stored in full, but the stop only as a 32-bit length in 100 ns units: a 40 ms frame
    // stores 400000. Lengths from about 429 seconds up would wrap.
    PutLE32(record + 30, uint32_t(uint64_t(props.tStop - props.tStart)));
    WriteRecord(record, sizeof(record));
    // Flushing forces the data to disk, which is slow, so it happens once per kFlushEvery samples.
    // Header and stream records are not counted.
    if (++m_records % kFlushEvery == 0) {
        FlushFileBuffers(m_file);
        ++m_flushes;
    }
}

void RecoveryIndex::CloseAndDelete()
{
    CAutoLock lock(&m_lock);
    if (m_file == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    // The handle must be closed first, because the file was opened without delete sharing and
    // could not be deleted while open.
    DeleteFile(m_path.c_str());
}

bool RecoveryIndex::IsOpen()
{
    CAutoLock lock(&m_lock);
    return m_file != INVALID_HANDLE_VALUE;
}

std::string RecoveryIndex::Path()
{
    CAutoLock lock(&m_lock);
    return m_path;
}

uint32_t RecoveryIndex::Records()
{
    CAutoLock lock(&m_lock);
    return m_records;
}

uint32_t RecoveryIndex::Flushes()
{
    CAutoLock lock(&m_lock);
    return m_flushes;
}

} // namespace Mpeg4MuxNamespace

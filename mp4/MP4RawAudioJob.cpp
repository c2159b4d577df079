/*
 * Copies a clip's stored audio frames to the output without decoding them. Open checks the audio
 * kind, the sample sizes and the file length, then builds one buffer that holds the ADTS header,
 * if there is one, and room for the largest sample. Export reads each sample behind that header
 * and writes both in one call. The reader is kept only when Open succeeds, and IsOpen reports just
 * that, so Export needs a successful Open before it.
 */
#include "mp4/MP4RawAudioJob.h"

#include "core/graph/AdtsHeader.h"
#include "core/mp4/Mp4RawReader.h"
#include "win32/Kernel.h"

#include <cstring>
#include <new>
#include <string_view>

using Mpeg4DemuxNamespace::CMP4RawReader;

namespace {

// No AC-3 frame comes near this; a larger entry is a broken size table.
constexpr int32_t kLargestFrame = 1 << 20;

} // namespace

CMP4RawAudioJob::CMP4RawAudioJob() = default;

CMP4RawAudioJob::~CMP4RawAudioJob()
{
    // The worker runs Export, which uses the reader and the buffer, so it has to end before these
    // members are destroyed.
    StopWorker();
}

bool CMP4RawAudioJob::Refuse(int32_t kind, DWORD systemError, const std::string& text)
{
    m_errorText = text;
    return Fail(kind, systemError);
}

bool CMP4RawAudioJob::Open(const char* source)
{
    // The old clip is dropped first, so a failed second Open cannot leave it ready for export.
    m_reader.reset();
    m_buffer.clear();
    m_kind = 0;
    m_sampleCount = 0;
    ClearError();
    auto reader = std::make_unique<CMP4RawReader>();
    if (FAILED(reader->OpenFile(source)))
        return Refuse(ExportErrorOpen, GetLastError(), "The clip cannot be read as an MP4 or MOV file");
    Mp4Track* track = reader->AudioTrack();
    const Mp4SampleIndex* index = track && track->Index() ? track->Index().get() : nullptr;
    // Without a track or an index the count and the largest size are both zero; the format test is
    // then skipped and Export's loop has nothing to do.
    m_sampleCount = index ? index->sampleCount : 0;
    const int32_t largest = index ? index->largestSampleSize : 0;
    m_kind = reader->GetAudioType();
    if (m_sampleCount > 0 && m_kind != Mp4AudioAc3 && m_kind != Mp4AudioAac)
        return Refuse(ExportErrorFormat, 0, "The clip's audio is neither AC-3 nor AAC");
    // AAC has its own limit because the length of header and frame together must fit the 13-bit
    // length field of ADTS.
    if (largest < 0 || largest > kLargestFrame || (m_kind == Mp4AudioAac && largest > kAdtsLargestFrame))
        return Refuse(ExportErrorFormat, 0, "The clip's audio sample sizes are broken");
    uint8_t adts[kAdtsHeaderSize] = {};
    m_dataStart = 0;
    if (m_kind == Mp4AudioAac) {
        int32_t objectType = 0, frequencyIndex = 0, channels = 0;
        if (FAILED(reader->GetAacConfig(&objectType, &frequencyIndex, &channels)))
            return Refuse(ExportErrorFormat, 0, "Failed to get AAC headers");
        std::string why;
        if (!MakeAdtsHeader(objectType, frequencyIndex, channels, adts, &why))
            return Refuse(ExportErrorFormat, 0, why);
        m_dataStart = kAdtsHeaderSize;
    }
    if (reader->Length() < 1024)
        return Refuse(ExportErrorFormat, 0, "The clip is too small");
    try {
        m_buffer.assign(m_dataStart + size_t(largest), 0);
    } catch (const std::bad_alloc&) {
        return Refuse(ExportErrorMemory, 0, "Out of memory");
    }
    std::memcpy(m_buffer.data(), adts, m_dataStart);
    m_reader = std::move(reader);
    return true;
}

bool CMP4RawAudioJob::Export()
{
    m_samplesWritten = 0;
    Mp4Track* track = m_reader->AudioTrack();
    const Mp4SampleIndex* index = track ? track->Index().get() : nullptr;
    const int32_t capacity = int32_t(m_buffer.size() - m_dataStart);
    for (int64_t i = 0; i < m_sampleCount; ++i) {
        if (Cancelled())
            return false;
        const int32_t size = index->constantSampleSize ? index->constantSampleSize : index->SampleSize(int32_t(i));
        // An unread buffer is never written: a sample the file does not hold ends the dump.
        if (size < 0 || size > capacity ||
            FAILED(track->ReadSampleAt(int32_t(i), m_buffer.data() + m_dataStart, size)))
            return Refuse(ExportErrorFormat, 0, "Audio sample " + std::to_string(i + 1) + " cannot be read");
        // The header stays in the buffer from sample to sample; just its length field changes, and
        // that length counts the header as well as the frame.
        const size_t length = m_dataStart + size_t(size);
        if (m_dataStart)
            SetAdtsFrameLength(m_buffer.data(), uint32_t(length));
        if (!Write(std::string_view(reinterpret_cast<const char*>(m_buffer.data()), length)))
            return false;
        // Counted after a successful write. Relaxed order is enough because the counter publishes
        // no other data.
        m_samplesWritten.fetch_add(1, std::memory_order_relaxed);
    }
    return true;
}

#pragma once
// CMP4RawAudioJob: the batch's graph-less dump of an MP4/MOV clip's AC-3 or AAC track. The worker
// reads the samples one by one straight behind an ADTS header (AAC), so the file holds the stored
// frames back to back. It runs as the metadata exporters do (the same worker, error kinds, owner
// message and cancel by deletion); its progress counts samples.

#include "core/export/MetaExportWorker.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Mpeg4DemuxNamespace {
class CMP4RawReader;
}

class CMP4RawAudioJob : public CMetaExportWorker {
public:
    CMP4RawAudioJob();
    ~CMP4RawAudioJob() override;

    // True when the clip's audio can be dumped; otherwise the error kind (6 for a track this job
    // does not write, broken sizes or a file too small) and LastError say why.
    bool Open(const char* source) override;
    // Stops a running worker after its current sample, closes the output and frees the job.
    void Delete() { delete this; }

    int32_t AudioKind() const { return m_kind; }
    int64_t SampleCount() const { return m_sampleCount; }
    int64_t GetProgress() const override { return m_samplesWritten.load(std::memory_order_relaxed); }
    int64_t GetProgressTotal() const override { return m_sampleCount; }
    const std::string& LastError() const { return m_errorText; }

protected:
    bool IsOpen() const override { return m_reader != nullptr; }
    bool Export() override;

private:
    bool Refuse(int32_t kind, DWORD systemError, const std::string& text);

    std::unique_ptr<Mpeg4DemuxNamespace::CMP4RawReader> m_reader;
    int32_t m_kind = 0;
    std::vector<uint8_t> m_buffer;
    size_t m_dataStart = 0;
    int64_t m_sampleCount = 0;
    std::atomic<int64_t> m_samplesWritten{0};
    std::string m_errorText;
};

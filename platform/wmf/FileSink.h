#pragma once
// The writer's file sink. Each writing pass goes into a new file beside the named one, which
// takes the name only when the pass ends well; a failed write is reported to the advised status
// callbacks (WMT_ERROR with the write's own error) and the pass's file removed at its end, so a
// file of that name from before stays as it was.

#include "wmf/StatusCallbacks.h"
#include "wmf/WmsdkInterfaces.h"

#include "com/ComObject.h"

#include <mutex>
#include <string>

class KobuWriterFileSink final : public KobuComObject<KobuWriterFileSink, IWMWriterFileSink3, IWMRegisterCallback> {
public:
    KobuWriterFileSink() = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;

    // IWMWriterSink
    HRESULT OnHeader(INSSBuffer* pHeader) override;
    HRESULT IsRealTime(BOOL* pfRealTime) override;
    HRESULT AllocateDataUnit(DWORD cbDataUnit, INSSBuffer** ppDataUnit) override;
    HRESULT OnDataUnit(INSSBuffer* pDataUnit) override;
    HRESULT OnEndWriting() override;
    // IWMWriterFileSink3
    HRESULT Open(LPCSTR pwszFilename) override;
    HRESULT GetFileSize(QWORD* pcbFile) override;
    HRESULT Close() override;
    HRESULT SetAutoIndexing(BOOL fDoAutoIndexing) override;
    HRESULT GetAutoIndexing(BOOL* pfAutoIndexing) override;
    // IWMRegisterCallback
    HRESULT Advise(IWMStatusCallback* pCallback, void* pvContext) override;
    HRESULT Unadvise(IWMStatusCallback* pCallback, void* pvContext) override;

private:
    friend class KobuComObject<KobuWriterFileSink, IWMWriterFileSink3, IWMRegisterCallback>;
    ~KobuWriterFileSink() override;
    // Creates the pass's file; under the lock.
    HRESULT CreatePassFile();
    // Closes and removes it; under the lock.
    void DiscardPassFile();
    // Writes at a place of the pass's file; a failure is kept and reported.
    HRESULT WriteAt(uint64_t position, INSSBuffer* buffer, DWORD* length);
    // Keeps the first failure of a pass for its report.
    HRESULT Fail(HRESULT hr);
    // Reports a kept failure once, outside the lock.
    void ReportFailure();
    HRESULT EndPass();

    std::mutex m_mutex;
    KobuStatusCallbacks m_callbacks;
    std::string m_name;
    std::string m_passName;
    int m_fd = -1;
    uint64_t m_position = 0;
    uint64_t m_size = 0;
    HRESULT m_failure = S_OK;
    HRESULT m_report = S_OK;  // a failure not reported yet
    BOOL m_autoIndexing = TRUE;
};

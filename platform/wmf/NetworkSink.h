#pragma once
// The writer's network sink: serves the stream over HTTP on a port of this machine. Each client
// that asks gets the current header and then the data as it is written; a client that cannot keep
// up is dropped. The header that comes after the data cannot be sent (E_NOTIMPL): clients have
// the stream as it was broadcast.

#include "wmf/StatusCallbacks.h"
#include "wmf/WmsdkInterfaces.h"

#include "com/ComObject.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

class KobuWriterNetworkSink final : public KobuComObject<KobuWriterNetworkSink, IWMWriterNetworkSink,
                                                         IWMRegisterCallback> {
public:
    KobuWriterNetworkSink() = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;

    // IWMWriterSink
    HRESULT OnHeader(INSSBuffer* pHeader) override;
    HRESULT IsRealTime(BOOL* pfRealTime) override;
    HRESULT AllocateDataUnit(DWORD cbDataUnit, INSSBuffer** ppDataUnit) override;
    HRESULT OnDataUnit(INSSBuffer* pDataUnit) override;
    HRESULT OnEndWriting() override;
    // IWMWriterNetworkSink
    HRESULT Open(DWORD* pdwPortNum) override;
    HRESULT Disconnect() override;
    HRESULT Close() override;
    // IWMRegisterCallback
    HRESULT Advise(IWMStatusCallback* pCallback, void* pvContext) override;
    HRESULT Unadvise(IWMStatusCallback* pCallback, void* pvContext) override;

private:
    struct Client {
        int fd = -1;
        std::string request;  // until its blank line
        bool answered = false;
        bool closing = false;  // closes once what it has is sent
        std::vector<BYTE> pending;
        size_t sent = 0;  // of pending
    };

    friend class KobuComObject<KobuWriterNetworkSink, IWMWriterNetworkSink, IWMRegisterCallback>;
    ~KobuWriterNetworkSink() override;
    void Serve();
    void Wake();
    // Under the lock.
    void Accept();
    bool ReadRequest(Client& client);
    bool SendPending(Client& client);
    void Queue(Client& client, const BYTE* data, size_t size);
    void DropClients();

    std::mutex m_mutex;
    KobuStatusCallbacks m_callbacks;
    int m_listen = -1;
    int m_wake = -1;
    bool m_stop = false;
    std::thread m_thread;
    std::vector<Client> m_clients;
    std::vector<BYTE> m_header;  // of the pass being written
    bool m_dataSent = false;
};

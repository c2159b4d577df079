/*
 * Broadcasts writing passes to TCP clients from a single serving thread. The writer's calls only
 * append bytes to per-client queues and wake that thread through an eventfd; accepting, receiving
 * and sending happen in Serve. One mutex guards the clients, header and flags, and is free while
 * poll sleeps so that the writer can queue. A pass runs OnHeader, then OnDataUnit calls, then
 * OnEndWriting, which makes way for the next header.
 */
#include "wmf/NetworkSink.h"

#include "wmf/NsBuffer.h"
#include "wmf/Wmsdk.h"

#include "win32/Kernel.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxRequest = 8192;
constexpr size_t kMaxPending = 16u << 20;
constexpr size_t kMaxClients = 64;
constexpr DWORD kAddressInUse = 10048;  // WSAEADDRINUSE
// With no Content-Length, the closing of the connection marks the end of the body.
constexpr char kAnswer[] = "HTTP/1.0 200 OK\r\nContent-Type: video/x-ms-asf\r\nConnection: close\r\n\r\n";

HRESULT FromErrno(int err)
{
    return HRESULT_FROM_WIN32(err == EADDRINUSE ? kAddressInUse : KobuWin32ErrorFromErrno(err));
}

} // namespace

HRESULT WMCreateWriterNetworkSink(IWMWriterNetworkSink** ppSink)
{
    if (!ppSink)
        return E_POINTER;
    *ppSink = new (std::nothrow) KobuWriterNetworkSink();
    return *ppSink ? S_OK : E_OUTOFMEMORY;
}

KobuWriterNetworkSink::~KobuWriterNetworkSink() { Close(); }

HRESULT KobuWriterNetworkSink::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IWMWriterSink || riid == IID_IWMWriterNetworkSink)
        *ppv = static_cast<IWMWriterNetworkSink*>(this);
    else if (riid == IID_IWMRegisterCallback)
        *ppv = static_cast<IWMRegisterCallback*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT KobuWriterNetworkSink::Open(DWORD* pdwPortNum)
{
    if (!pdwPortNum)
        return E_POINTER;
    if (*pdwPortNum > 65535)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_listen >= 0)
        return NS_E_INVALID_REQUEST;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return FromErrno(errno);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(uint16_t(*pdwPortNum));
    socklen_t length = sizeof(address);
    // Port 0 lets the system choose a free port, so getsockname reads back the number really bound
    // for the caller.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Saved first, since close may overwrite errno.
        const int err = errno;
        close(fd);
        return FromErrno(err);
    }
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        const int err = errno;
        close(fd);
        return FromErrno(err);
    }
    m_listen = fd;
    m_stop = false;
    *pdwPortNum = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
    return S_OK;
}

HRESULT KobuWriterNetworkSink::Close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_listen < 0)
            return S_OK;
        m_stop = true;
    }
    // The lock is released before the join: Serve needs it to see m_stop, so joining under it
    // would deadlock. The wake ends a poll that has no timeout. The listening socket and the
    // eventfd are closed only once the thread is gone, since it polls both.
    Wake();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    DropClients();
    close(m_listen);
    close(m_wake);
    m_listen = m_wake = -1;
    return S_OK;
}

HRESULT KobuWriterNetworkSink::Disconnect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    DropClients();
    return S_OK;
}

void KobuWriterNetworkSink::DropClients()
{
    for (Client& c : m_clients)
        close(c.fd);
    m_clients.clear();
}

void KobuWriterNetworkSink::Wake()
{
    if (m_wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(m_wake, &one, sizeof(one));
    }
}

void KobuWriterNetworkSink::Queue(Client& client, const BYTE* data, size_t size)
{
    // Sent bytes go first so that the limit counts only what still waits: with 16,000,000 pending
    // and 4,000,000 sent, 12,000,000 remain and a unit of 1,000,000 fits under 16,777,216.
    if (client.sent) {
        client.pending.erase(client.pending.begin(), client.pending.begin() + ptrdiff_t(client.sent));
        client.sent = 0;
    }
    if (client.pending.size() + size > kMaxPending) {
        // Too slow for the stream: it goes.
        client.closing = true;
        client.pending.clear();
        // The client is not erased here because callers still hold a reference to it. The shutdown
        // makes its socket report to poll, and Serve then closes and removes it.
        shutdown(client.fd, SHUT_RDWR);
        return;
    }
    client.pending.insert(client.pending.end(), data, data + size);
}

void KobuWriterNetworkSink::Accept()
{
    for (;;) {
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        // The surplus connection is accepted and closed at once; left waiting, it would keep the
        // listening socket readable and poll would return over and over.
        if (m_clients.size() >= kMaxClients) {
            close(fd);
            continue;
        }
        Client c;
        c.fd = fd;
        m_clients.push_back(std::move(c));
    }
}

bool KobuWriterNetworkSink::ReadRequest(Client& client)
{
    char buffer[1024];
    for (;;) {
        const ssize_t n = recv(client.fd, buffer, sizeof(buffer), 0);
        if (n == 0)
            return false;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (client.answered)
            continue;  // whatever follows the request is not read
        // Pieces are gathered because the blank line may be split over reads. Without one, eight
        // full reads of 1024 bytes make 8192 and pass; a ninth makes 9216 and the client is
        // dropped.
        client.request.append(buffer, size_t(n));
        if (client.request.find("\r\n\r\n") != std::string::npos) {
            client.answered = true;
            client.request.clear();
            Queue(client, reinterpret_cast<const BYTE*>(kAnswer), sizeof(kAnswer) - 1);
            // Without a header yet, the client gets only the answer; being marked answered, it
            // receives the header from OnHeader later.
            if (!m_header.empty())
                Queue(client, m_header.data(), m_header.size());
        } else if (client.request.size() > kMaxRequest) {
            return false;
        }
    }
}

bool KobuWriterNetworkSink::SendPending(Client& client)
{
    // A full socket buffer ends the loop with true, and sent marks where the next POLLOUT goes on.
    // MSG_NOSIGNAL turns a broken connection into an error instead of a SIGPIPE.
    while (client.sent < client.pending.size()) {
        const ssize_t n = send(client.fd, client.pending.data() + client.sent, client.pending.size() - client.sent,
                               MSG_NOSIGNAL);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        client.sent += size_t(n);
    }
    client.pending.clear();
    client.sent = 0;
    return !client.closing;
}

void KobuWriterNetworkSink::Serve()
{
    std::vector<pollfd> fds;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return;
            fds.assign({{m_listen, POLLIN, 0}, {m_wake, POLLIN, 0}});
            // Idle sockets are mostly writable, so asking for POLLOUT without need would make the
            // loop spin. A closing client with an empty queue does need it, so that SendPending
            // runs and has it dropped.
            for (const Client& c : m_clients)
                fds.push_back({c.fd, short(POLLIN | (c.pending.size() > c.sent || c.closing ? POLLOUT : 0)), 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop)
            return;
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            [[maybe_unused]] const ssize_t n = read(m_wake, &count, sizeof(count));
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            // Looked up by descriptor, as Disconnect may have emptied the list while poll ran
            // without the lock.
            const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                         [&](const Client& c) { return c.fd == fds[i].fd; });
            if (it == m_clients.end())
                continue;  // dropped meanwhile
            bool keep = true;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                keep = ReadRequest(*it);
            if (keep)
                keep = SendPending(*it);
            if (!keep) {
                close(it->fd);
                m_clients.erase(it);
            }
        }
        // New clients come last: accept4 may reuse the number of a descriptor closed meanwhile,
        // and the loop above would apply old poll results to the new client.
        if (fds[0].revents & POLLIN)
            Accept();
    }
}

HRESULT KobuWriterNetworkSink::OnHeader(INSSBuffer* pHeader)
{
    if (!pHeader)
        return E_POINTER;
    BYTE* data = nullptr;
    DWORD length = 0;
    HRESULT hr = pHeader->GetBufferAndLength(&data, &length);
    if (FAILED(hr))
        return hr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_dataSent)
            return E_NOTIMPL;
        m_header.assign(data, data + length);
        for (Client& c : m_clients)
            if (c.answered && !c.closing)
                Queue(c, data, length);
    }
    Wake();
    return S_OK;
}

HRESULT KobuWriterNetworkSink::IsRealTime(BOOL* pfRealTime)
{
    if (!pfRealTime)
        return E_POINTER;
    *pfRealTime = TRUE;
    return S_OK;
}

HRESULT KobuWriterNetworkSink::AllocateDataUnit(DWORD cbDataUnit, INSSBuffer** ppDataUnit)
{
    if (!ppDataUnit)
        return E_POINTER;
    *ppDataUnit = KobuNsBuffer::Create(cbDataUnit);
    return *ppDataUnit ? S_OK : E_OUTOFMEMORY;
}

HRESULT KobuWriterNetworkSink::OnDataUnit(INSSBuffer* pDataUnit)
{
    if (!pDataUnit)
        return E_POINTER;
    BYTE* data = nullptr;
    DWORD length = 0;
    HRESULT hr = pDataUnit->GetBufferAndLength(&data, &length);
    if (FAILED(hr))
        return hr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dataSent = true;
        for (Client& c : m_clients)
            if (c.answered && !c.closing)
                Queue(c, data, length);
    }
    Wake();
    return S_OK;
}

HRESULT KobuWriterNetworkSink::OnEndWriting()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Answered clients close once their queue is sent; those still sending their request stay
        // connected and can get the next pass.
        m_header.clear();
        m_dataSent = false;
        for (Client& c : m_clients)
            if (c.answered)
                c.closing = true;
    }
    Wake();
    return S_OK;
}

HRESULT KobuWriterNetworkSink::Advise(IWMStatusCallback* pCallback, void* pvContext)
{
    return m_callbacks.Advise(pCallback, pvContext);
}

HRESULT KobuWriterNetworkSink::Unadvise(IWMStatusCallback* pCallback, void* pvContext)
{
    return m_callbacks.Unadvise(pCallback, pvContext);
}

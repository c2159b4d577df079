#pragma once
// The thread that encodes one video input's pictures while the caller goes on to its next: a
// queue of a few samples, taken in order; the caller waits only while the queue is full.

#include "wmf/WmsdkInterfaces.h"

#include "com/ComPtr.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class KobuEncodeWorker {
public:
    using Encode = std::function<void(INSSBuffer* sample, QWORD time)>;

    explicit KobuEncodeWorker(Encode encode);
    KobuEncodeWorker(const KobuEncodeWorker&) = delete;
    KobuEncodeWorker& operator=(const KobuEncodeWorker&) = delete;
    // Encodes what is queued, then ends the thread.
    ~KobuEncodeWorker();

    void Push(INSSBuffer* sample, QWORD time);
    // Returns once every sample pushed has been encoded.
    void Drain();

private:
    struct Job {
        CComPtr<INSSBuffer> sample;
        QWORD time;
    };
    void Run();

    static constexpr size_t kQueued = 2;
    Encode m_encode;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

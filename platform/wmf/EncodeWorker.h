#pragma once
// The thread that encodes one video input's pictures while the caller converts its next: jobs
// run in the order given, and the caller waits only while a few are queued.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class KobuEncodeWorker {
public:
    KobuEncodeWorker();
    KobuEncodeWorker(const KobuEncodeWorker&) = delete;
    KobuEncodeWorker& operator=(const KobuEncodeWorker&) = delete;
    // Runs what is queued, then ends the thread.
    ~KobuEncodeWorker();

    void Push(std::function<void()> job);
    // Returns once every job pushed has run.
    void Drain();

private:
    void Run();

    static constexpr size_t kQueued = 2;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

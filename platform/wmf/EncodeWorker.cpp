/*
 * Runs queued jobs one by one on its own thread. Pushers, drainers and the worker wait on one
 * condition variable, hence notify_all.
 */
#include "wmf/EncodeWorker.h"

KobuEncodeWorker::KobuEncodeWorker() : m_thread([this] { Run(); }) {}

KobuEncodeWorker::~KobuEncodeWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void KobuEncodeWorker::Push(std::function<void()> job)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_jobs.size() < kQueued; });
    m_jobs.push_back(std::move(job));
    m_changed.notify_all();
}

void KobuEncodeWorker::Drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_jobs.empty() && !m_busy; });
}

void KobuEncodeWorker::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return !m_jobs.empty() || m_stop; });
        // Stopping counts only once the queue is empty.
        if (m_jobs.empty())
            return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        m_changed.notify_all();
        // Unlocked so that Push can go on; m_busy keeps Drain waiting meanwhile.
        lock.unlock();
        job();
        // Frees the job's captures before Drain can return.
        job = nullptr;
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

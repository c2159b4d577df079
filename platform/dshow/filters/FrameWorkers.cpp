/*
 * Spreads jobs over threads and restores their order afterwards. Add appends to a queue, each
 * worker takes the first job not started and works on it without the lock, then DeliverReady
 * empties the queue from the front as far as jobs are done. m_mutex guards the queue, the flags
 * and the first delivery failure; m_roomCond wakes WaitForRoom, WaitDelivered and Drop. Add itself
 * does not wait, so a caller keeps the queue bounded by calling WaitForRoom first.
 */
#include "dshow/filters/FrameWorkers.h"

bool KobuFrameWorkers::Start(int workers, int jobsPerWorker, Work work, Deliver deliver)
{
    // The old threads use m_work and m_deliver without the lock, so they have to be gone before
    // these are replaced.
    Stop();
    std::lock_guard<std::mutex> guard(m_mutex);
    m_work = std::move(work);
    m_deliver = std::move(deliver);
    m_jobsPerWorker = std::max(jobsPerWorker, 1);
    m_quit = false;
    m_hrDeliver = S_OK;
    for (int i = 0; i < std::max(workers, 1); ++i) {
        try {
            m_workers.emplace_back([this, i] { WorkerLoop(i); });
        } catch (...) {
            break;
        }
    }
    return !m_workers.empty();
}

void KobuFrameWorkers::Stop()
{
    Drop();
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_quit = true;
    }
    m_workCond.notify_all();
    m_roomCond.notify_all();
    for (auto& t : m_workers)
        if (t.joinable())
            t.join();
    m_workers.clear();
}

HRESULT KobuFrameWorkers::WaitForRoom()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Four workers with two jobs each give room for eight; with eight queued, the caller waits
    // until one leaves the queue for delivery.
    m_roomCond.wait(lock, [&] {
        return m_quit || m_jobs.size() < size_t(m_jobsPerWorker) * std::max<size_t>(m_workers.size(), 1);
    });
    if (m_quit)
        return VFW_E_WRONG_STATE;
    return m_hrDeliver;
}

void KobuFrameWorkers::Add(std::shared_ptr<Job> job)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool done = job->done;
    m_jobs.push_back(std::move(job));
    if (done) {
        // Nothing to work on: it goes out here when it is the first.
        DeliverReady(lock);
        return;
    }
    lock.unlock();
    m_workCond.notify_one();
}

void KobuFrameWorkers::WorkerLoop(int index)
{
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            auto waiting = [&] {
                for (auto& j : m_jobs)
                    if (!j->started)
                        return j;
                return std::shared_ptr<Job>();
            };
            m_workCond.wait(lock, [&] { return m_quit || waiting(); });
            if (m_quit)
                return;
            job = waiting();
            // Marked under the same lock that found it, so that no second worker takes it.
            job->started = true;
        }
        const bool ok = m_work(index, *job);
        std::unique_lock<std::mutex> lock(m_mutex);
        job->ok = ok;
        job->done = true;
        job.reset();
        DeliverReady(lock);
    }
}

void KobuFrameWorkers::DeliverReady(std::unique_lock<std::mutex>& lock)
{
    // One thread delivers at a time, the jobs that are done from the first on; the worker that
    // finished a frame hands it on itself, while its picture is still in this processor's cache.
    if (m_delivering) {
        if (m_dropping)
            m_roomCond.notify_all();
        return;
    }
    m_delivering = true;
    // If job 1 is in work and 2 and 3 are done, nothing goes out; the worker finishing 1 then
    // delivers all three. A job done meanwhile is found when the lock is taken again.
    while (!m_jobs.empty() && m_jobs.front()->done) {
        std::shared_ptr<Job> job = m_jobs.front();
        m_jobs.pop_front();
        const bool flushing = m_flushing;
        lock.unlock();
        m_roomCond.notify_all();
        const HRESULT hr = m_deliver(*job, flushing);
        if (job->output) {
            job->output->Release();
            job->output = nullptr;
        }
        job.reset();
        lock.lock();
        // The first failure stays until the next Start and reaches the caller through WaitForRoom;
        // later jobs are still handed on.
        if (FAILED(hr) && SUCCEEDED(m_hrDeliver))
            m_hrDeliver = hr;
    }
    m_delivering = false;
    lock.unlock();
    m_roomCond.notify_all();
    lock.lock();
}

void KobuFrameWorkers::WaitDelivered()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // An empty queue is not enough, as the last job leaves it before its delivery ends.
    m_roomCond.wait(lock, [&] { return m_quit || m_workers.empty() || (m_jobs.empty() && !m_delivering); });
}

void KobuFrameWorkers::Drop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (auto& j : m_jobs)
        if (!j->started)
            j->started = j->done = true;
    m_dropping = true;
    // Jobs in a worker's hands finish; a delivery under way ends.
    m_roomCond.wait(lock, [&] {
        for (auto& j : m_jobs)
            if (!j->done)
                return false;
        return !m_delivering;
    });
    for (auto& j : m_jobs)
        if (j->output) {
            j->output->Release();
            j->output = nullptr;
        }
    m_jobs.clear();
    m_dropping = false;
}

void KobuFrameWorkers::SetFlushing(bool flushing)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_flushing = flushing;
}

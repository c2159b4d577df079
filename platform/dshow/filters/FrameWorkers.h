#pragma once
// Frames worked on by several threads at once and handed on in the order they came, each as soon as
// it and those before it are done: the workers of the DV decoder and encoder. Each job carries the
// output sample its worker fills; a worker keeps what it works with (a codec) to itself. The worker
// that finishes the first frame waiting also hands it on (and those done after it), so a picture
// goes downstream from the processor whose cache holds it, without waking another thread.

#include "dshow/base/Streams.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class KobuFrameWorkers {
public:
    struct Job {
        virtual ~Job()
        {
            if (output)
                output->Release();
        }
        IMediaSample* output = nullptr;  // one reference; the delivery may take it over
        bool started = false;            // set both to skip the work
        bool done = false;
        bool ok = false;                 // what the work answered
    };
    // Runs on worker `index` (0 ... workers − 1); true when it made the output.
    using Work = std::function<bool(int index, Job& job)>;
    // Runs on one thread at a time, job by job in order; flushing: the output goes nowhere. What it
    // leaves in job.output is released afterwards.
    using Deliver = std::function<HRESULT(Job& job, bool flushing)>;

    KobuFrameWorkers() = default;
    KobuFrameWorkers(const KobuFrameWorkers&) = delete;
    KobuFrameWorkers& operator=(const KobuFrameWorkers&) = delete;
    ~KobuFrameWorkers() { Stop(); }

    // workers threads (at least 1); false when none could start.
    bool Start(int workers, int jobsPerWorker, Work work, Deliver deliver);
    // Up to count workers, each opened by open (the first that fails ends the row) into workers, and a
    // thread for each that works on a job with work(worker, job); false when none opened.
    template <class Worker, class Open, class WorkOn>
    bool StartEach(std::vector<std::unique_ptr<Worker>>& workers, int count, int jobsPerWorker, Open open,
                   WorkOn work, Deliver deliver)
    {
        Stop();
        workers.clear();
        for (int i = 0; i < count; ++i) {
            auto worker = std::make_unique<Worker>();
            if (!open(*worker))
                break;
            workers.push_back(std::move(worker));
        }
        if (workers.empty())
            return false;
        return Start(
            int(workers.size()), jobsPerWorker,
            [&workers, work](int index, Job& job) { return work(*workers[size_t(index)], job); }, std::move(deliver));
    }
    void Stop();
    // Waits until there is room for another job: S_OK, the failure of an earlier delivery, or
    // VFW_E_WRONG_STATE when stopping.
    HRESULT WaitForRoom();
    void Add(std::shared_ptr<Job> job);
    // Until every job so far has gone out.
    void WaitDelivered();
    // Jobs not started never start, those in work finish, none of them is delivered.
    void Drop();
    // While set, finished jobs are delivered as flushing.
    void SetFlushing(bool flushing);

private:
    void WorkerLoop(int index);
    // Hands on the jobs that are done from the first on, unless another thread does; called and
    // left with the lock held.
    void DeliverReady(std::unique_lock<std::mutex>& lock);

    Work m_work;
    Deliver m_deliver;
    int m_jobsPerWorker = 2;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_workCond;  // a job is waiting
    std::condition_variable m_roomCond;  // a job went out, or one is done while dropping
    std::deque<std::shared_ptr<Job>> m_jobs;  // in stream order
    bool m_delivering = false;  // a thread is handing jobs on
    bool m_quit = false;
    bool m_flushing = false;
    bool m_dropping = false;  // Drop waits for the jobs in work
    HRESULT m_hrDeliver = S_OK;
};

#pragma once
// A long computation that nobody watches frame by frame (a burn-in job) runs its threads as a batch.
// Under SCHED_BATCH a thread that wakes (a decoded picture, a queued sample) waits for the running
// thread's time slice instead of preempting it, so the encoder's workers keep their caches and the
// job switches threads far less often. Its share of the processors is unchanged, and other
// programs' interactive threads still preempt it.

// Makes the calling thread, and every thread started afterwards by it or by those threads, a batch
// thread. False, with errno set, when the system refuses.
bool KobuScheduleAsBatch();

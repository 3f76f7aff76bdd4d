/*
 * Spreads the indices of a list over the calling thread and a set of long-lived helpers. ForEach
 * publishes the job and raises the generation under the mutex, wakes the helpers, works as worker
 * 0 and waits until busy_ is zero. Calls to ForEach must not overlap, because they share one set
 * of job fields.
 */
#include "update/worker_pool.h"

#include <system_error>
#include <utility>

namespace launcher {

WorkerPool::WorkerPool(std::size_t threads) {
    // Starts at 1 because worker 0 is the thread that calls ForEach.
    for (std::size_t i = 1; i < threads; ++i) {
        try {
            helpers_.emplace_back([this, i] { HelperLoop(i); });
        } catch (const std::system_error&) {
            break;  // fewer helpers; the caller still does the work
        }
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

void WorkerPool::ForEach(std::size_t count, const Task& task) {
    if (count == 0) return;
    std::unique_lock lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    // Every helper must check out of each generation, even one that gets no index, so task stays
    // valid until the last of them is done with it.
    busy_ = Size();
    failure_ = nullptr;
    ++generation_;
    lock.unlock();
    wake_.notify_all();
    Work(0);
    lock.lock();
    finished_.wait(lock, [this] { return busy_ == 0; });
    task_ = nullptr;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void WorkerPool::HelperLoop(std::size_t worker) {
    std::size_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // Comparing generations lets a helper that was not yet waiting at the notify still see
            // the new job.
            wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
            if (quit_) return;
            seen = generation_;
        }
        Work(worker);
    }
}

// Takes indices until none is left, then reports that this worker is done.
void WorkerPool::Work(std::size_t worker) {
    for (;;) {
        std::size_t index = 0;
        {
            std::lock_guard lock(mutex_);
            // After a failure no further index is handed out; tasks already running finish, and
            // only the first exception is kept.
            if (next_ >= count_ || failure_) break;
            index = next_++;
        }
        try {
            (*task_)(worker, index);
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
        }
    }
    std::lock_guard lock(mutex_);
    if (--busy_ == 0) finished_.notify_all();
}

}  // namespace launcher

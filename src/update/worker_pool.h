#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace launcher {

// A few threads kept for one task (hashing the files of a scan, staging the
// files of an apply) that hand out indices of a list, so that threads are started once
// and not per file. The caller's thread works too.
class WorkerPool {
public:
    // threads: how many run at once, the caller included; at least 1. A helper thread
    // that cannot be started leaves fewer.
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // (worker number below Size(), index in the list)
    using Task = std::function<void(std::size_t, std::size_t)>;

    // Runs task for every index below count, each once, and returns when all have ended.
    // An exception of a task is thrown here once the others have ended.
    void ForEach(std::size_t count, const Task& task);

    std::size_t Size() const { return helpers_.size() + 1; }

private:
    void HelperLoop(std::size_t worker);
    void Work(std::size_t worker);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::vector<std::thread> helpers_;
    const Task* task_ = nullptr;
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    std::size_t busy_ = 0;
    std::size_t generation_ = 0;
    bool quit_ = false;
    std::exception_ptr failure_;
};

}  // namespace launcher

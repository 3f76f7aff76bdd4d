/*
 * Passes calls from a requesting thread to a detached helper through one Shared block guarded by a
 * mutex. Run posts a call and waits; ServeCalls takes it, runs it unlocked and publishes the
 * outcome. One condition serves both directions, so each side rechecks its own flags on waking.
 * There is a single call slot, so Run is meant for one requester at a time.
 */
#include "update/blocking_call.h"

#include <mutex>
#include <thread>

#include "core/stop_wait.h"
#include <vector>

namespace launcher {

struct BlockingCallThread::Shared {
    SlimMutex mutex;
    StopAwareCondition changed;
    Call call;  // set while a call waits to be run
    bool pending = false;
    bool running = false;
    bool finished = false;
    bool quit = false;
    Outcome outcome;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kBufferBytes);
};

BlockingCallThread::BlockingCallThread(std::stop_token stop)
    : stop_(std::move(stop)), shared_(std::make_shared<Shared>()) {}

BlockingCallThread::~BlockingCallThread() {
    if (!started_) return;
    Call dropped;
    std::unique_lock lock(shared_->mutex);
    // The helper is told to leave but not waited for, so a blocked call cannot hold up
    // destruction.
    shared_->quit = true;
    shared_->pending = false;
    dropped = std::move(shared_->call);  // destroyed after the lock is given back
    shared_->changed.NotifyAll();
}

void BlockingCallThread::StartThread() {
    std::thread(ServeCalls, shared_).detach();
    started_ = true;
}

std::optional<BlockingCallThread::Outcome> BlockingCallThread::Run(Call call) {
    if (stop_.stop_requested()) return std::nullopt;
    if (!started_) StartThread();
    std::unique_lock lock(shared_->mutex);
    // A call that an earlier stop left running still owns the helper.
    if (shared_->running) return std::nullopt;
    shared_->call = std::move(call);
    shared_->pending = true;
    // Left true from the previous call, this would end the wait at once with the old outcome.
    shared_->finished = false;
    shared_->changed.NotifyAll();
    if (!shared_->changed.Wait(lock, stop_, [&] { return shared_->finished; })) return std::nullopt;
    return shared_->outcome;
}

// Takes no lock, so read it only after Run has given an outcome and before the next Run.
const std::uint8_t* BlockingCallThread::buffer() const { return shared_->buffer.data(); }

void BlockingCallThread::ServeCalls(std::shared_ptr<Shared> shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.Wait(lock, [&] { return shared->quit || shared->pending; });
        if (shared->quit) return;
        Call call = std::move(shared->call);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly.
        shared->call = nullptr;
        shared->pending = false;
        shared->running = true;
        // With the lock held during the call, neither a stopped Run nor the destructor could
        // proceed until it returned.
        lock.unlock();
        const Outcome outcome = call(shared->buffer.data());
        call = nullptr;  // what it captured goes without the lock held
        lock.lock();
        shared->running = false;
        shared->outcome = outcome;
        shared->finished = true;
        shared->changed.NotifyAll();
    }
}

}  // namespace launcher

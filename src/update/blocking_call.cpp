#include "update/blocking_call.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "core/detached_thread.h"
#include "core/stop_wait.h"

namespace launcher {

enum class HelperTask { None, Call, Stream };

struct HelperState {
    SlimMutex mutex;
    StopAwareCondition changed;
    HelperTask task = HelperTask::None;  // posted or running; None once it has finished
    bool quit = false;                   // abandoned, or its pool is gone
    BlockingCallThread::Call call;
    BlockingOutcome outcome;
    bool finished = false;  // the last posted call has finished

    BlockingCallThread::ReadCall read;
    std::vector<std::uint8_t> ring;
    std::uint64_t produced = 0;
    std::uint64_t consumed = 0;
    bool streamEnded = false;
    BlockingOutcome streamEnd;
    bool consumerWaiting = false;
    bool producerWaiting = false;

    std::uint64_t Available() const { return produced - consumed; }
    std::size_t Offset(std::uint64_t position) const { return static_cast<std::size_t>(position % ring.size()); }
    // Free room in one piece after what was produced.
    std::uint32_t Room() const {
        const std::uint64_t free = ring.size() - Available();
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(free, ring.size() - Offset(produced)));
    }
    // Unused bytes in one piece.
    std::uint32_t Ready() const {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(Available(), ring.size() - Offset(consumed)));
    }
};

struct HelperShelf {
    mutable SlimMutex mutex;
    bool closed = false;
    std::vector<std::shared_ptr<HelperState>> idle;
};

namespace {

using Lock = std::unique_lock<SlimMutex>;

void RunPostedCall(HelperState& state, Lock& lock) {
    BlockingCallThread::Call call = std::move(state.call);
    state.call = nullptr;
    lock.unlock();
    BlockingOutcome outcome = call();
    call = nullptr;  // what it captured goes without the lock held
    lock.lock();
    state.outcome = outcome;
    state.finished = true;
    state.task = HelperTask::None;
    state.changed.NotifyAll();
}

void ReadStream(HelperState& state, Lock& lock) {
    BlockingCallThread::ReadCall read = std::move(state.read);
    state.read = nullptr;
    for (;;) {
        state.producerWaiting = true;
        state.changed.Wait(lock, [&] { return state.quit || state.Room() > 0; });
        state.producerWaiting = false;
        if (state.quit) break;
        std::uint8_t* into = state.ring.data() + state.Offset(state.produced);
        const std::uint32_t room = state.Room();
        lock.unlock();
        const BlockingOutcome outcome = read(into, room);
        lock.lock();
        if (!outcome.ok || outcome.bytes == 0) {
            state.streamEnd = outcome;
            state.streamEnded = true;
            state.task = HelperTask::None;
            state.changed.NotifyAll();
            break;
        }
        state.produced += std::min(outcome.bytes, room);
        if (state.consumerWaiting && state.Available() >= BlockingCallThread::kWakeBytes) state.changed.NotifyAll();
    }
    lock.unlock();
    read = nullptr;
    lock.lock();
}

// The helper's life: run each posted task, leave when told to.
void ServeTasks(const std::shared_ptr<HelperState>& state) {
    Lock lock(state->mutex);
    for (;;) {
        state->changed.Wait(lock, [&] { return state->quit || state->task != HelperTask::None; });
        if (state->quit) break;
        if (state->task == HelperTask::Call) RunPostedCall(*state, lock);
        else ReadStream(*state, lock);
        if (state->quit) break;
    }
    // Anything still posted goes without the lock held.
    BlockingCallThread::Call call = std::move(state->call);
    BlockingCallThread::ReadCall read = std::move(state->read);
    lock.unlock();
}

}  // namespace

BlockingCallThread::BlockingCallThread(std::shared_ptr<HelperState> state, std::shared_ptr<HelperShelf> shelf,
                                       std::stop_token stop)
    : state_(std::move(state)), shelf_(std::move(shelf)), stop_(std::move(stop)) {}

BlockingCallThread::~BlockingCallThread() {
    {
        Lock lock(state_->mutex);
        if (state_->quit || state_->task != HelperTask::None) {
            // A call is still out: the helper ends after it rather than serve anew.
            state_->quit = true;
            state_->changed.NotifyAll();
            return;
        }
        state_->produced = state_->consumed = 0;
        state_->streamEnded = false;
        state_->finished = false;
    }
    std::lock_guard shelfLock(shelf_->mutex);
    if (!shelf_->closed) {
        try {
            shelf_->idle.push_back(state_);
            return;
        } catch (...) {  // no room to keep it: let it end
        }
    }
    Lock lock(state_->mutex);
    state_->quit = true;
    state_->changed.NotifyAll();
}

HelperWait BlockingCallThread::Run(Call call, Clock::time_point deadline, BlockingOutcome& outcome) {
    if (stop_.stop_requested()) return HelperWait::Stopped;
    Lock lock(state_->mutex);
    state_->call = std::move(call);
    state_->finished = false;
    state_->task = HelperTask::Call;
    state_->changed.NotifyAll();
    if (!state_->changed.WaitUntil(lock, stop_, deadline, [&] { return state_->finished; }))
        return stop_.stop_requested() ? HelperWait::Stopped : HelperWait::TimedOut;
    outcome = state_->outcome;
    return HelperWait::Done;
}

void BlockingCallThread::Stream(ReadCall read) {
    Lock lock(state_->mutex);
    if (state_->ring.empty()) state_->ring.resize(kStreamBytes);
    state_->read = std::move(read);
    state_->produced = state_->consumed = 0;
    state_->streamEnded = false;
    state_->task = HelperTask::Stream;
    state_->changed.NotifyAll();
}

HelperWait BlockingCallThread::Next(Clock::time_point deadline, BlockingOutcome& outcome) {
    Lock lock(state_->mutex);
    state_->consumerWaiting = true;
    const bool ready = state_->changed.WaitUntil(
        lock, stop_, deadline, [&] { return state_->Available() > 0 || state_->streamEnded; });
    state_->consumerWaiting = false;
    if (!ready) return stop_.stop_requested() ? HelperWait::Stopped : HelperWait::TimedOut;
    if (state_->Available() > 0) {
        outcome = BlockingOutcome{true, 0, state_->Ready()};
    } else {
        outcome = state_->streamEnd;
        outcome.bytes = 0;
    }
    return HelperWait::Done;
}

const std::uint8_t* BlockingCallThread::data() const {
    std::lock_guard lock(state_->mutex);
    return state_->ring.data() + state_->Offset(state_->consumed);
}

void BlockingCallThread::Consume(std::uint32_t bytes) {
    std::lock_guard lock(state_->mutex);
    state_->consumed += std::min<std::uint64_t>(bytes, state_->Available());
    if (state_->producerWaiting) state_->changed.NotifyAll();
}

HelperPool::HelperPool() : HelperPool(StartDetachedThread) {}

HelperPool::HelperPool(Starter starter) : starter_(std::move(starter)), shelf_(std::make_shared<HelperShelf>()) {}

HelperPool::~HelperPool() {
    std::vector<std::shared_ptr<HelperState>> idle;
    {
        std::lock_guard lock(shelf_->mutex);
        shelf_->closed = true;
        idle.swap(shelf_->idle);
    }
    for (const auto& state : idle) {
        std::lock_guard lock(state->mutex);
        state->quit = true;
        state->changed.NotifyAll();
    }
}

std::unique_ptr<BlockingCallThread> HelperPool::Take(std::stop_token stop) noexcept {
    try {
        std::shared_ptr<HelperState> state;
        {
            std::lock_guard lock(shelf_->mutex);
            if (!shelf_->idle.empty()) {
                state = std::move(shelf_->idle.back());
                shelf_->idle.pop_back();
            }
        }
        const bool fresh = state == nullptr;
        if (fresh) state = std::make_shared<HelperState>();
        std::unique_ptr<BlockingCallThread> helper(new BlockingCallThread(state, shelf_, std::move(stop)));
        if (fresh) {
            bool started = false;
            try {
                started = starter_([state] { ServeTasks(state); });
            } catch (...) {
            }
            if (!started) {
                std::lock_guard lock(state->mutex);
                state->quit = true;  // no thread serves it: never shelve it
                return nullptr;
            }
        }
        return helper;
    } catch (...) {
        return nullptr;
    }
}

std::size_t HelperPool::IdleCount() const {
    std::lock_guard lock(shelf_->mutex);
    return shelf_->idle.size();
}

}  // namespace launcher

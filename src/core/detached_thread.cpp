#include "core/detached_thread.h"

#include <pthread.h>

#include <memory>
#include <utility>

namespace launcher {
namespace {

using Body = std::function<void()>;

// An exception leaving body ends the process, as it does on a std::thread.
void* RunBody(void* raw) noexcept {
    const std::unique_ptr<Body> body(static_cast<Body*>(raw));
    (*body)();
    return nullptr;
}

}  // namespace

bool StartDetachedThread(std::function<void()> body) noexcept {
    std::unique_ptr<Body> owned;
    try {
        owned = std::make_unique<Body>(std::move(body));
    } catch (...) {
        return false;
    }
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    bool started = false;
    if (pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0) {
        pthread_t thread;
        started = pthread_create(&thread, &attributes, RunBody, owned.get()) == 0;
    }
    pthread_attr_destroy(&attributes);
    if (started) owned.release();  // the thread owns it now
    return started;
}

}  // namespace launcher

/*
 * Runs a function on a new thread with a stack of the size asked for, and blocks until it has
 * returned.
 */
#include "platform/thread_stack.h"

#include <cstring>

#include <pthread.h>

namespace norvik::platform {

std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> fn) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(std::string(std::strerror(rc)));
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread{};
    // A refused stack size skips the creation; its error number reaches the return below, past the
    // cleanup.
    if (rc == 0) {
        // The thread borrows fn from this frame, which the join keeps alive.
        rc = pthread_create(
            &thread, &attr,
            [](void* data) -> void* {
                (*static_cast<std::function<void()>*>(data))();
                return nullptr;
            },
            &fn);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace norvik::platform

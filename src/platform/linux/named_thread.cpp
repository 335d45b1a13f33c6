#include "platform/named_thread.h"

#include <pthread.h>

#include <memory>
#include <string>

namespace norvik::platform {
namespace {

struct ThreadStart {
    const std::function<void()>* body;
    std::string name;
    ThreadEnd end = ThreadEnd::completed;
};

void* thread_main(void* arg) {
    auto* start = static_cast<ThreadStart*>(arg);
    set_current_thread_name(start->name);
    try {
        (*start->body)();
    } catch (...) {
        start->end = ThreadEnd::aborted;
    }
    return nullptr;
}

struct DetachedStart {
    std::function<void()> body;
    std::string name;
};

void* detached_main(void* arg) {
    std::unique_ptr<DetachedStart> start(static_cast<DetachedStart*>(arg));
    set_current_thread_name(start->name);
    try {
        start->body();
    } catch (...) {
        // A detached body has nobody to report to; its own code logs.
    }
    return nullptr;
}

}  // namespace

std::expected<void, std::error_code> start_detached_thread(std::string_view name, std::function<void()> body) {
    auto start = std::make_unique<DetachedStart>(DetachedStart{std::move(body), std::string(name)});
    pthread_attr_t attr;
    if (const int err = pthread_attr_init(&attr); err != 0) return std::unexpected(std::error_code(err, std::system_category()));
    int err = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread{};
    if (err == 0) err = pthread_create(&thread, &attr, &detached_main, start.get());
    pthread_attr_destroy(&attr);
    if (err != 0) return std::unexpected(std::error_code(err, std::system_category()));
    start.release();  // the thread owns it now
    return {};
}

void set_current_thread_name(std::string_view name) {
    const std::string cut(name.substr(0, 15));
    pthread_setname_np(pthread_self(), cut.c_str());
}

std::expected<ThreadEnd, std::error_code> run_on_named_thread(std::string_view name, std::size_t stack_bytes,
                                                              const std::function<void()>& body) {
    ThreadStart start{&body, std::string(name)};
    pthread_attr_t attr;
    if (const int err = pthread_attr_init(&attr); err != 0) return std::unexpected(std::error_code(err, std::system_category()));
    int err = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread{};
    if (err == 0) err = pthread_create(&thread, &attr, &thread_main, &start);
    pthread_attr_destroy(&attr);
    if (err != 0) return std::unexpected(std::error_code(err, std::system_category()));
    pthread_join(thread, nullptr);
    return start.end;
}

}  // namespace norvik::platform

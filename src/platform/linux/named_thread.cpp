/*
 * Starts POSIX threads that name themselves and let no C++ exception escape from their body. A
 * caller can wait for one thread and learn whether its body threw, leave one detached, or gather
 * several in a group that joins them. All are made by create_thread and differ in who owns the
 * start record: the waiting caller, the new thread or the group.
 */
#include "platform/named_thread.h"

#include <pthread.h>

#include <memory>
#include <string>

namespace norvik::platform {
namespace {

// Lives on the stack of run_on_named_thread and borrows the body. Both stay valid because that
// function joins the thread before it returns, and the join also makes `end` readable without a
// lock.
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

// Detached and grouped bodies have nobody to report to: their own code logs.
void run_started(DetachedStart& start) {
    set_current_thread_name(start.name);
    try {
        start.body();
    } catch (...) {
    }
}

void* detached_main(void* arg) {
    std::unique_ptr<DetachedStart> start(static_cast<DetachedStart*>(arg));
    run_started(*start);
    return nullptr;
}

void* group_main(void* arg) {
    run_started(*static_cast<DetachedStart*>(arg));
    return nullptr;
}

// The pthread calls return their error number instead of setting errno. A stack size of 0 keeps
// the system's default.
std::expected<pthread_t, std::error_code> create_thread(std::size_t stack_bytes, bool detached, void* (*main)(void*),
                                                        void* arg) {
    pthread_attr_t attr;
    if (const int err = pthread_attr_init(&attr); err != 0) return std::unexpected(std::error_code(err, std::system_category()));
    int err = detached ? pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) : 0;
    if (err == 0 && stack_bytes != 0) err = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread{};
    if (err == 0) err = pthread_create(&thread, &attr, main, arg);
    pthread_attr_destroy(&attr);
    if (err != 0) return std::unexpected(std::error_code(err, std::system_category()));
    return thread;
}

}  // namespace

struct NamedThreadGroup::Thread {
    DetachedStart start;
    pthread_t handle{};
    bool joined = false;
};

NamedThreadGroup::NamedThreadGroup(std::string_view name, std::size_t stack_bytes)
    : name_(name), stack_bytes_(stack_bytes) {}

NamedThreadGroup::~NamedThreadGroup() { join(); }

std::expected<void, std::error_code> NamedThreadGroup::start(std::function<void()> body) {
    // Each record is allocated on its own, so the address given to the thread stays valid when
    // threads_ grows and moves its pointers.
    auto thread = std::make_unique<Thread>(Thread{DetachedStart{std::move(body), name_}});
    const auto handle = create_thread(stack_bytes_, false, &group_main, &thread->start);
    if (!handle) return std::unexpected(handle.error());
    thread->handle = *handle;
    threads_.push_back(std::move(thread));
    return {};
}

void NamedThreadGroup::join() {
    for (auto& t : threads_) {
        // A thread may be joined only once. The mark lets join() be called again, by the
        // destructor or after further starts.
        if (t->joined) continue;
        pthread_join(t->handle, nullptr);
        t->joined = true;
    }
}

std::expected<void, std::error_code> start_detached_thread(std::string_view name, std::function<void()> body) {
    auto start = std::make_unique<DetachedStart>(DetachedStart{std::move(body), std::string(name)});
    // A quick body may have ended and freed the record before this call returns, so after a
    // success `start` may be released but not read.
    const auto thread = create_thread(0, true, &detached_main, start.get());
    if (!thread) return std::unexpected(thread.error());
    start.release();  // the thread owns it now
    return {};
}

void set_current_thread_name(std::string_view name) {
    // Linux allows 16 bytes for a name with its final null and refuses longer ones:
    // "norvik-keyboard-hook" becomes "norvik-keyboard".
    const std::string cut(name.substr(0, 15));
    pthread_setname_np(pthread_self(), cut.c_str());
}

std::expected<ThreadEnd, std::error_code> run_on_named_thread(std::string_view name, std::size_t stack_bytes,
                                                              const std::function<void()>& body) {
    ThreadStart start{&body, std::string(name)};
    const auto thread = create_thread(stack_bytes, false, &thread_main, &start);
    if (!thread) return std::unexpected(thread.error());
    pthread_join(*thread, nullptr);
    return start.end;
}

}  // namespace norvik::platform

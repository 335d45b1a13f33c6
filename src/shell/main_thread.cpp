#include "shell/main_thread.h"

#include <atomic>
#include <thread>

#include <glib.h>

namespace norvik::shell {
namespace {

std::atomic<std::thread::id>& main_id() {
    static std::atomic<std::thread::id> id{};
    return id;
}

}  // namespace

void mark_main_thread() { main_id() = std::this_thread::get_id(); }

bool on_main_thread() { return main_id().load() == std::this_thread::get_id(); }

namespace {

void post(std::function<void()> fn, int priority) {
    // Always through a source of the default context: invoking directly could
    // run the work on the calling thread while nobody owns the context.
    auto* heap = new std::function<void()>(std::move(fn));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, priority);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

}  // namespace

void on_main(std::function<void()> fn) { post(std::move(fn), G_PRIORITY_DEFAULT); }

void on_main_first(std::function<void()> fn) { post(std::move(fn), G_PRIORITY_HIGH); }

void run_waiting_main_work() {
    // Bounded: a source that is always ready must not hold the exit.
    for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

MainLoopTimer::MainLoopTimer(std::chrono::milliseconds interval, std::function<bool()> tick)
    : tick_(std::move(tick)) {
    source_ = g_timeout_add(static_cast<guint>(interval.count()), +[](gpointer self_ptr) -> gboolean {
        auto* self = static_cast<MainLoopTimer*>(self_ptr);
        if (self->tick_()) return G_SOURCE_CONTINUE;
        self->source_ = 0;
        return G_SOURCE_REMOVE;
    }, this);
}

MainLoopTimer::~MainLoopTimer() {
    if (source_) g_source_remove(source_);
}

}  // namespace norvik::shell

/*
 * Runs the task threads on one io_context and shuts both thread groups down in order: they are
 * joined before end_waiting_work, so no handler still runs while the waiting ones are destroyed.
 */
#include "core/runtime.h"

#include <pthread.h>

namespace norvik {

Runtime::Runtime(unsigned task_threads, unsigned blocking_threads)
    : io_(kTaskLoopHint), work_(asio::make_work_guard(io_)), blocking_(blocking_threads) {
    for (unsigned i = 0; i < task_threads; ++i) {
        threads_.emplace_back([this] {
            pthread_setname_np(pthread_self(), "norvik-tasks");
            io_.run();
        });
    }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
    if (stopped_) return;
    stopped_ = true;
    // The guard kept run() from returning while the loop was idle.
    work_.reset();
    io_.stop();
    threads_.clear();  // joins
    blocking_.stop();
    blocking_.join();
    io_.end_waiting_work();
    blocking_.end_waiting_work();
}

}  // namespace norvik

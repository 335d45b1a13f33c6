#include "platform/termination_requests.h"

#include <atomic>
#include <csignal>

namespace norvik::platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, so a lock-free atomic: the only state a signal
// handler may touch.
std::atomic<int> held_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void keep_request(int sig) {
    int none = 0;
    held_signal.compare_exchange_strong(none, sig);
}

}  // namespace

void hold_termination_requests() {
    struct sigaction action {};
    action.sa_handler = keep_request;
    sigemptyset(&action.sa_mask);
    // One-shot: the next request of the same kind gets the default action
    // and ends the process.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigset_t requests;
    sigemptyset(&requests);
    for (int sig : kSignals) {
        ::sigaction(sig, &action, nullptr);
        sigaddset(&requests, sig);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &requests, nullptr);
}

std::optional<std::string_view> held_termination_request() {
    switch (held_signal.load()) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return std::nullopt;
    }
}

}  // namespace norvik::platform

#include "app/app_handle.h"

#include <csignal>

#include <glib-unix.h>
#include <glib.h>

#include "core/log.h"
#include "platform/bound_process.h"
#include "platform/termination_requests.h"
#include "shell/main_thread.h"

namespace norvik::app {
namespace {

// After the closing line the run has nothing left to finish: what still runs
// then (a reading, the web engine's teardown) is not waited for longer.
constexpr std::chrono::milliseconds kExitLimit{2000};

}  // namespace

App::App(const shell::AppConfig& config)
    : config_(config),
      runtime_(std::make_unique<Runtime>()),
      commands_(*runtime_, states_),
      accepted_(std::make_shared<AcceptedPaths>()) {
    shell::mark_main_thread();
    loop_ = g_main_loop_new(nullptr, FALSE);
    states_.manage(accepted_);
}

App::~App() {
    // Windows go before the runtime, so no task answers into a closed page.
    shell_.reset();
    // A job of the blocking pool may be waiting for a side process (the PDF
    // helper until its time budget): those processes end now, so the pool's
    // jobs end with them.
    platform::end_bound_processes();
    runtime_->shutdown();
    g_main_loop_unref(loop_);
}

void App::request_exit(int code) {
    shell::on_main([this, code] {
        exit_code_ = code;
        g_main_loop_quit(loop_);
    });
}

int App::run(std::function<void(App&)> setup, std::function<void(App&)> on_exit) {
    // SIGTERM, SIGINT and SIGHUP end the event loop, so the exit runs in order.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(
            sig,
            [](gpointer self) -> gboolean {
                static_cast<App*>(self)->request_exit(0);
                return G_SOURCE_CONTINUE;
            },
            this);
    }
    // The setup step runs as the first work of the loop; page calls wait
    // behind it in the same loop.
    shell::on_main_first([this, setup = std::move(setup)] { setup(*this); });
    // A request that came before the loop could hear it: the exit follows
    // the setup step, the first moment at which it can run in order.
    if (const auto request = platform::held_termination_request()) {
        log::get("norvik_lib")->info("richiesta di chiusura ({}) arrivata durante l'avvio: Norvik si chiude", *request);
        request_exit(0);
    }
    g_main_loop_run(loop_);
    on_exit(*this);
    exit_deadline_.arm(kExitLimit, exit_code_, [] {
        log::get("norvik_lib")
            ->warn("uscita: ancora in corso {} ms dopo la chiusura, il processo termina ora", kExitLimit.count());
        log::flush();
    });
    return exit_code_;
}

}  // namespace norvik::app

#pragma once
// The assembled application: what the setup step, the command bodies, the
// tasks and the exit work reach through one handle.
#include <atomic>
#include <functional>
#include <memory>

#include "accepted_paths/accepted_paths.h"
#include "commands/dispatcher.h"
#include "core/managed_states.h"
#include "core/runtime.h"
#include "platform/exit_deadline.h"
#include "platform/single_instance.h"
#include "shell/app_config.h"
#include "shell/shell.h"

typedef struct _GMainLoop GMainLoop;

namespace norvik::app {

class App {
public:
    explicit App(const shell::AppConfig& config);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const shell::AppConfig& config() const { return config_; }
    ManagedStates& states() { return states_; }
    Runtime& runtime() { return *runtime_; }
    commands::CommandTable& commands() { return commands_; }
    AcceptedPaths& accepted_paths() { return *accepted_; }
    // The windows; set by the builder.
    shell::Shell* shell() { return shell_.get(); }

    // Ends the event loop with `code`; callable from any thread.
    void request_exit(int code);

    // Runs the event loop: `setup` once the loop is ready (before any page
    // call is handled), then, on the exit event, `on_exit`. Returns the exit
    // code of the request that ended the loop.
    int run(std::function<void(App&)> setup, std::function<void(App&)> on_exit);

    // Set by the builder.
    void adopt_shell(std::unique_ptr<shell::Shell> shell) { shell_ = std::move(shell); }
    void adopt_single_instance(std::unique_ptr<platform::SingleInstance> s) { single_instance_ = std::move(s); }
    // A later start of the program reaches this run.
    bool can_be_woken() const { return single_instance_ && single_instance_->can_be_woken(); }

private:
    // First, so it goes last: it covers everything the end of the run does
    // after the closing line.
    platform::ExitDeadline exit_deadline_;
    const shell::AppConfig& config_;
    // Before the states, so it goes after them: they hold timers and channels
    // made on its io_context, which must outlive them.
    std::unique_ptr<Runtime> runtime_;
    ManagedStates states_;
    commands::CommandTable commands_;
    std::shared_ptr<AcceptedPaths> accepted_;
    std::unique_ptr<platform::SingleInstance> single_instance_;
    std::unique_ptr<shell::Shell> shell_;
    GMainLoop* loop_ = nullptr;
    std::atomic<int> exit_code_{0};
};

}  // namespace norvik::app

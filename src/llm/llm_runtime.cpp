#include "llm/llm_runtime.h"

#include <pthread.h>

#include <csignal>

#include <charconv>
#include <future>
#include <thread>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "core/ascii_text.h"
#include "llm/loggers.h"
#include "llm/server_start.h"
#include "platform/process.h"
#include "platform/regular_file.h"

namespace norvik {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kMaxPortRetries = 3;

// A pid file holds a number and maybe blanks around it; more is no pid file.
constexpr std::size_t kPidFileLimit = 64;

// The number a pid file holds, when it holds one and nothing else.
std::optional<int> pid_in(std::string_view text) {
    text = trim_ascii_space(text);
    int pid = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec != std::errc{} || end != text.data() + text.size() || pid <= 1) return std::nullopt;
    return pid;
}

// The pid file's number, read as a regular file only (never waiting on a
// FIFO at its name) and with its bound.
std::optional<int> read_pid_file(const fs::path& path) {
    auto file = platform::open_regular_file_no_follow(path);
    if (!file) return std::nullopt;
    const auto text = file->read_up_to(kPidFileLimit + 1);
    if (!text || text->size() > kPidFileLimit) return std::nullopt;
    return pid_in(*text);
}

// Whether `pid` is a server this program left behind: our own server
// executable, run by this user, and started no later than its pid file was
// written (a process started since has only been given the number again).
bool left_behind_server(int pid, const fs::path& server_path, std::chrono::system_clock::time_point written) {
    const auto exe = platform::process_executable(pid);
    if (!exe) return false;
    std::error_code eq_ec;
    const bool ours = fs::equivalent(*exe, server_path, eq_ec) || fs::weakly_canonical(server_path, eq_ec) == *exe;
    if (!ours) return false;
    const auto facts = platform::process_facts(pid);
    // The start is known to about a second, the writing to the nanosecond.
    return facts && facts->this_user && facts->started <= written + std::chrono::seconds(2);
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
}

// Whether the child is gone; a failing question counts as gone.
bool has_exited(platform::BoundProcess& child) {
    auto state = child.try_wait();
    return !state || state->has_value();
}

// One start in the given mode, again on a fresh port when another program
// took the first one between the probe and the server's own bind.
asio::awaitable<std::expected<std::unique_ptr<LlamaServer>, StartFailure>> start_with_port_retries(LlmRuntime& rt,
                                                                                                    bool gpu,
                                                                                                    bool fresh_log) {
    for (int attempt = 1;; ++attempt) {
        auto started = co_await start_llama_server(rt, gpu, fresh_log && attempt == 1);
        if (started || !started.error().port_taken || attempt == kMaxPortRetries) co_return started;
        llm::llm_log()->warn("porta di llama-server presa da un altro programma: riprovo su un'altra");
    }
}

// The server answers /health right now.
asio::awaitable<bool> still_answers(const LlamaServer& server) {
    HttpRequest req;
    req.url = server.base_url + "/health";
    req.timeout = 2s;
    auto answer = co_await server.client->send(std::move(req));
    co_return answer && answer->status == 200;
}

}  // namespace

LlmRuntime::LlmRuntime(Runtime& runtime, LlmRuntimeOptions options)
    : request_permit(runtime.executor()),
      server_lock(runtime.executor()),
      closing(runtime.executor()),
      switch_lock(runtime.executor()),
      runtime_(runtime),
      options_(std::move(options)),
      last_use_(std::chrono::steady_clock::now()),
      active_{options_.model_path, options_.ctx_size} {
    gpu_failed.store(options_.gpu_failed);
    ensure_curl_ready();
}

LlmRuntime::~LlmRuntime() {
    // Normally shutdown_llama_server already emptied the slot.
    if (server_) kill_llama_server(std::move(server_));
}

void LlmRuntime::touch() {
    std::lock_guard lock(last_use_mutex_);
    last_use_ = std::chrono::steady_clock::now();
}

std::chrono::steady_clock::time_point LlmRuntime::last_use() const {
    std::lock_guard lock(last_use_mutex_);
    return last_use_;
}

ActiveModel LlmRuntime::active_model() const {
    std::lock_guard lock(active_mutex_);
    return active_;
}

void LlmRuntime::set_active_model(ActiveModel model) {
    std::lock_guard lock(active_mutex_);
    active_ = std::move(model);
}

void wait_child_exit(platform::BoundProcess& child, int pid, const fs::path& pid_path) {
    (void)child.wait();
    if (read_pid_file(pid_path) == pid) {
        std::error_code ec;
        fs::remove(pid_path, ec);
    }
}

void kill_llama_server(std::unique_ptr<LlamaServer> server) {
    if (!server || !server->child) return;
    auto& child = *server->child;
    bool exited = has_exited(child);
    if (!exited) {
        if (auto sent = child.terminate(server->stop_signal); !sent) {
            llm::llm_log()->warn("kill di llama-server fallito: {}", sent.error().message);
        }
        const auto until = std::chrono::steady_clock::now() + 500ms;
        while (!(exited = has_exited(child)) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
    }
    const int pid = child.pid();
    if (exited) {
        wait_child_exit(child, pid, server->pid_path);
        return;
    }
    llm::llm_log()->warn("llama-server (pid {}) non è ancora uscito: lo aspetto a parte", pid);
    try {
        // The pid file stays locked until the process is reaped: until then
        // it still has its owner.
        std::thread reaper([child = std::move(server->child), mark = std::move(server->pid_mark), pid,
                            pid_path = server->pid_path]() mutable {
            ::pthread_setname_np(::pthread_self(), "norvik-llama-re");  // "norvik-llama-reap", cut to 15
            wait_child_exit(*child, pid, pid_path);
            mark.reset();
        });
        // Never joined: the program's exit must not wait for a stuck process.
        reaper.detach();
    } catch (const std::system_error& e) {
        llm::llm_log()->warn("thread di attesa di llama-server non avviato: {}", e.what());
    }
}

void clear_stale_pid_file(const fs::path& pid_path, const fs::path& server_path) {
    auto taken = platform::take_abandoned_file(pid_path);
    if (!taken) {
        // Not a file that can be locked (a link, a folder): its name goes all the same.
        std::error_code rm_ec;
        fs::remove(pid_path, rm_ec);
        if (rm_ec) llm::llm_log()->warn("impossibile rimuovere {}: {}", pid_path.string(), rm_ec.message());
        return;
    }
    // Missing, or locked by the live program that started that server (a
    // second copy on the same folder, or this one's server still being reaped).
    if (!*taken) return;
    auto& file = **taken;
    const auto text = file.text(kPidFileLimit);
    const auto pid = text ? pid_in(*text) : std::nullopt;
    // The number may since have gone to any other program, or to a server of
    // another user or of another run of ours.
    if (pid && left_behind_server(*pid, server_path, file.written())) {
        llm::llm_log()->warn("llama-server di una sessione precedente (pid {}) ancora attivo: lo fermo", *pid);
        ::kill(*pid, SIGKILL);
    }
    if (auto removed = file.remove(); !removed) {
        llm::llm_log()->warn("impossibile rimuovere {}: {}", pid_path.string(), removed.error());
    }
}

asio::awaitable<std::expected<ServerEndpoint, LlmError>> ensure_llama_server(LlmRuntime& rt) {
    auto slot_lock = co_await rt.server_lock.lock();
    auto& slot = rt.server_slot();
    if (slot) {
        auto state = slot->child->try_wait();
        if (state && !*state) co_return slot->endpoint();
        llm::llm_log()->warn("llama-server terminato da solo ({}): lo riavvio",
                             state ? (*state)->describe() : state.error().message);
        kill_llama_server(std::move(slot));
    }

    const ActiveModel model = rt.active_model();
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(model.path, ec))) co_return std::unexpected(LlmError::model_missing());
    const auto& opts = rt.options();
    if (!fs::is_regular_file(fs::status(opts.server_path, ec))) {
        co_return std::unexpected(LlmError::start(opts.server_path.string() + " non trovato"));
    }
    clear_stale_pid_file(opts.pid_path, opts.server_path);
    rt.touch();
    struct Starting {
        std::atomic<bool>& flag;
        ~Starting() { flag.store(false); }
    } starting{rt.starting};
    rt.starting.store(true);

    std::expected<std::unique_ptr<LlamaServer>, StartFailure> started;
    if (opts.cpu_only || opts.no_gpu_found || rt.gpu_failed.load()) {
        started = co_await start_with_port_retries(rt, false, true);
    } else {
        started = co_await start_with_port_retries(rt, true, true);
        if (!started) {
            const bool blamed = started.error().gpu_blamed;
            const bool gpu_timed_out = started.error().timed_out;
            const std::string gpu_error = started.error().error.display();
            llm::llm_log()->warn("llama-server su GPU fallito ({}): riprovo su CPU", started.error().error.display());
            started = co_await start_with_port_retries(rt, false, false);
            if (started) {
                if (blamed) rt.gpu_failed.store(true);
                else if (gpu_timed_out) llm::llm_log()->info("GPU non marcata come guasta: era solo un timeout");
                else llm::llm_log()->info("GPU non marcata come guasta: {}", gpu_error);
            }
        }
    }
    if (!started) co_return std::unexpected(std::move(started.error().error));
    if (slot) kill_llama_server(std::move(slot));
    slot = std::move(*started);
    co_return slot->endpoint();
}

asio::awaitable<bool> stop_unresponsive_server(LlmRuntime& rt, LlmError error) {
    if (error.kind != LlmError::Kind::Timeout) co_return false;
    std::unique_ptr<LlamaServer> server;
    {
        auto slot_lock = co_await rt.server_lock.lock();
        server = std::move(rt.server_slot());
    }
    if (!server) co_return false;
    llm::llm_log()->warn("llama-server non risponde ({}): lo spengo, il prossimo avvio è da capo", error.display());
    if (server->gpu) {
        // A slow answer alone does not condemn the card: only a server that
        // no longer answers /health does.
        bool answers = false;
        if (!has_exited(*server->child)) answers = co_await still_answers(*server);
        if (!answers) {
            llm::llm_log()->warn("llama-server su GPU bloccato: d'ora in poi uso la CPU");
            rt.gpu_failed.store(true);
        } else {
            llm::llm_log()->info("GPU non marcata come guasta: era solo un timeout");
        }
    }
    kill_llama_server(std::move(server));
    co_return true;
}

asio::awaitable<bool> fall_back_to_cpu(LlmRuntime& rt, LlmError error) {
    if (error.kind == LlmError::Kind::Timeout) co_return co_await stop_unresponsive_server(rt, error);
    if (error.kind != LlmError::Kind::Http) co_return false;
    auto slot_lock = co_await rt.server_lock.lock();
    auto& slot = rt.server_slot();
    if (!slot) co_return false;
    bool exited = false;
    for (int look = 0; look < 10; ++look) {
        if ((exited = has_exited(*slot->child))) break;
        if (look < 9) co_await sleep_for(100ms);
    }
    if (!exited) co_return false;
    if (slot->gpu) {
        llm::llm_log()->warn("llama-server su GPU è morto durante una richiesta: d'ora in poi uso la CPU");
        rt.gpu_failed.store(true);
    }
    kill_llama_server(std::move(slot));
    co_return true;
}

asio::awaitable<void> shutdown_llama_server(LlmRuntime& rt) {
    rt.closing.set();
    auto slot_lock = co_await rt.server_lock.lock();
    kill_llama_server(std::move(rt.server_slot()));
}

void shutdown_llama_server_blocking(LlmRuntime& rt) {
    auto done = asio::co_spawn(rt.runtime().executor(), shutdown_llama_server(rt), asio::use_future);
    done.get();
}

bool idle_shutdown_turn(LlmRuntime& rt, std::uint64_t idle_shutdown_secs) {
    const std::uint64_t threshold = rt.chat_last.load() ? std::min<std::uint64_t>(idle_shutdown_secs, 150)
                                                        : idle_shutdown_secs;
    auto slot_lock = rt.server_lock.try_lock();
    if (!slot_lock.owns()) return false;
    if (rt.busy.load() != 0 || rt.chat_bar_open.load() || !rt.server_slot()) return false;
    const auto idle = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                       rt.last_use()).count();
    if (idle < 0 || static_cast<std::uint64_t>(idle) < threshold) return false;
    llm::llm_log()->info("llama-server inattivo da {} s: lo spengo", idle);
    kill_llama_server(std::move(rt.server_slot()));
    return true;
}

asio::awaitable<ModelUse> ModelUse::begin(LlmRuntime& rt, bool chat) {
    rt.busy.fetch_add(1);
    struct BusyUndo {
        LlmRuntime* rt;
        ~BusyUndo() {
            if (rt) rt->busy.fetch_sub(1);
        }
    } undo{&rt};
    // A chat use counts as waiting until it holds the permit, or its wait ends.
    struct ChatWaitUndo {
        LlmRuntime* rt;
        ~ChatWaitUndo() {
            if (rt) rt->chat_waiting.fetch_sub(1);
        }
    } chat_wait{chat ? &rt : nullptr};
    if (chat) rt.chat_waiting.fetch_add(1);
    auto permit = co_await rt.request_permit.lock();
    if (std::exchange(chat_wait.rt, nullptr)) rt.chat_waiting.fetch_sub(1);
    undo.rt = nullptr;
    rt.chat_last.store(chat);
    rt.touch();
    co_return ModelUse(&rt, std::move(permit));
}

ModelUse::ModelUse(ModelUse&& o) noexcept : rt_(std::exchange(o.rt_, nullptr)), permit_(std::move(o.permit_)) {}

ModelUse::~ModelUse() {
    if (!rt_) return;
    rt_->touch();
    permit_.release();
    rt_->busy.fetch_sub(1);
}

}  // namespace norvik

#pragma once
// The language model's side process, llama-server: started lazily on a free
// port of 127.0.0.1 with a key made for it, supervised after failed requests,
// moved from the graphics card to the processor when the card fails, stopped
// when idle, on a model change and at exit.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "core/async_lock.h"
#include "core/runtime.h"
#include "llm/llm_error.h"
#include "llm/local_http.h"
#include "platform/bound_process.h"
#include "platform/file_lock.h"

namespace norvik {

// Builds the warm-up request body: a schema-bound classification of a sample
// document (file name, text) at the given temperature, seed and token limit.
using WarmupBodyBuilder = std::function<std::string(std::string_view file_name, std::string_view text,
                                                    float temperature, std::uint64_t seed,
                                                    std::uint32_t max_tokens)>;

struct LlmRuntimeOptions {
    std::filesystem::path server_path;   // the llama-server executable
    std::filesystem::path library_dir;   // its working folder, first on PATH and LD_LIBRARY_PATH
    std::filesystem::path log_path;      // llama-server.log
    std::filesystem::path pid_path;      // llama-server.pid
    std::filesystem::path model_path;    // the model of this run
    std::uint32_t ctx_size = 4096;
    std::uint64_t seed = 42;
    float temperature = 0.1f;
    bool cpu_only = false;               // the setting gpu is "off"
    bool mmap = true;
    std::uint32_t threads = 0;           // the setting threads; 0: from the free cores at each start
    bool gpu_failed = false;             // the setting gpu_failed
    bool no_gpu_found = false;           // the hardware probe found no usable card
    WarmupBodyBuilder warmup_body;       // empty: a small built-in classification body

    // Waits that tests shorten. The readiness bound grows with the model
    // while /health says the model is still loading.
    std::chrono::milliseconds readiness_base{90000};
    std::chrono::milliseconds readiness_per_gib_loading{45000};
    std::chrono::milliseconds warmup_timeout{60000};
    int stop_signal = 9;  // SIGKILL: the server is stopped, not asked
};

struct ActiveModel {
    std::filesystem::path path;
    std::uint32_t ctx_size = 0;
};

// What a user of the model needs to send requests to the running server.
struct ServerEndpoint {
    std::string base_url;  // "http://127.0.0.1:<port>"
    std::string api_key;
    std::shared_ptr<LocalHttpClient> client;
};

// The running server, owned by the runtime's slot.
struct LlamaServer {
    std::unique_ptr<platform::BoundProcess> child;
    std::string base_url;
    std::string api_key;
    std::shared_ptr<LocalHttpClient> client;
    std::filesystem::path pid_path;
    // The pid file, locked for the server's life: another process that finds
    // it locked knows the server still has its owner and leaves both alone.
    std::optional<platform::HeldFile> pid_mark;
    bool gpu = false;
    int stop_signal = 9;

    ServerEndpoint endpoint() const { return {base_url, api_key, client}; }
};

class LlmRuntime {
public:
    LlmRuntime(Runtime& runtime, LlmRuntimeOptions options);
    ~LlmRuntime();
    LlmRuntime(const LlmRuntime&) = delete;
    LlmRuntime& operator=(const LlmRuntime&) = delete;

    Runtime& runtime() { return runtime_; }
    const LlmRuntimeOptions& options() const { return options_; }

    // Uses in progress, including those still waiting for the permit.
    std::atomic<std::uint32_t> busy{0};
    std::atomic<bool> gpu_failed{false};
    std::atomic<bool> chat_bar_open{false};
    std::atomic<bool> chat_last{false};
    // What a waiting chat turn tells the user: how many chat uses wait for
    // the permit now, and whether a server start is under way.
    std::atomic<std::uint32_t> chat_waiting{0};
    std::atomic<bool> starting{false};

    // One request to the server at a time, waiters served in arrival order.
    AsyncLock request_permit;
    // The running server; held for a whole start.
    AsyncLock server_lock;
    // Set once when the program starts to exit.
    OnceEvent closing;
    // Held across a whole model switch so that settings and server agree.
    AsyncLock switch_lock;

    void touch();  // last use := now
    std::chrono::steady_clock::time_point last_use() const;

    ActiveModel active_model() const;
    void set_active_model(ActiveModel model);

    // The slot; touch it only while holding server_lock.
    std::unique_ptr<LlamaServer>& server_slot() { return server_; }

private:
    Runtime& runtime_;
    LlmRuntimeOptions options_;
    mutable std::mutex last_use_mutex_;
    std::chrono::steady_clock::time_point last_use_;
    mutable std::mutex active_mutex_;
    ActiveModel active_;
    std::unique_ptr<LlamaServer> server_;
};

// Hands out the running server or starts one; the caller holds the permit.
asio::awaitable<std::expected<ServerEndpoint, LlmError>> ensure_llama_server(LlmRuntime& rt);

// After a failed request: whether the server was to blame and was stopped, so
// the caller may retry once.
asio::awaitable<bool> fall_back_to_cpu(LlmRuntime& rt, LlmError error);

// After a timed-out request: stops the server; true when there was one.
asio::awaitable<bool> stop_unresponsive_server(LlmRuntime& rt, LlmError error);

// At exit: no start succeeds any more, and the running server is stopped.
asio::awaitable<void> shutdown_llama_server(LlmRuntime& rt);
// The same for a caller outside the task runtime (the exit path); waits.
void shutdown_llama_server_blocking(LlmRuntime& rt);

// Stops one server: the signal to its process group, at most 500 ms of
// waiting, and a reaper thread for a process that outlives that.
void kill_llama_server(std::unique_ptr<LlamaServer> server);

// Waits for the process to end and removes the pid file when it still names it.
void wait_child_exit(platform::BoundProcess& child, int pid, const std::filesystem::path& pid_path);

// One turn of the idle rule; true when it stopped the server.
bool idle_shutdown_turn(LlmRuntime& rt, std::uint64_t idle_shutdown_secs);

// A pid file left by an earlier run: only a file whose owner has ended (no
// process holds its lock) counts; the process it names is stopped only when
// it runs our own server executable, as this user, and started no later than
// the file was written (a number given again since names another process),
// and the file is removed. The file of a server whose owner still runs is
// left as it is, and so is the server. Whatever stands at the name but a
// regular file goes, unread.
void clear_stale_pid_file(const std::filesystem::path& pid_path, const std::filesystem::path& server_path);

// One use of the model, as every user takes it: counted in busy, holding the
// request permit, with last_use set at both ends and chat_last telling who
// used the model last.
class ModelUse {
public:
    static asio::awaitable<ModelUse> begin(LlmRuntime& rt, bool chat);
    ModelUse() = default;  // no use: for containers and futures
    ModelUse(ModelUse&&) noexcept;
    ModelUse& operator=(ModelUse&&) = delete;
    ~ModelUse();

private:
    ModelUse(LlmRuntime* rt, AsyncLock::Guard permit) : rt_(rt), permit_(std::move(permit)) {}
    LlmRuntime* rt_ = nullptr;
    AsyncLock::Guard permit_;
};

}  // namespace norvik

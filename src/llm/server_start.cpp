#include "llm/server_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <variant>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "llm/loggers.h"
#include "llm/requests.h"
#include "llm/server_command.h"
#include "llm/warmup_prompt.h"
#include "platform/free_cores.h"
#include "platform/listening_port.h"
#include "platform/regular_file.h"

namespace norvik {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

const std::string_view kWarmupSentence =
    "Fattura n. 2024/00412 del 05/03/2024 di Luce Serena Energia: consumo di febbraio 312 kWh, totale da pagare "
    "87,40 euro con addebito diretto in data 28/03/2024 sul suo conto. ";

namespace {

constexpr auto kHealthPoll = 100ms;
constexpr auto kHealthTimeout = 2s;
constexpr std::uint32_t kWarmupAnswerTokens = 16;

// The server's standard streams go to its log. The name is the program's
// own: a FIFO there would hold every server start in the open for good.
std::expected<platform::RegularFile, IoError> open_log(const fs::path& path, bool fresh) {
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) return std::unexpected(IoError::from(ec));
    }
    const auto mode = fresh ? platform::OwnFileMode::truncate : platform::OwnFileMode::append;
    auto opened = platform::open_own_file(path, mode);
    if (!opened) return std::unexpected(IoError::from(opened.error()));
    if (opened->replaced) llm::llm_log()->warn("{}", platform::replaced_file_note(path, *opened->replaced));
    return std::move(opened->file);
}

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;  // the header is a courtesy; a failed write changes nothing
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The pid file, held for the server's life, so that another process's
// clean-up never takes this live server for one left behind.
std::optional<platform::HeldFile> write_pid_file(const fs::path& path, int pid) {
    auto held = platform::write_held_file(path, std::to_string(pid));
    if (held) return std::move(*held);
    llm::llm_log()->warn("impossibile scrivere {}: {}", path.string(), held.error());
    return std::nullopt;
}

// A small schema-bound request when no classification body was wired in.
std::string default_warmup_body(std::string_view file_name, std::string_view text, float temperature,
                                std::uint64_t seed, std::uint32_t max_tokens) {
    const nlohmann::json system = {{"role", "system"},
                                   {"content", "Classifica il documento e rispondi solo con JSON."}};
    const nlohmann::json user = {
        {"role", "user"},
        {"content", fmt::format("Nome del file: {}\n\nTesto del documento:\n{}", file_name, text)}};
    const nlohmann::json schema = {
        {"type", "object"},
        {"properties", {{"categoria", {{"type", "string"}}}}},
        {"required", {"categoria"}},
        {"additionalProperties", false},
    };
    nlohmann::json body = schema_request_body(system, user, "classificazione", schema, max_tokens);
    body["temperature"] = static_cast<double>(temperature);
    body["seed"] = seed;
    return body.dump();
}

enum class Health { Ready, Loading, NoAnswer };

asio::awaitable<Health> ask_health(const LlamaServer& server) {
    HttpRequest req;
    req.url = server.base_url + "/health";
    req.timeout = kHealthTimeout;
    auto answer = co_await server.client->send(std::move(req));
    if (!answer) co_return Health::NoAnswer;
    if (answer->status == 200) co_return Health::Ready;
    if (answer->status == 503) co_return Health::Loading;  // the model is still being read
    co_return Health::NoAnswer;
}

struct ReadyFailure {
    LlmError error;
    bool exited = false;
    bool port_taken = false;
    bool timed_out = false;  // the deadline passed
};

// Another program listens on the port (alone or beside our server), so what
// answers there may not be ours: nothing is sent to it, not even /health.
ReadyFailure port_taken_failure(std::uint16_t port) {
    return {LlmError::start(fmt::format("la porta {} è di un altro programma", port)), false, true};
}

// Polls /health until it answers 200 while the process lives and alone
// listens on the port. The base bound covers a server that does not answer at
// all; once it says it is loading, the bound grows with the model's size so a
// big model on a slow disk is not taken for a broken one.
asio::awaitable<std::expected<void, ReadyFailure>> wait_until_ready(LlamaServer& server, std::uint16_t port,
                                                                    const LlmRuntimeOptions& opts,
                                                                    std::uint64_t model_bytes) {
    auto ex = co_await asio::this_coro::executor;
    const auto start = std::chrono::steady_clock::now();
    const auto gib = static_cast<long>((model_bytes + (1ULL << 30) - 1) >> 30);
    const auto base_deadline = start + opts.readiness_base;
    const auto loading_deadline = base_deadline + opts.readiness_per_gib_loading * gib;
    const pid_t pid = server.child->pid();
    bool loading_seen = false;
    asio::steady_timer timer(ex);
    for (;;) {
        auto state = server.child->try_wait();
        if (!state) co_return std::unexpected(ReadyFailure{LlmError::io_error(state.error())});
        const auto listener = platform::port_listener(port, pid);
        if (!listener) co_return std::unexpected(ReadyFailure{LlmError::io_error(listener.error())});
        if (*state) {
            // A server that found its port taken gives up: not the card's fault.
            if (*listener == platform::PortListener::Other) co_return std::unexpected(port_taken_failure(port));
            co_return std::unexpected(ReadyFailure{
                LlmError::start(fmt::format("processo terminato all'avvio ({})", (*state)->describe())), true});
        }
        if (*listener == platform::PortListener::Other) co_return std::unexpected(port_taken_failure(port));
        if (*listener == platform::PortListener::Process) {
            const Health health = co_await ask_health(server);
            if (health == Health::Ready) {
                // Still ours after the answer: nobody joined the port meanwhile.
                const auto again = platform::port_listener(port, pid);
                if (again && *again == platform::PortListener::Process) co_return std::expected<void, ReadyFailure>{};
                continue;  // the next turn tells what happened
            }
            loading_seen = loading_seen || health == Health::Loading;
        }
        const auto deadline = loading_seen ? loading_deadline : base_deadline;
        if (std::chrono::steady_clock::now() >= deadline) {
            const auto secs = std::chrono::duration_cast<std::chrono::seconds>(deadline - start).count();
            co_return std::unexpected(ReadyFailure{
                LlmError::start(fmt::format("nessuna risposta da /health entro {} s", secs)), false, false, true});
        }
        timer.expires_after(kHealthPoll);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

}  // namespace

std::expected<std::uint16_t, IoError> free_local_port() {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io);
    asio::error_code ec;
    const asio::ip::tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor.open(ep.protocol(), ec);
    if (!ec) acceptor.bind(ep, ec);
    if (ec) return std::unexpected(IoError{std::error_code(ec.value(), std::generic_category()), ec.message()});
    const auto port = acceptor.local_endpoint(ec).port();
    if (ec) return std::unexpected(IoError{std::error_code(ec.value(), std::generic_category()), ec.message()});
    return port;
}

asio::awaitable<std::expected<std::unique_ptr<LlamaServer>, StartFailure>> start_llama_server(LlmRuntime& rt,
                                                                                               bool gpu,
                                                                                               bool fresh_log) {
    using Result = std::expected<std::unique_ptr<LlamaServer>, StartFailure>;
    const auto& opts = rt.options();
    auto logger = llm::llm_log();
    const auto fail = [](LlmError e, bool blamed = false, bool port_taken = false) {
        return Result(std::unexpect, StartFailure{std::move(e), blamed, port_taken});
    };
    if (rt.closing.is_set()) co_return fail(LlmError::start("Norvik si sta chiudendo"));

    const auto port = free_local_port();
    if (!port) co_return fail(LlmError::io_error(port.error()));
    auto client = LocalHttpClient::make(rt.runtime().io());
    if (!client) co_return fail(LlmError::start("client HTTP: " + client.error()));

    auto log_file = open_log(opts.log_path, fresh_log);
    if (!log_file) co_return fail(LlmError::io_error(log_file.error()));
    const int log_fd = log_file->fd();
    const char* mode = gpu ? "GPU" : "CPU";
    write_all(log_fd, fmt::format("--- Norvik: avvio su {}, porta {} ---\n", mode, *port));

    auto key = generate_api_key();
    if (!key) co_return fail(LlmError::io_error(key.error()));
    const ActiveModel model = rt.active_model();

    // Counted at each start: the machine may be idle now and busy later.
    const unsigned free = platform::free_cores();
    const unsigned physical = platform::physical_cores();
    const std::uint32_t threads = server_threads(opts.threads, free, physical);
    if (opts.threads > 0) logger->info("llama-server: {} thread (da config.json)", threads);
    else logger->info("llama-server: {} thread ({} core liberi su {} fisici)", threads, free, physical);

    platform::SpawnRequest launch;
    launch.program = opts.server_path;
    launch.args = server_arguments({model.path, *port, model.ctx_size, gpu, opts.mmap, threads});
    launch.environment = server_environment(current_environment(), *key, gpu, opts.library_dir);
    launch.working_dir = opts.library_dir;
    launch.stdout_fd = log_fd;
    launch.stderr_fd = log_fd;

    logger->info("avvio llama-server su 127.0.0.1:{} ({})", *port, mode);
    auto spawned = platform::spawn_bound_process(launch);
    if (!spawned) co_return fail(LlmError::start(fmt::format("{}: {}", opts.server_path.string(), spawned.error().message)));
    if (spawned->bind_error) logger->warn("impossibile legare llama-server all'app: {}", *spawned->bind_error);
    auto pid_mark = write_pid_file(opts.pid_path, spawned->process->pid());

    auto server = std::make_unique<LlamaServer>();
    server->pid_mark = std::move(pid_mark);
    server->child = std::move(spawned->process);
    server->base_url = fmt::format("http://127.0.0.1:{}", *port);
    server->api_key = std::move(*key);
    server->client = std::move(*client);
    server->pid_path = opts.pid_path;
    server->gpu = gpu;
    server->stop_signal = opts.stop_signal;

    std::error_code size_ec;
    const auto model_bytes = fs::file_size(model.path, size_ec);
    auto raced = co_await (wait_until_ready(*server, *port, opts, size_ec ? 0 : model_bytes) || rt.closing.wait());
    if (raced.index() == 1) {
        kill_llama_server(std::move(server));
        co_return fail(LlmError::start("Norvik si sta chiudendo"));
    }
    auto ready = std::get<0>(std::move(raced));
    if (!ready) {
        kill_llama_server(std::move(server));
        // Only a process that died while loading in GPU mode condemns the card.
        const auto& failure = ready.error();
        auto result = fail(failure.error, failure.exited && gpu, failure.port_taken);
        result.error().timed_out = failure.timed_out;
        co_return result;
    }

    if (gpu) {
        std::string text;
        for (int i = 0; i < 10; ++i) text += kWarmupSentence;
        const auto& build = opts.warmup_body ? opts.warmup_body : WarmupBodyBuilder(default_warmup_body);
        // Never a request the server must refuse: the sample shrinks to fit the context.
        const auto body = co_await fitted_warmup_body(server->endpoint(), build, std::move(text), model.ctx_size,
                                                      opts.seed, kWarmupAnswerTokens);
        std::expected<nlohmann::json, LlmError> warm = nlohmann::json::object();
        if (body) warm = co_await post_json(server->endpoint(), *body, opts.warmup_timeout);
        if (!warm) {
            // A slow card that still answers /health is not a broken one.
            bool still_serving = false;
            if (auto alive = server->child->try_wait(); alive && !*alive) {
                still_serving = co_await ask_health(*server) == Health::Ready;
            }
            kill_llama_server(std::move(server));
            auto failure = fail(LlmError::start("warm-up fallito: " + warm.error().display()), !still_serving);
            failure.error().timed_out = warm.error().kind == LlmError::Kind::Timeout;
            co_return failure;
        }
    }
    co_return Result(std::move(server));
}

}  // namespace norvik

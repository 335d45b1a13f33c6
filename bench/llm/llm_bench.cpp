// Side-by-side figures for the model runtime, each against the standard tool
// doing the same job in the same run:
//   ttft      time to the first streamed token, every side timed from the moment
//             its request starts (connection included) to the first token it
//             reads: LlmRuntime vs the same request through libcurl in this
//             process, and vs `curl -N` timed by its own --trace-time lines
//             from "Trying" to the first body block it receives (so its
//             process start-up is left out)
//             (40 alternating rounds, p50, p99, the gap per round)
//   download  a model file from a local HTTP server, both sides as programs:
//             download_model vs `curl -o`, `sync --data` and `sha256sum`
//             (128 MiB, NORVIK_BENCH_DOWNLOAD_MIB)
//   sha256    SHA-256 of a 1 GiB file: hash_file_blocking vs `sha256sum`
// Usage: llm_bench [ttft] [download] [sha256]   (all three without arguments)
// Environment: NORVIK_MAKE_TINY_MODEL (the model writer), NORVIK_BENCH_DIR (work folder, default under $HOME).
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/runtime.h"
#include "llm/download/model_transfer.h"
#include "llm/llm_runtime.h"
#include "llm/requests.h"
#include "llm/sse.h"
#include "side_by_side.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using norvik::Runtime;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int rounds_or(const char* variable, int fallback) {
    const char* r = std::getenv(variable);
    return r ? std::max(1, std::atoi(r)) : fallback;
}

int rounds(int fallback) { return rounds_or("NORVIK_BENCH_ROUNDS", fallback); }

template <class T>
T run(Runtime& rt, asio::awaitable<T> task) {
    return asio::co_spawn(rt.executor(), std::move(task), asio::use_future).get();
}

// Runs a program with its standard output on a pipe and its errors in
// `error_file`; `on_output` sees each chunk and may return true to stop
// reading. Returns when the program ends.
int run_tool(const std::vector<std::string>& argv, const std::function<bool(std::string_view)>& on_output = {},
             const fs::path& error_file = "/dev/null") {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    std::vector<std::string> copy = argv;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return -1;
    }
    char buf[65536];
    bool stop = false;
    for (;;) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        if (!stop && on_output) stop = on_output(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path work_dir() {
    if (const char* d = std::getenv("NORVIK_BENCH_DIR")) return d;
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/tmp") / ".cache" / "norvik-bench";
}

fs::path source_dir() {
    if (const char* d = std::getenv("NORVIK_SOURCE_DIR")) return d;
    return NORVIK_BENCH_SOURCE_DIR;
}

// ---- time to first token -------------------------------------------------

// The time stamp ("HH:MM:SS.uuuuuu ") of the first line of a --trace-time log that holds `word`.
std::optional<double> trace_time_of(const fs::path& log, std::string_view word) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find(word) == std::string::npos) continue;
        int h = 0, m = 0;
        double sec = 0;
        if (std::sscanf(line.c_str(), "%d:%d:%lf", &h, &m, &sec) != 3) return std::nullopt;
        return h * 3600.0 + m * 60.0 + sec;
    }
    return std::nullopt;
}

// The three load averages, to print beside figures from a shared machine.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

int bench_ttft() {
    const fs::path dir = work_dir() / "ttft";
    fs::create_directories(dir);
    const char* writer = std::getenv("NORVIK_MAKE_TINY_MODEL");
    const fs::path tool = writer ? fs::path(writer) : fs::path(NORVIK_BENCH_TINY_MODEL_TOOL);
    const fs::path model = dir / "tiny.gguf";
    if (run_tool({tool.string(), model.string()}) != 0) {
        fmt::print(stderr, "ttft: cannot write the tiny model with {}\n", tool.string());
        return 1;
    }
    Runtime rt(2, 4);
    norvik::LlmRuntimeOptions o;
    // One thread for the server, as in the tests: on a shared machine a server
    // spinning a thread per core takes seconds a token, and the gap measured
    // here would drown in that.
    const fs::path server = dir / "llama-server-one-thread";
    {
        std::ofstream script(server);
        script << "#!/bin/sh\nexec '" << (source_dir() / "binaries" / "llama-server").string() << "' \"$@\" -t 1 -tb 1\n";
    }
    fs::permissions(server, fs::perms::owner_all);
    o.server_path = server;
    o.log_path = dir / "llama-server.log";
    o.pid_path = dir / "llama-server.pid";
    o.model_path = model;
    o.ctx_size = 1024;
    o.cpu_only = true;
    norvik::LlmRuntime llm(rt, o);
    auto endpoint = run(rt, norvik::ensure_llama_server(llm));
    if (!endpoint) {
        fmt::print(stderr, "ttft: {}\n", endpoint.error().display());
        return 1;
    }
    const nlohmann::json messages = nlohmann::json::array({{{"role", "user"}, {"content", "Ciao, come stai?"}}});
    const nlohmann::json body = norvik::chat_request_body(messages, 2, 0.1f);  // the first token is what counts
    const std::string body_text = body.dump();

    // Norvik: the chat's own path on a task thread once it holds the permit:
    // server check, request and stream reading.
    const auto ours_once = [&]() -> std::optional<double> {
        std::string buffer;
        Clock::time_point start{}, first{};
        auto r = run(rt, [&]() -> asio::awaitable<std::expected<void, norvik::LlmError>> {
            auto use = co_await norvik::ModelUse::begin(llm, true);
            start = Clock::now();
            co_return co_await norvik::stream_chat_completion(llm, body, buffer, [&](std::string_view) {
                if (first == Clock::time_point{}) first = Clock::now();
            });
        }());
        if (!r || first == Clock::time_point{}) return std::nullopt;
        return ms(first - start);
    };
    // The same request through libcurl alone on this thread, the stream read the same way.
    const std::string url = endpoint->base_url + "/v1/chat/completions";
    const auto libcurl_once = [&]() -> std::optional<double> {
        struct Reading {
            norvik::SseReader reader;
            Clock::time_point first{};
        } reading;
        const auto start = Clock::now();
        CURL* e = curl_easy_init();
        curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + endpoint->api_key).c_str());
        headers = curl_slist_append(headers, "Content-Type: application/json");
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, body_text.c_str());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_text.size()));
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &reading);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t, std::size_t n, void* self) {
            auto* r = static_cast<Reading*>(self);
            for (const auto& payload : r->reader.feed(std::string_view(data, n))) {
                if (r->first == Clock::time_point{} && !norvik::interpret_stream_payload(payload).text.empty()) {
                    r->first = Clock::now();
                }
            }
            return n;
        });
        const CURLcode code = curl_easy_perform(e);
        curl_slist_free_all(headers);
        curl_easy_cleanup(e);
        if (code != CURLE_OK || reading.first == Clock::time_point{}) return std::nullopt;
        return ms(reading.first - start);
    };
    // curl -N as a program, timed by its own time-stamped trace: from its
    // "Trying" line (it starts to connect, its process start-up behind it) to
    // the first block of the answer's body it receives, which carries the
    // first token (the server sends the role and the first piece together).
    // Its stamps share one clock with each other but not with this program's.
    const auto curl_argv = std::vector<std::string>{
        "curl", "-sN", "-v", "--trace-time", "-X", "POST", url, "-H", "Authorization: Bearer " + endpoint->api_key,
        "-H", "Content-Type: application/json", "--data-raw", body_text};
    const fs::path curl_log = dir / "curl-trace.txt";
    const auto curl_once = [&]() -> std::optional<double> {
        bool token = false;
        norvik::SseReader reader;  // the same reading on every side
        run_tool(curl_argv, [&](std::string_view chunk) {
            for (const auto& payload : reader.feed(chunk)) token = token || !norvik::interpret_stream_payload(payload).text.empty();
            return false;
        }, curl_log);
        const auto trying = trace_time_of(curl_log, "Trying");
        const auto body = trace_time_of(curl_log, "{ [");
        if (!token || !trying || !body) return std::nullopt;
        double gap = *body - *trying;
        if (gap < 0) gap += 86400;  // midnight between the two
        return gap * 1000;
    };
    namespace bench = norvik::bench;
    bench::RoundPlan plan;
    plan.rounds = rounds(40);
    plan.warm_up = 2;  // the prompt cache and the connection path
    const std::string load_before = load_average();
    const auto in_process = bench::run_side_by_side(plan, ours_once, libcurl_once);
    const auto as_program = bench::run_side_by_side(plan, ours_once, curl_once);
    run(rt, norvik::shutdown_llama_server(llm));
    bench::print_head("time to the first streamed token");
    bench::print_row("LlmRuntime vs libcurl in process", in_process);
    bench::print_row("LlmRuntime vs curl -N from its connect", as_program);
    const auto behind = [](const bench::SideBySide& r) {
        std::vector<double> d;
        for (std::size_t i = 0; i < r.ours.size(); ++i) d.push_back(r.ours[i] - r.tool[i]);
        return fmt::format("p50 {:+.3f} ms, p99 {:+.3f} ms", bench::percentile(d, 0.5), bench::percentile(d, 0.99));
    };
    fmt::print("Norvik behind libcurl, per round: {}\n", behind(in_process));
    fmt::print("Norvik behind curl -N from its connection start, per round: {}\n", behind(as_program));
    fmt::print("load average before / after: {} / {}\n", load_before, load_average());
    bench::print_legend("the other side");
    return in_process.failed || as_program.failed ? 1 : 0;
}

// ---- download throughput ---------------------------------------------------

int bench_download() {
    const fs::path dir = work_dir() / "download";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::size_t kSize = static_cast<std::size_t>(rounds_or("NORVIK_BENCH_DOWNLOAD_MIB", 128)) << 20;
    {
        std::ofstream out(dir / "served.bin", std::ios::binary);
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> block(1 << 17);
        for (std::size_t done = 0; done < kSize; done += block.size() * 8) {
            for (auto& w : block) w = random();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    const std::string sha = norvik::hash_file_blocking(dir / "served.bin").value();
    const fs::path script = source_dir() / "tests" / "llm" / "download_server.py";
    const pid_t server = [&] {
        pid_t pid = -1;
        std::vector<std::string> argv = {"/usr/bin/python3", script.string(), "--file", (dir / "served.bin").string(),
                                         "--port-file", (dir / "port").string(), "--log", (dir / "log").string()};
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::posix_spawn(&pid, "/usr/bin/python3", nullptr, nullptr, args.data(), environ);
        return pid;
    }();
    for (int i = 0; i < 200 && !fs::exists(dir / "port"); ++i) std::this_thread::sleep_for(50ms);
    std::string port;
    std::ifstream(dir / "port") >> port;
    const std::string url = "http://127.0.0.1:" + port + "/model.gguf";

    // Both sides as programs, each ending with the file on disk and checked:
    // Norvik's download (forced writes as it goes, then length and SHA-256)
    // beside curl -o, sync --data and sha256sum of the file.
    const std::string me = fs::canonical("/proc/self/exe").string();
    const fs::path models = dir / "models";
    const fs::path curl_file = dir / "curl.bin";
    namespace bench = norvik::bench;
    bench::RoundPlan plan;
    plan.rounds = rounds(20);
    plan.prepare = [&] {
        fs::remove_all(models);
        fs::remove(curl_file);
        return true;
    };
    plan.clean_up = [&] { plan.prepare(); };
    const auto result = bench::run_side_by_side(
        plan,
        [&] { return bench::time_process({me, "--job", "download", url, sha, std::to_string(kSize), models.string()}); },
        [&] {
            return bench::time_process({"sh", "-c", "curl -s -o \"$1\" \"$2\" && sync --data \"$1\" && sha256sum \"$1\"",
                                        "sh", curl_file.string(), url});
        });
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    bench::print_head(fmt::format("download of {} MiB from 127.0.0.1", kSize >> 20));
    bench::print_row("download_model vs curl+sync+sha256sum", result);
    fs::remove_all(dir);
    return result.failed ? 1 : 0;
}

// ---- SHA-256 ---------------------------------------------------------------

int bench_sha256() {
    const fs::path dir = work_dir() / "sha256";
    fs::create_directories(dir);
    const fs::path file = dir / "one-gib.bin";
    constexpr std::uint64_t kSize = 1ULL << 30;
    if (!fs::exists(file) || fs::file_size(file) != kSize) {
        std::ofstream out(file, std::ios::binary);
        std::mt19937_64 random(11);
        std::vector<std::uint64_t> block(1 << 17);
        for (std::uint64_t done = 0; done < kSize; done += block.size() * 8) {
            for (auto& w : block) w = random();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    // Both sides as programs: this one started with --job sha256.
    const std::string me = fs::canonical("/proc/self/exe").string();
    std::string ours_digest, their_digest;
    run_tool({me, "--job", "sha256", file.string()}, [&](std::string_view c) {
        ours_digest.append(c);
        return false;
    });
    run_tool({"sha256sum", file.string()}, [&](std::string_view c) {
        their_digest.append(c);
        return false;
    });
    if (ours_digest.substr(0, 64) != their_digest.substr(0, 64)) {
        fmt::print(stderr, "sha256: digests differ\n");
        return 1;
    }
    namespace bench = norvik::bench;
    bench::RoundPlan plan;
    plan.rounds = rounds(20);
    const auto result = bench::run_side_by_side(
        plan, [&] { return bench::time_process({me, "--job", "sha256", file.string()}); },
        [&] { return bench::time_process({"sha256sum", file.string()}); });
    bench::print_head("SHA-256 of 1 GiB from the page cache");
    bench::print_row("hash_file_blocking vs sha256sum", result);
    return result.failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::string(argv[1]) == "--job" && std::string(argv[2]) == "download") {
        Runtime rt(2, 4);
        const norvik::ModelConfig config{argv[3], argv[4], std::stoull(argv[5]), "m.gguf"};
        auto r = run(rt, norvik::download_model(rt, config, argv[6], {}, {}, nullptr, {}));
        if (!r) std::fprintf(stderr, "download: %s\n", r.error().message().c_str());
        return r ? 0 : 1;
    }
    if (argc == 4 && std::string(argv[1]) == "--job" && std::string(argv[2]) == "sha256") {
        const auto digest = norvik::hash_file_blocking(argv[3]);
        if (!digest) return 1;
        std::printf("%s  %s\n", digest->c_str(), argv[3]);
        return 0;
    }
    std::vector<std::string> wanted(argv + 1, argv + argc);
    if (wanted.empty()) wanted = {"ttft", "download", "sha256"};
    int failures = 0;
    for (const auto& w : wanted) {
        if (w == "ttft") failures += bench_ttft();
        else if (w == "download") failures += bench_download();
        else if (w == "sha256") failures += bench_sha256();
        else fmt::print(stderr, "unknown benchmark {}\n", w);
    }
    return failures == 0 ? 0 : 1;
}

// The runtime against the real llama-server and the tiny random-weight model.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "platform/log_file.h"
#include "llm/llm_runtime.h"
#include "llm/requests.h"
#include "llm/server_command.h"
#include "llm/server_start.h"
#include "llm_test_support.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::run_task;

// Runs the runtime against a real llama-server process and looks at the result from outside. A
// test builds options, creates an LlmRuntime and calls ensure, which starts the server or returns
// the running one. The pid file then leads to /proc, where the command line, the environment and
// the process state can be read. The later tests kill, slow down or idle the server and check what
// the next call does, and whether the card gets the blame. Tests that leave a server running end
// with shutdown_llama_server.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// NUL-separated /proc files as a list.
std::vector<std::string> proc_list(int pid, const char* what) {
    const std::string text = slurp(fs::path("/proc") / std::to_string(pid) / what);
    std::vector<std::string> out;
    std::size_t start = 0;
    // An entry is taken when its closing NUL is met: "-c", NUL, "512", NUL gives two entries.
    // Empty arguments are kept, and text after the last NUL is dropped.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// A pid file that is missing or empty makes stoi throw, which fails the test.
int pid_in_file(const fs::path& p) { return std::stoi(slurp(p)); }


// Gone or a zombie: the kernel has finished with it.
bool process_ended(int pid) {
    const std::string stat = slurp(fs::path("/proc") / std::to_string(pid) / "stat");
    // The line reads like "123 (name) Z ...". The name may itself contain a parenthesis, so the
    // last one is searched, and the state letter stands two characters after it. An empty text
    // means the process has left /proc.
    const auto close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// Kills the running server from outside and waits until its end can be
// seen through the runtime's own handle (a killed multi-threaded process
// looks like a zombie a moment before its parent may collect it).
void kill_and_wait(LlmRuntime& llm) {
    // There must be a running server in the slot: nothing checks it before it is used.
    auto& child = *llm.server_slot()->child;
    ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
    ASSERT_TRUE(test::wait_until([&] {
        auto state = child.try_wait();
        // Either answer ends the wait: an exit status, or an error from asking about the child.
        return !state || state->has_value();
    }, 10s));
}

// A conversation of one user message, as an array holding a single object.
nlohmann::json messages(std::string_view text) {
    return nlohmann::json::array({{{"role", "user"}, {"content", std::string(text)}}});
}

// Each test gets its own folder for the model, logs and pid file, and its own two-part runtime, so
// servers of different tests do not share files.
class LlamaServerTest : public ::testing::Test {
protected:
    // Needs the built server binary and stops the test at once without it. Logging starts last,
    // into the folder that TearDown reads after a failure.
    void SetUp() override {
        ASSERT_TRUE(fs::exists(test::llama_server_binary()))
            << test::llama_server_binary() << " is missing: run scripts/build-llama-server";
        model_ = test::write_tiny_model(dir_ / "models" / "tiny.gguf");
        ASSERT_FALSE(model_.empty());
        ASSERT_TRUE(log::init_logging(dir_ / "logs", platform::open_log_file));
    }

    // A failure shows what the program and the server said.
    void TearDown() override {
        if (!HasFailure()) return;
        // Lines still waiting to be written would be lacking from the file read next.
        log::flush();
        for (const char* name : {"norvik.log", "llama-server.log"}) {
            const std::string text = slurp(dir_ / "logs" / name);
            // Only the last 4000 bytes are shown. The check on the size keeps the unsigned
            // subtraction from wrapping around on a shorter log.
            std::cerr << "---- " << name << " (end) ----\n" << text.substr(text.size() > 4000 ? text.size() - 4000 : 0)
                      << "\n";
        }
    }

    // A short warm-up for tests that are not about the warm-up itself: the
    // designed one is ~1,900 tokens for this byte-level model.
    static std::string short_warmup(std::string_view, std::string_view, float, std::uint64_t seed, std::uint32_t) {
        nlohmann::json body = chat_request_body(messages("Fattura luce."), 4, 0.0f);
        // The warm-up expects one whole answer, while this body builder also serves the streamed
        // chat.
        body["stream"] = false;
        body["seed"] = seed;
        return body.dump();
    }

    // `one_thread`: through test::one_thread_llama_server, for every test but
    // the one that reads the exact command line.
    LlmRuntimeOptions options(bool cpu_only = false, bool one_thread = true) {
        // The warm-up document is ~1900 one-byte tokens.
        LlmRuntimeOptions o = test::real_server_options(dir_.path(), model_, cpu_only ? 512 : 4096);
        // The exact command line can only be compared when the real binary is started directly and
        // not through the one-thread wrapper.
        if (!one_thread) o.server_path = test::llama_server_binary();
        // Starts on the processor use a context of 512, too small for the designed warm-up of
        // about 1,900 tokens; a start on the card gets 4096 so that it fits.
        o.cpu_only = cpu_only;
        return o;
    }

    // A failed start is recorded but does not stop the caller, because a function that returns a
    // value cannot use ASSERT. Tests therefore check base_url, which is empty after a failure.
    ServerEndpoint ensure(LlmRuntime& llm) {
        auto endpoint = run_task(rt_, ensure_llama_server(llm));
        EXPECT_TRUE(endpoint.has_value()) << (endpoint ? "" : endpoint.error().display());
        return endpoint.value_or(ServerEndpoint{});
    }

    test::TempDir dir_;
    fs::path model_;
    Runtime rt_{2, 4};
};

// Three variables are set before the start to see which ones reach the child. They can be removed
// right after it, since a process keeps the environment it was started with.
TEST_F(LlamaServerTest, StartsWithTheDesignedCommandLineAndEnvironment) {
    ::setenv("LLAMA_ARG_THREADS", "1", 1);
    ::setenv("HF_TOKEN", "secret-token", 1);
    ::setenv("NORVIK_TEST_PASSED_ON", "yes", 1);
    LlmRuntimeOptions chosen = options(true, false);
    chosen.threads = 3;  // as config.json may set it; by default the free cores decide
    LlmRuntime llm(rt_, std::move(chosen));
    const ServerEndpoint endpoint = ensure(llm);
    ::unsetenv("LLAMA_ARG_THREADS");
    ::unsetenv("HF_TOKEN");
    ASSERT_FALSE(endpoint.base_url.empty());
    EXPECT_TRUE(endpoint.base_url.starts_with("http://127.0.0.1:"));
    EXPECT_EQ(endpoint.api_key.size(), 32u);

    const int pid = pid_in_file(options().pid_path);
    const auto args = proc_list(pid, "cmdline");
    // The port is chosen at each start, so the expected line takes it from the address: everything
    // after the last colon.
    const std::string port = endpoint.base_url.substr(endpoint.base_url.rfind(':') + 1);
    const std::vector<std::string> expected = {
        test::llama_server_binary().string(), "-m", model_.string(), "--host", "127.0.0.1", "--port", port,
        "-c", "512", "-np", "1", "--jinja", "--reasoning", "off", "--no-webui", "--no-slots", "--cors-origins",
        "localhost", "--offline", "--cache-ram", "0", "-ngl", "0", "--device", "none", "-t", "3"};
    // Whole lists are compared, so an argument added, lost or moved fails. The key is not among
    // them: it travels in the environment, as checked below.
    EXPECT_EQ(args, expected);

    const auto env = proc_list(pid, "environ");
    const auto has = [&](std::string_view prefix) {
        return std::any_of(env.begin(), env.end(), [&](const std::string& e) { return e.starts_with(prefix); });
    };
    // The server reads its key from this variable.
    EXPECT_TRUE(has("LLAMA_API_KEY=" + endpoint.api_key));
    EXPECT_TRUE(has("GGML_METAL_DEVICES=0"));
    EXPECT_TRUE(has("NORVIK_TEST_PASSED_ON=yes"));
    // The server's own working folder must come first in the search path, ahead of what was
    // inherited.
    EXPECT_TRUE(has("PATH=" + dir_.path().string() + ":"));
    // llama-server takes settings from variables with this prefix, so one set by the user could
    // change how it runs.
    EXPECT_FALSE(has("LLAMA_ARG_"));
    // A user's access token has no use in a server started offline, so it is not handed on.
    EXPECT_FALSE(has("HF_TOKEN="));
    EXPECT_EQ(fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "cwd"), dir_.path());

    const std::string log = slurp(options().log_path);
    // The program's header must be the first line, with the server's own output appended after it.
    EXPECT_TRUE(log.starts_with("--- Norvik: avvio su CPU, porta " + port + " ---\n")) << log.substr(0, 200);
    EXPECT_EQ(log.find(endpoint.api_key), std::string::npos) << "the key must never reach a file";
    EXPECT_NE(log.find("model loaded"), std::string::npos) << "the server writes its own lines after ours";
    EXPECT_NE(log.find("n_threads = 3"), std::string::npos) << "the server runs on the threads it was given";

    run_task(rt_, shutdown_llama_server(llm));
    // The process must already be finished when the shutdown returns; only the pid file may go a
    // little later.
    EXPECT_TRUE(process_ended(pid));
    // A slow exit is reaped on a thread of its own, which removes the file.
    EXPECT_TRUE(test::wait_until([&] { return !fs::exists(options().pid_path); }, 30s))
        << "the pid file goes with its server";
}

TEST_F(LlamaServerTest, AnswersTokenCountsStreamsAndSchemaBoundQuestions) {
    LlmRuntime llm(rt_, options(true));
    const ServerEndpoint endpoint = ensure(llm);
    ASSERT_FALSE(endpoint.base_url.empty());

    // The tiny model has one token per byte.
    auto tokens = run_task(rt_, count_tokens(endpoint, "ciao mondo"));
    ASSERT_TRUE(tokens) << tokens.error().display();
    // "ciao mondo" is ten bytes, so ten tokens.
    EXPECT_EQ(*tokens, 10u);
    auto none = run_task(rt_, count_tokens(endpoint, ""));
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, 0u);

    std::string buffer;
    std::vector<std::string> pieces;
    // The coroutine uses the captures of this lambda, which live in the lambda object. That object
    // lasts until the end of the whole statement, and run_task waits for the result within it.
    auto streamed = run_task(rt_, [&]() -> asio::awaitable<std::expected<void, LlmError>> {
        // Marks the model as in use for as long as the stream lasts. The true makes it a chat use,
        // seen below in chat_last, and busy has to be back at 0 once it ends.
        auto use = co_await ModelUse::begin(llm, true);
        co_return co_await stream_chat_completion(llm, chat_request_body(messages("Ciao!"), 24, 0.1f), buffer,
                                                  [&](std::string_view p) { pieces.emplace_back(p); });
    }());
    ASSERT_TRUE(streamed) << streamed.error().display();
    ASSERT_FALSE(pieces.empty());
    std::string joined;
    for (const auto& p : pieces) joined += p;
    // The text reaches the caller twice, piece by piece and in the buffer, and both have to agree.
    EXPECT_EQ(joined, buffer);
    EXPECT_TRUE(llm.chat_last.load());
    EXPECT_EQ(llm.busy.load(), 0u);

    const nlohmann::json schema = {
        {"type", "object"},
        {"properties", {{"categoria", {{"type", "string"}, {"enum", {"lavoro", "altro"}}}}}},
        {"required", {"categoria"}},
        {"additionalProperties", false},
    };
    const nlohmann::json body = schema_request_body({{"role", "system"}, {"content", "Rispondi in JSON."}},
                                                    {{"role", "user"}, {"content", "Classifica: fattura."}},
                                                    "classificazione", schema, 200);
    auto answer = run_task(rt_, llm_complete(llm, body));
    ASSERT_TRUE(answer) << answer.error().display();
    // Parsing without exceptions: text that is not JSON gives a discarded value, which the next
    // check reports together with the answer.
    const auto parsed = nlohmann::json::parse(*answer, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << *answer;
    ASSERT_TRUE(parsed.contains("categoria")) << *answer;
    // Random weights would not choose one of two words by themselves, so a valid answer shows that
    // the schema was enforced.
    EXPECT_TRUE(parsed["categoria"] == "lavoro" || parsed["categoria"] == "altro") << *answer;
    run_task(rt_, shutdown_llama_server(llm));
}

TEST_F(LlamaServerTest, RefusesARequestWithAnotherKey) {
    LlmRuntime llm(rt_, options(true));
    ServerEndpoint endpoint = ensure(llm);
    ASSERT_FALSE(endpoint.base_url.empty());
    // Keeps the address of the running server and changes only the key, so a refusal can come from
    // nothing else.
    endpoint.api_key = std::string(32, '0');
    auto tokens = run_task(rt_, count_tokens(endpoint, "ciao"));
    ASSERT_FALSE(tokens);
    EXPECT_EQ(tokens.error().kind, LlmError::Kind::Http);
    // count_tokens puts its path before the status, while post_json below reports the status
    // alone.
    EXPECT_TRUE(tokens.error().text.starts_with("/tokenize 401 Unauthorized: ")) << tokens.error().text;
    auto answer = run_task(rt_, post_json(endpoint, chat_request_body(messages("x"), 4, 0.1f).dump(), 30s));
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().text.starts_with("401 Unauthorized: ")) << answer.error().text;
    run_task(rt_, shutdown_llama_server(llm));
}

TEST_F(LlamaServerTest, GpuModeWarmsUpAndTwoCallersShareOneStart) {
    LlmRuntime llm(rt_, options(false));
    auto first = asio::co_spawn(rt_.executor(), ensure_llama_server(llm), asio::use_future);
    // Both starts are launched before either result is awaited, so the second call arrives while
    // the first may still be starting. The same address and key for both show that one server
    // serves them.
    auto second = asio::co_spawn(rt_.executor(), ensure_llama_server(llm), asio::use_future);
    auto a = first.get();
    auto b = second.get();
    ASSERT_TRUE(a) << a.error().display();
    ASSERT_TRUE(b) << b.error().display();
    EXPECT_EQ(a->base_url, b->base_url);
    EXPECT_EQ(a->api_key, b->api_key);
    const std::string log = slurp(options().log_path);
    EXPECT_TRUE(log.starts_with("--- Norvik: avvio su GPU, porta ")) << log.substr(0, 200);
    EXPECT_EQ(log.find("--- Norvik: avvio su CPU"), std::string::npos) << "the GPU start worked";
    const int pid = pid_in_file(options().pid_path);
    const auto args = proc_list(pid, "cmdline");
    // On the card the number of layers is 99 and no device is excluded; a start on the processor
    // has 0 and "--device none".
    EXPECT_NE(std::find(args.begin(), args.end(), "99"), args.end());
    EXPECT_EQ(std::find(args.begin(), args.end(), "--device"), args.end());
    EXPECT_FALSE(llm.gpu_failed.load());
    run_task(rt_, shutdown_llama_server(llm));
}

TEST_F(LlamaServerTest, AKilledServerIsRestartedByTheNextUse) {
    LlmRuntime llm(rt_, options(true));
    const ServerEndpoint first = ensure(llm);
    kill_and_wait(llm);

    // A request to the dead server fails with Http; the supervision sees the
    // process gone and tells the caller to retry.
    auto failed = run_task(rt_, count_tokens(first, "ciao"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, LlmError::Kind::Http);
    // True tells the caller that trying again makes sense, because the process behind the error is
    // gone.
    EXPECT_TRUE(run_task(rt_, fall_back_to_cpu(llm, failed.error())));
    EXPECT_FALSE(llm.gpu_failed.load()) << "a CPU server's death says nothing about the card";

    const ServerEndpoint second = ensure(llm);
    // The port could by chance be the same again, so address and key are compared together.
    EXPECT_NE(second.base_url + second.api_key, first.base_url + first.api_key);
    auto tokens = run_task(rt_, count_tokens(second, "ciao"));
    ASSERT_TRUE(tokens) << tokens.error().display();

    // Killed again without anyone noticing: ensure restarts it by itself.
    const int second_pid = pid_in_file(options().pid_path);
    kill_and_wait(llm);
    // Here no failed request comes first: ensure itself has to notice that the child in the slot
    // is dead and start another.
    const ServerEndpoint third = ensure(llm);
    EXPECT_NE(pid_in_file(options().pid_path), second_pid);
    EXPECT_TRUE(run_task(rt_, count_tokens(third, "ciao")).has_value());
    run_task(rt_, shutdown_llama_server(llm));
}

TEST_F(LlamaServerTest, ADeadGpuServerMovesTheRunToTheProcessor) {
    auto o = options(false);
    // The warm-up itself is not what this test is about, and the short one saves time.
    o.warmup_body = short_warmup;
    LlmRuntime llm(rt_, o);
    const ServerEndpoint gpu = ensure(llm);
    // Without this check a start that had already moved to the processor would make the rest of
    // the test meaningless.
    ASSERT_TRUE(llm.server_slot() && llm.server_slot()->gpu);
    kill_and_wait(llm);
    auto failed = run_task(rt_, count_tokens(gpu, "ciao"));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(run_task(rt_, fall_back_to_cpu(llm, failed.error())));
    // A server that dies while on the card counts against the card for the rest of the run, unlike
    // the death of a processor server in the test above.
    EXPECT_TRUE(llm.gpu_failed.load());
    ensure(llm);
    const auto args = proc_list(pid_in_file(options().pid_path), "cmdline");
    EXPECT_NE(std::find(args.begin(), args.end(), "--device"), args.end()) << "the next start is on the CPU";
    run_task(rt_, shutdown_llama_server(llm));
}

TEST_F(LlamaServerTest, AnHttpErrorFromALiveServerLeavesItRunning) {
    LlmRuntime llm(rt_, options(true));
    const ServerEndpoint endpoint = ensure(llm);
    const auto started = std::chrono::steady_clock::now();
    // The process is alive, so the error belongs to the request: the server stays and the caller
    // is not told to retry.
    EXPECT_FALSE(run_task(rt_, fall_back_to_cpu(llm, LlmError::http("400 Bad Request: x"))));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 800ms) << "it watches the process for about a second";
    EXPECT_FALSE(run_task(rt_, fall_back_to_cpu(llm, LlmError::json("risposta senza contenuto"))));
    EXPECT_TRUE(run_task(rt_, count_tokens(endpoint, "ciao")).has_value());
    run_task(rt_, shutdown_llama_server(llm));
}

TEST_F(LlamaServerTest, ASlowGpuServerIsStoppedWithoutCondemningTheCard) {
    auto o = options(false);
    o.warmup_body = short_warmup;
    LlmRuntime llm(rt_, o);
    const ServerEndpoint endpoint = ensure(llm);
    const int pid = pid_in_file(options().pid_path);
    // A timeout stops the server even though its process is alive. True means that it was stopped
    // and the next use can start afresh.
    EXPECT_TRUE(run_task(rt_, stop_unresponsive_server(llm, LlmError::timeout("Operation timed out"))));
    EXPECT_TRUE(process_ended(pid));
    EXPECT_FALSE(llm.gpu_failed.load()) << "it still answered /health: only slow";
    EXPECT_FALSE(run_task(rt_, stop_unresponsive_server(llm, LlmError::timeout("again"))))
        << "no server left to stop";
    EXPECT_FALSE(run_task(rt_, stop_unresponsive_server(llm, LlmError::http("x"))));
}

TEST_F(LlamaServerTest, AnIdleServerIsStoppedOnlyWhenNobodyHoldsIt) {
    LlmRuntime llm(rt_, options(true));
    ensure(llm);
    const int pid = pid_in_file(options().pid_path);
    llm.touch();
    EXPECT_FALSE(idle_shutdown_turn(llm, 1)) << "just used";
    // Waits past the limit of 1 second used below, so that each refusal that follows can only come
    // from whoever holds the server, not from recent use.
    ASSERT_TRUE(test::wait_until([&] { return std::chrono::steady_clock::now() - llm.last_use() > 1100ms; }, 10s));
    llm.chat_bar_open.store(true);
    EXPECT_FALSE(idle_shutdown_turn(llm, 1)) << "the chat bar holds it";
    llm.chat_bar_open.store(false);
    llm.busy.store(1);
    EXPECT_FALSE(idle_shutdown_turn(llm, 1)) << "a user waits for it";
    llm.busy.store(0);
    {
        // The turn must give up when the slot is taken, not wait for it. The lock is released at
        // the end of this block, before the turn that succeeds.
        auto held = llm.server_lock.try_lock();
        ASSERT_TRUE(held.owns());
        EXPECT_FALSE(idle_shutdown_turn(llm, 1)) << "someone holds the slot: skip this turn";
    }
    // With every hold gone and the idle time already past the limit, the same call now stops the
    // server.
    EXPECT_TRUE(idle_shutdown_turn(llm, 1));
    EXPECT_TRUE(process_ended(pid));
    EXPECT_FALSE(idle_shutdown_turn(llm, 1)) << "nothing left to stop";

    // After chat use the limit is at most 150 s.
    ensure(llm);
    llm.chat_last.store(true);
    EXPECT_FALSE(idle_shutdown_turn(llm, 600));
    run_task(rt_, shutdown_llama_server(llm));
}

// The server's log is the program's own file: a FIFO at its name held every
// server start in the open for good, and a link sent the server's output to
// another file.
TEST_F(LlamaServerTest, AFifoOrALinkAtTheServersLogIsReplaced) {
    const fs::path elsewhere = dir_ / "elsewhere";
    test::write_file(elsewhere, "not ours");
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link");
        const fs::path server_log = options().log_path;
        fs::create_directories(server_log.parent_path());
        // In the second round the first one's log is still there and would prevent the link from
        // being created.
        fs::remove(server_log);
        if (fifo) ASSERT_EQ(::mkfifo(server_log.c_str(), 0600), 0);
        else fs::create_symlink(elsewhere, server_log);
        test::LogCapture logged({"norvik_lib::llm"});
        LlmRuntime llm(rt_, options(true));
        // Opening a FIFO for writing waits until someone reads from it, so the start runs on
        // another thread and this one can limit the wait.
        auto starting = std::async(std::launch::async, [&] { return ensure(llm); });
        if (starting.wait_for(300s) != std::future_status::ready) {
            // Lets the open go on, so the test ends.
            const int reader = ::open(server_log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            // The reader opened just before releases the blocked open. It has to stay open until
            // the start has ended, and is closed only afterwards.
            starting.wait();
            if (reader >= 0) ::close(reader);
            ADD_FAILURE() << "the server's start waited on its log";
        } else {
            EXPECT_FALSE(starting.get().base_url.empty());
            // Looks at the name itself without following a link, so a link to a regular file would
            // not pass.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(server_log)));
            EXPECT_TRUE(slurp(server_log).starts_with("--- Norvik: avvio su CPU")) << slurp(server_log);
            EXPECT_TRUE(logged.contains(server_log.string() + " non era un file (" +
                                        (fifo ? "una FIFO" : "un collegamento simbolico") +
                                        "): sostituito con un file nuovo"))
                << logged.text();
        }
        run_task(rt_, shutdown_llama_server(llm));
    }
    // Neither round may have written through the link into the file it pointed to.
    EXPECT_EQ(slurp(elsewhere), "not ours");
}

TEST_F(LlamaServerTest, RefusesToStartWithoutModelOrServerAndAfterShutdown) {
    {
        auto o = options(true);
        o.model_path = dir_ / "models" / "missing.gguf";
        LlmRuntime llm(rt_, o);
        auto r = run_task(rt_, ensure_llama_server(llm));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, LlmError::Kind::ModelMissing);
        EXPECT_EQ(r.error().display(), "modello mancante");
    }
    {
        auto o = options(true);
        // The path exists but is not a file, and is reported just like a missing model.
        o.model_path = dir_ / "models";  // a folder
        LlmRuntime llm(rt_, o);
        EXPECT_EQ(run_task(rt_, ensure_llama_server(llm)).error().kind, LlmError::Kind::ModelMissing);
    }
    {
        auto o = options(true);
        o.server_path = dir_ / "no-server";
        LlmRuntime llm(rt_, o);
        auto r = run_task(rt_, ensure_llama_server(llm));
        ASSERT_FALSE(r);
        // The message names the full path that was looked for, so the user can see where the
        // server should be.
        EXPECT_EQ(r.error().display(), "llama-server non parte: " + (dir_ / "no-server").string() + " non trovato");
    }
    {
        LlmRuntime llm(rt_, options(true));
        // Shutting down is final for this runtime, even when no server was ever started: the later
        // request is refused and does not start one during exit.
        run_task(rt_, shutdown_llama_server(llm));
        auto r = run_task(rt_, ensure_llama_server(llm));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), "llama-server non parte: Norvik si sta chiudendo");
    }
}

}  // namespace
}  // namespace norvik

#pragma once
// Helpers for the model runtime's tests: running a task to its end, and the
// real llama-server with the tiny test model.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/runtime.h"
#include "llm/llm_runtime.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace norvik::test {

// Runs a task on the runtime and waits for its result.
template <class T>
T run_task(Runtime& rt, asio::awaitable<T> task, std::chrono::seconds limit = std::chrono::seconds(300)) {
    auto future = asio::co_spawn(rt.executor(), std::move(task), asio::use_future);
    if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("task did not finish in time");
    return future.get();
}

inline std::filesystem::path source_dir() {
    const char* dir = std::getenv("NORVIK_SOURCE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path(NORVIK_TEST_SOURCE_DIR);
}

// binaries/llama-server of the source tree; the test fails when it is missing.
inline std::filesystem::path llama_server_binary() {
    return source_dir() / "binaries" / "llama-server";
}

// The real server told to use one thread, for tests that make it work: its
// spinning thread pool crawls on a machine busy with other work, and the tiny
// model gains nothing from more threads. The script execs the server, which so
// keeps the process (and the sockets) that the runtime started.
inline std::filesystem::path one_thread_llama_server(const std::filesystem::path& dir) {
    const auto script = dir / "llama-server-one-thread";
    if (std::filesystem::exists(script)) return script;
    write_file(script, "#!/bin/sh\nexec '" + llama_server_binary().string() + "' \"$@\" -t 1 -tb 1\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

// Writes the tiny random-weight model with the tools' writer; empty on failure
// (the failure is reported to the test).
inline std::filesystem::path write_tiny_model(const std::filesystem::path& path) {
    const char* override_tool = std::getenv("NORVIK_MAKE_TINY_MODEL");
    const std::filesystem::path tool = override_tool ? std::filesystem::path(override_tool)
                                                     : std::filesystem::path(NORVIK_MAKE_TINY_MODEL_PATH);
    if (!std::filesystem::exists(tool)) {
        ADD_FAILURE() << "the tiny model writer " << tool << " is missing: build the norvik_make_tiny_model target";
        return {};
    }
    std::filesystem::create_directories(path.parent_path());
    ChildProcess writer({tool.string(), path.string()});
    const auto code = writer.wait(std::chrono::seconds(30));
    if (code != 0) {
        ADD_FAILURE() << "norvik_make_tiny_model failed: " << writer.stderr_text();
        return {};
    }
    return path;
}

// The program's model runtime on the real server (one thread, on the
// processor) with its log, pid file and libraries in `dir`: how every test
// that makes the tiny model work starts it.
inline LlmRuntimeOptions real_server_options(const std::filesystem::path& dir, std::filesystem::path model,
                                             std::uint32_t ctx_size,
                                             std::chrono::seconds readiness = std::chrono::seconds(120)) {
    LlmRuntimeOptions o;
    o.server_path = one_thread_llama_server(dir);
    o.library_dir = dir;
    o.log_path = dir / "logs" / "llama-server.log";
    o.pid_path = dir / "llama-server.pid";
    o.model_path = std::move(model);
    o.ctx_size = ctx_size;
    o.cpu_only = true;
    o.readiness_base = readiness;
    return o;
}

}  // namespace norvik::test

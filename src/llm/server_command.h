#pragma once
// The exact command line and environment llama-server is started with.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/io_error.h"

namespace norvik {

struct ServerLaunch {
    std::filesystem::path model;
    std::uint16_t port = 0;
    std::uint32_t ctx_size = 4096;
    bool gpu = false;
    bool mmap = true;
    std::uint32_t threads = 0;  // 0: the server's own default
};

// The arguments after the program name.
std::vector<std::string> server_arguments(const ServerLaunch& launch);

// The server's thread count: the configured one when set (not 0); otherwise
// the cores free right now, at most the physical cores and at least 1. One
// thread per core on a busy machine makes every thread wait for the others:
// a classification then takes minutes instead of seconds.
std::uint32_t server_threads(std::uint32_t configured, unsigned free_cores, unsigned physical_cores);

// The program's environment without LLAMA_ARG_* and HF_TOKEN, plus the key,
// the CPU-mode device switch, and the library folder first on PATH and on
// LD_LIBRARY_PATH.
std::vector<std::string> server_environment(const std::vector<std::string>& own_environment,
                                            std::string_view api_key, bool gpu,
                                            const std::filesystem::path& library_dir);

// The environment the user started the program with, as "NAME=value" strings.
std::vector<std::string> current_environment();

// 128 random bits from the system's secure source as 32 lower-case hex digits.
std::expected<std::string, IoError> generate_api_key();

}  // namespace norvik

/*
 * Prepares what start_llama_server needs to launch the server: arguments, environment, thread
 * count and a fresh key for each start. The key travels in the environment and not among the
 * arguments, since other users of a machine can often list a process's command line. Arguments and
 * environment must be built with the same gpu flag: CPU mode is stated in both, through -ngl 0 and
 * --device none in one and GGML_METAL_DEVICES=0 in the other.
 */
#include "llm/server_command.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include <fmt/format.h>

#include "platform/secure_random.h"
#include "platform/user_environment.h"

namespace norvik {

std::vector<std::string> server_arguments(const ServerLaunch& launch) {
    // A single slot (-np 1) leaves the whole context size to one request instead of dividing it.
    std::vector<std::string> args = {
        "-m",      launch.model.string(),
        "--host",  "127.0.0.1",
        "--port",  std::to_string(launch.port),
        "-c",      std::to_string(launch.ctx_size),
        "-np",     "1",
        "--jinja",
        "--reasoning", "off",
        "--no-webui",
        "--no-slots",
        "--cors-origins", "localhost",
        "--offline",
        "--cache-ram", "0",
        "-ngl",    launch.gpu ? "99" : "0",
    };
    if (!launch.gpu) {
        args.emplace_back("--device");
        args.emplace_back("none");
    }
    if (!launch.mmap) {
        args.emplace_back("--load-mode");
        args.emplace_back("none");
    }
    if (launch.threads > 0) {
        args.emplace_back("-t");
        args.emplace_back(std::to_string(launch.threads));
    }
    return args;
}

std::uint32_t server_threads(std::uint32_t configured, unsigned free_cores, unsigned physical_cores) {
    if (configured > 0) return configured;
    // The upper bound is at least 1 because std::clamp needs low <= high, even for a physical
    // count of 0. With 8 physical cores, 3 free give 3, 12 free give 8 and none free gives 1.
    return std::clamp(free_cores, 1U, std::max(1U, physical_cores));
}

namespace {

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

std::string prefixed_list(std::string_view name, const std::filesystem::path& first,
                          const std::vector<std::string>& env) {
    for (const auto& e : env) {
        if (name_of(e) == name) {
            const std::string_view rest = std::string_view(e).substr(name.size() + 1);
            // With /opt/lib as first, PATH=/usr/bin becomes PATH=/opt/lib:/usr/bin. An empty value
            // is passed over, because a trailing colon would add the current directory to the
            // search.
            if (!rest.empty()) return fmt::format("{}={}:{}", name, first.string(), rest);
        }
    }
    return fmt::format("{}={}", name, first.string());
}

}  // namespace

std::vector<std::string> server_environment(const std::vector<std::string>& own_environment,
                                            std::string_view api_key, bool gpu,
                                            const std::filesystem::path& library_dir) {
    std::vector<std::string> env;
    env.reserve(own_environment.size() + 4);
    const bool set_paths = !library_dir.empty();
    for (const auto& entry : own_environment) {
        const auto name = name_of(entry);
        // llama-server reads options from LLAMA_ARG_ variables, so one set by the user could
        // change the launch; an inherited key is dropped so that only the new one remains.
        if (name.starts_with("LLAMA_ARG_") || name == "HF_TOKEN" || name == "LLAMA_API_KEY") continue;
        if (!gpu && name == "GGML_METAL_DEVICES") continue;
        if (set_paths && (name == "PATH" || name == "LD_LIBRARY_PATH")) continue;
        env.push_back(entry);
    }
    env.push_back(fmt::format("LLAMA_API_KEY={}", api_key));
    if (!gpu) env.emplace_back("GGML_METAL_DEVICES=0");
    if (set_paths) {
        // Built from own_environment, since the loop left both names out of env.
        env.push_back(prefixed_list("PATH", library_dir, own_environment));
        env.push_back(prefixed_list("LD_LIBRARY_PATH", library_dir, own_environment));
    }
    return env;
}

std::vector<std::string> current_environment() {
    // The user's values, not those the program set for itself (a portable
    // run's folders, the toolkit's backend).
    return platform::user_environment();
}

std::expected<std::string, IoError> generate_api_key() {
    std::array<std::byte, 16> bits{};
    if (auto filled = platform::fill_secure_random(bits); !filled) return std::unexpected(filled.error());
    std::string key;
    key.reserve(32);
    constexpr char hex[] = "0123456789abcdef";
    for (std::byte b : bits) {
        // High half first: byte 0xA7 becomes "a7", so 16 bytes fill the 32 reserved digits.
        key += hex[std::to_integer<unsigned>(b) >> 4];
        key += hex[std::to_integer<unsigned>(b) & 0xF];
    }
    return key;
}

}  // namespace norvik

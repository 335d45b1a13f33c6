#include "core/log.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include "core/ascii_text.h"

namespace norvik::log {
namespace {

constexpr std::size_t kMaxFileBytes = 2 * 1024 * 1024;
constexpr std::size_t kRotatedFiles = 4;  // plus the current file: five in all

// Prints the level in the upper-case words of the file format.
class LevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view name;
        switch (msg.level) {
            case spdlog::level::critical:
            case spdlog::level::err: name = "ERROR"; break;
            case spdlog::level::warn: name = "WARN"; break;
            case spdlog::level::info: name = "INFO"; break;
            case spdlog::level::debug: name = "DEBUG"; break;
            default: name = "TRACE"; break;
        }
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

// The process-wide log facility: one fan-out sink shared by every logger, so
// loggers made before the file exists start writing as soon as it does.
struct Facility {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    spdlog::level::level_enum own_level = level_from_env_value(read_env());
    bool initialized = false;

    static std::optional<std::string_view> read_env() {
        const char* v = std::getenv("NORVIK_LOG");
        if (!v) return std::nullopt;
        return std::string_view{v};
    }
};

Facility& facility() {
    static Facility f;
    return f;
}

bool is_own_target(std::string_view target) {
    constexpr std::string_view root = "norvik_lib";
    return target == root || (target.starts_with(root) && target.substr(root.size()).starts_with("::"));
}

}  // namespace

spdlog::level::level_enum level_from_env_value(std::optional<std::string_view> value) {
    if (!value) return spdlog::level::info;
    static constexpr std::pair<std::string_view, spdlog::level::level_enum> kLevels[] = {
        {"off", spdlog::level::off},     {"error", spdlog::level::err},
        {"warn", spdlog::level::warn},   {"info", spdlog::level::info},
        {"debug", spdlog::level::debug}, {"trace", spdlog::level::trace},
    };
    for (const auto& [name, level] : kLevels) {
        if (equal_ignoring_ascii_case(*value, name)) return level;
    }
    return spdlog::level::info;
}

std::expected<void, std::string> init_logging(const std::filesystem::path& logs_dir) {
    auto& f = facility();
    std::lock_guard lock(f.mutex);
    if (f.initialized) return {};
    std::error_code ec;
    std::filesystem::create_directories(logs_dir, ec);
    try {
        auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            (logs_dir / "norvik.log").string(), kMaxFileBytes, kRotatedFiles);
        auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local);
        formatter->add_flag<LevelFlag>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%*][%n] %v");
        file->set_formatter(std::move(formatter));
        file->set_level(spdlog::level::trace);
        f.sink->add_sink(file);
    } catch (const spdlog::spdlog_ex& e) {
        return std::unexpected(std::string(e.what()));
    }
    f.initialized = true;
    return {};
}

bool initialized() {
    auto& f = facility();
    std::lock_guard lock(f.mutex);
    return f.initialized;
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    auto& f = facility();
    std::lock_guard lock(f.mutex);
    if (auto it = f.loggers.find(target); it != f.loggers.end()) return it->second;
    auto logger = std::make_shared<spdlog::logger>(std::string(target), f.sink);
    logger->set_level(is_own_target(target) ? f.own_level : spdlog::level::info);
    // Every line reaches the disk at once, so a crash or a kill loses nothing;
    // the program logs a few lines a second at most.
    logger->flush_on(spdlog::level::trace);
    f.loggers.emplace(std::string(target), logger);
    return logger;
}

void flush() {
    auto& f = facility();
    std::lock_guard lock(f.mutex);
    f.sink->flush();
}

}  // namespace norvik::log

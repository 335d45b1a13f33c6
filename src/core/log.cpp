#include "core/log.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>
#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include "core/ascii_text.h"
#include "core/language.h"
#include "core/text_util.h"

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

// Holds the lines written before the file exists (the start writes some
// before the setup step opens it) and hands them to the file when it opens,
// each with its own time; from then on it passes every line straight on.
class KeepUntilOpen final : public spdlog::sinks::base_sink<std::mutex> {
public:
    void drop_everything() {
        std::lock_guard lock(mutex_);
        dropping_ = true;
        out_.reset();
        kept_.clear();
    }

    void open(std::shared_ptr<spdlog::sinks::sink> out) {
        std::lock_guard lock(mutex_);
        if (dropping_) return;
        if (dropped_ > 0) {
            const std::string note = fmt::format("{} righe di log dell'avvio perse: ne tengo al massimo {}",
                                                 dropped_, kMaxKept);
            out->log(spdlog::details::log_msg(kept_.empty() ? spdlog::log_clock::now() : kept_.front().time,
                                              spdlog::source_loc{}, "norvik_lib", spdlog::level::warn, note));
        }
        for (const auto& line : kept_) out->log(line);
        kept_.clear();
        out_ = std::move(out);
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (dropping_) return;
        if (out_) {
            out_->log(msg);
            return;
        }
        // A process that never opens its file (a tool, a test) keeps only the latest lines.
        if (kept_.size() == kMaxKept) {
            kept_.pop_front();
            ++dropped_;
        }
        kept_.emplace_back(msg);
    }
    void flush_() override {
        if (out_) out_->flush();
    }

private:
    static constexpr std::size_t kMaxKept = 2000;
    std::deque<spdlog::details::log_msg_buffer> kept_;
    std::size_t dropped_ = 0;
    bool dropping_ = false;
    std::shared_ptr<spdlog::sinks::sink> out_;
};

std::optional<std::string_view> read_level_env() {
    const char* v = std::getenv("NORVIK_LOG");
    if (!v) return std::nullopt;
    return std::string_view{v};
}

// The process-wide log facility: one sink shared by every logger, so loggers
// made before the file exists have their lines written once it does.
struct Facility {
    std::mutex mutex;
    std::shared_ptr<KeepUntilOpen> sink = std::make_shared<KeepUntilOpen>();
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    spdlog::level::level_enum own_level = level_from_env_value(read_level_env());
    bool initialized = false;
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

namespace {

constexpr std::pair<std::string_view, spdlog::level::level_enum> kLevels[] = {
    {"off", spdlog::level::off},     {"error", spdlog::level::err},
    {"warn", spdlog::level::warn},   {"info", spdlog::level::info},
    {"debug", spdlog::level::debug}, {"trace", spdlog::level::trace},
};

// Says, on standard error and in the log, that NORVIK_LOG names no level.
void report_unknown_level() {
    const auto value = read_level_env();
    if (!value || is_known_level(*value)) return;
    const std::string text =
        fill(pick("Norvik: NORVIK_LOG=\"{}\" non è un livello conosciuto ({}): uso info",
                  "Norvik: NORVIK_LOG=\"{}\" is not a known level ({}): using info"),
             {*value, "off, error, warn, info, debug, trace"});
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    get("norvik_lib")->warn("NORVIK_LOG=\"{}\" non è un livello conosciuto: uso info", *value);
}

}  // namespace

bool is_known_level(std::string_view value) {
    for (const auto& [name, level] : kLevels) {
        if (equal_ignoring_ascii_case(value, name)) return true;
    }
    return false;
}

spdlog::level::level_enum level_from_env_value(std::optional<std::string_view> value) {
    if (!value) return spdlog::level::info;
    for (const auto& [name, level] : kLevels) {
        if (equal_ignoring_ascii_case(*value, name)) return level;
    }
    return spdlog::level::info;
}

std::expected<void, std::string> init_logging(const std::filesystem::path& logs_dir,
                                              const LogFileOpener& open_file) {
    std::optional<std::string> first_note;
    {
        auto& f = facility();
        std::lock_guard lock(f.mutex);
        if (f.initialized) return {};
        std::error_code ec;
        std::filesystem::create_directories(logs_dir, ec);
        auto opened = open_file(logs_dir / "norvik.log", kMaxFileBytes, kRotatedFiles);
        if (!opened) return std::unexpected(opened.error());
        first_note = std::move(opened->note);
        auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local);
        formatter->add_flag<LevelFlag>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%*][%n] %v");
        opened->sink->set_formatter(std::move(formatter));
        opened->sink->set_level(spdlog::level::trace);
        f.sink->open(std::move(opened->sink));
        f.initialized = true;
    }
    if (first_note) get("norvik_lib")->warn("{}", *first_note);
    report_unknown_level();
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

void stop_writing_files() {
    auto& f = facility();
    std::lock_guard lock(f.mutex);
    f.sink->drop_everything();
}

}  // namespace norvik::log

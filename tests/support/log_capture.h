#pragma once
// Collects what the program logs on some targets while a test runs.
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

namespace norvik::test {

class LogCapture {
public:
    // Lines read "[warning][norvik_lib::settings] message". With `down_to`,
    // the targets also log from that level on while captured (a failure's
    // story told in full).
    explicit LogCapture(std::initializer_list<std::string_view> targets,
                        std::optional<spdlog::level::level_enum> down_to = std::nullopt);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const;
    bool contains(std::string_view fragment) const { return text().find(fragment) != std::string::npos; }
    // How many times the fragment appears.
    std::size_t count(std::string_view fragment) const {
        const std::string all = text();
        std::size_t n = 0;
        for (auto at = all.find(fragment); at != std::string::npos; at = all.find(fragment, at + fragment.size())) ++n;
        return n;
    }

private:
    std::shared_ptr<std::ostringstream> stream_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    std::vector<std::shared_ptr<spdlog::logger>> loggers_;
    std::vector<spdlog::level::level_enum> levels_before_;
};

}  // namespace norvik::test

/*
 * Adds one shared sink to the loggers of the chosen targets, collects their lines in a string
 * stream, and on destruction takes the sink out and puts the old levels back.
 */
#include "support/log_capture.h"

#include <algorithm>

#include "core/log.h"

namespace norvik::test {

LogCapture::LogCapture(std::initializer_list<std::string_view> targets,
                       std::optional<spdlog::level::level_enum> down_to)
    : stream_(std::make_shared<std::ostringstream>()),
      sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(*stream_)) {
    sink_->set_pattern("[%l][%n] %v");
    for (const auto target : targets) {
        auto logger = log::get(target);
        logger->sinks().push_back(sink_);
        levels_before_.push_back(logger->level());
        // Only ever makes a logger more talkative: with debug asked for, one at warning goes down
        // to debug, while one at trace stays there.
        if (down_to && *down_to < logger->level()) logger->set_level(*down_to);
        loggers_.push_back(std::move(logger));
    }
}

LogCapture::~LogCapture() {
    for (std::size_t i = 0; i < loggers_.size(); ++i) {
        const auto& logger = loggers_[i];
        // Both vectors were filled in the same order, so index i pairs a logger with its own old
        // level.
        logger->set_level(levels_before_[i]);
        auto& sinks = logger->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
}

std::string LogCapture::text() const {
    sink_->flush();
    return stream_->str();
}

}  // namespace norvik::test

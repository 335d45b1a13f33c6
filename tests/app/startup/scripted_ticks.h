#pragma once
// A tick source for the upkeep's tests: the scripted tick numbers handed out
// at once (a burst), then the end, as a stopped source ends.
#include <cstdint>
#include <deque>
#include <vector>

#include "app/startup/tick_source.h"

namespace norvik::test {

class ScriptedTicks final : public app::TickSource {
public:
    explicit ScriptedTicks(std::vector<std::uint64_t> numbers) : numbers_(numbers.begin(), numbers.end()) {}
    asio::awaitable<std::optional<std::uint64_t>> next() override {
        if (numbers_.empty()) co_return std::nullopt;
        const auto n = numbers_.front();
        numbers_.pop_front();
        co_return n;
    }
    void stop() override { numbers_.clear(); }

private:
    std::deque<std::uint64_t> numbers_;
};

inline std::vector<std::uint64_t> first_ticks(std::uint64_t count) {
    std::vector<std::uint64_t> v;
    for (std::uint64_t i = 0; i < count; ++i) v.push_back(i);
    return v;
}

}  // namespace norvik::test

#pragma once
// The time one document may take to read. A crafted PDF or a Word file that
// inflates without end would otherwise hold a blocking worker for as long as it likes.
#include <chrono>

namespace norvik::extract {

inline constexpr std::chrono::seconds kDocumentTimeBudget{30};

class TimeBudget {
public:
    using Clock = std::chrono::steady_clock;
    explicit TimeBudget(Clock::duration allowed = kDocumentTimeBudget) : deadline_(Clock::now() + allowed) {}
    bool expired() const { return Clock::now() >= deadline_; }
    Clock::time_point deadline() const { return deadline_; }

private:
    Clock::time_point deadline_;
};

}  // namespace norvik::extract

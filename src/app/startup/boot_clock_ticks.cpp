// The tick on a timerfd of CLOCK_BOOTTIME: one read tells how many periods
// passed since the previous one, sleep included.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/timerfd.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "app/startup/tick_source.h"

namespace norvik::app {
namespace {

// Splits a duration into whole seconds and the nanoseconds left over: 1500 ms becomes {1,
// 500000000}.
timespec to_timespec(std::chrono::nanoseconds d) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
    return {static_cast<time_t>(secs.count()), static_cast<long>((d - secs).count())};
}

// Hands the timer's expiration count out as single numbered ticks. Must be owned by a shared_ptr,
// because stop() calls shared_from_this().
class BootClockTicks final : public TickSource, public std::enable_shared_from_this<BootClockTicks> {
public:
    BootClockTicks(asio::any_io_executor executor, std::chrono::nanoseconds period) : fd_(executor) {
        const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd < 0) throw std::runtime_error(std::string("timerfd_create: ") + std::strerror(errno));
        // From here fd_ owns the descriptor, so the throw below closes it.
        fd_.assign(fd);
        itimerspec setting{};
        setting.it_interval = to_timespec(period);
        // A zero it_value would leave the timer disarmed; tick 0 does not come from the timer at
        // all.
        setting.it_value = to_timespec(period);
        if (::timerfd_settime(fd, 0, &setting, nullptr) != 0) {
            throw std::runtime_error(std::string("timerfd_settime: ") + std::strerror(errno));
        }
    }

    asio::awaitable<std::optional<std::uint64_t>> next() override {
        // The first tick comes at once; the ones already counted follow
        // without waiting.
        if (stopped_) co_return std::nullopt;
        if (!started_) {
            started_ = true;
            co_return next_number_++;
        }
        while (pending_ == 0) {
            std::uint64_t expirations = 0;
            // A successful read also resets the kernel's count. With a 5 s period, a read after 17
            // s gives 3, and two further calls then return without waiting.
            const auto got = ::read(fd_.native_handle(), &expirations, sizeof expirations);
            if (got == static_cast<ssize_t>(sizeof expirations)) {
                pending_ = expirations;
                break;
            }
            // EAGAIN means no period has passed yet; it and EINTR go on to the wait.
            if (got < 0 && errno != EAGAIN && errno != EINTR) {
                throw std::runtime_error(std::string("timerfd read: ") + std::strerror(errno));
            }
            std::error_code ec;
            // A cancelled wait reports through ec instead of throwing, so the check of stopped_
            // decides what happens.
            co_await fd_.async_wait(asio::posix::stream_descriptor::wait_read,
                                    asio::redirect_error(asio::use_awaitable, ec));
            if (stopped_) co_return std::nullopt;
        }
        --pending_;
        co_return next_number_++;
    }

    void stop() override {
        // Set before the cancel is posted, so the wait it interrupts finds the flag.
        stopped_ = true;
        // The descriptor is touched on its own executor only; the source
        // stays alive until the cancel ran.
        asio::post(fd_.get_executor(), [self = shared_from_this()] { self->fd_.cancel(); });
    }

private:
    asio::posix::stream_descriptor fd_;
    // Atomic because stop() may run on another thread than next().
    std::atomic<bool> stopped_{false};
    bool started_ = false;
    // Periods read from the timer but not handed out yet.
    std::uint64_t pending_ = 0;
    std::uint64_t next_number_ = 0;
};

}  // namespace

std::shared_ptr<TickSource> make_boot_clock_ticks(asio::any_io_executor executor, std::chrono::nanoseconds period) {
    return std::make_shared<BootClockTicks>(std::move(executor), period);
}

}  // namespace norvik::app

// The kernel's own asynchronous I/O (io_setup / io_submit with IOCB_CMD_FSYNC):
// each request is an fsync of one file run by the kernel's workers, so the
// flushes of many files overlap and the file system's journal commits them
// together. No library is needed; where the interface is missing or a file
// system refuses asynchronous flushes, each file is flushed at once instead.
#include "platform/flush_queue.h"

#include <cerrno>
#include <linux/aio_abi.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace norvik::platform {
namespace {

std::error_code error_of(int code) { return {code, std::system_category()}; }

std::expected<void, std::error_code> flush_now(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return std::unexpected(error_of(errno));
    }
    return {};
}

}  // namespace

struct FlushQueue::InFlight {
    iocb request{};
    std::size_t tag = 0;
    NewFile file;
};

FlushQueue::FlushQueue(std::size_t depth) : depth_(std::max<std::size_t>(depth, 1)) {
    aio_context_t context = 0;
    if (::syscall(SYS_io_setup, static_cast<long>(depth_), &context) == 0) context_ = context;
}

FlushQueue::~FlushQueue() {
    // Destroying the context waits for the flushes it still runs.
    if (context_ != 0) ::syscall(SYS_io_destroy, context_);
    for (InFlight* f : in_flight_) delete f;
}

std::vector<FlushQueue::Flushed> FlushQueue::start(std::size_t tag, NewFile file) {
    std::vector<Flushed> out = collect(in_flight_.size() >= depth_ ? 1 : 0);
    if (context_ != 0) {
        auto* f = new InFlight{};
        f->tag = tag;
        f->request.aio_lio_opcode = IOCB_CMD_FSYNC;
        f->request.aio_fildes = static_cast<std::uint32_t>(file.fd());
        f->request.aio_data = reinterpret_cast<std::uint64_t>(f);
        f->file = std::move(file);
        iocb* requests[1] = {&f->request};
        long submitted = 0;
        do {
            submitted = ::syscall(SYS_io_submit, context_, 1L, requests);
        } while (submitted < 0 && errno == EINTR);
        if (submitted == 1) {
            in_flight_.push_back(f);
            return out;
        }
        // Refused (a file system without asynchronous flushes, no resources
        // left): this file is flushed the plain way.
        file = std::move(f->file);
        delete f;
    }
    auto result = flush_now(file.fd());
    out.push_back({tag, std::move(file), std::move(result)});
    return out;
}

void FlushQueue::give_up_context(std::vector<Flushed>& out) {
    // The context no longer answers: once it is gone (its flushes waited
    // for), every file still listed is flushed again the plain way, which
    // tells for sure whether its data is on the disk.
    ::syscall(SYS_io_destroy, context_);
    context_ = 0;
    for (InFlight* f : in_flight_) {
        auto result = flush_now(f->file.fd());
        out.push_back({f->tag, std::move(f->file), std::move(result)});
        delete f;
    }
    in_flight_.clear();
}

std::vector<FlushQueue::Flushed> FlushQueue::ended() { return collect(0); }

std::vector<FlushQueue::Flushed> FlushQueue::drain() {
    std::vector<Flushed> out;
    while (!in_flight_.empty()) {
        auto more = collect(in_flight_.size());
        for (auto& m : more) out.push_back(std::move(m));
    }
    return out;
}

std::vector<FlushQueue::Flushed> FlushQueue::collect(std::size_t at_least) {
    std::vector<Flushed> out;
    if (context_ == 0 || in_flight_.empty()) return out;
    std::array<io_event, 64> events{};
    std::size_t wanted = std::min(at_least, in_flight_.size());
    do {
        const long got = ::syscall(SYS_io_getevents, context_, static_cast<long>(std::min(wanted, events.size())),
                                   static_cast<long>(events.size()), events.data(), nullptr);
        if (got < 0) {
            if (errno == EINTR) continue;
            give_up_context(out);
            return out;
        }
        for (long i = 0; i < got; ++i) {
            auto* f = reinterpret_cast<InFlight*>(events[static_cast<std::size_t>(i)].data);
            const auto res = events[static_cast<std::size_t>(i)].res;
            std::expected<void, std::error_code> result;
            if (res < 0) result = std::unexpected(error_of(static_cast<int>(-res)));
            out.push_back({f->tag, std::move(f->file), std::move(result)});
            in_flight_.erase(std::find(in_flight_.begin(), in_flight_.end(), f));
            delete f;
        }
        wanted -= std::min(wanted, static_cast<std::size_t>(got));
    } while (wanted > 0);
    return out;
}

}  // namespace norvik::platform

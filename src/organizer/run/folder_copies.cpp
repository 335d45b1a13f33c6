#include "organizer/run/folder_copies.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "organizer/run/verified_copy.h"
#include "platform/flush_queue.h"

namespace norvik::organizer {
namespace {

namespace fs = std::filesystem;

// Copying is mostly waiting for reads, writes and flushes; a few threads keep
// the disk busy without crowding a machine that has other work.
constexpr std::size_t kMaxCopyThreads = 4;
// Files smaller than this are not worth a thread of their own.
constexpr std::size_t kFilesPerThread = 8;

struct Planned {
    std::string wanted;
    std::string name;
    fs::path temporary;
    std::expected<PlacedCopy, IoError> result = std::unexpected(IoError{});
};

class FolderCopier {
public:
    FolderCopier(const std::vector<FolderCopy>& copies, const fs::path& folder, TakenNames taken)
        : copies_(copies), folder_(folder), taken_(std::move(taken)) {
        plan_.reserve(copies.size());
        for (const auto& c : copies) {
            std::string wanted = fit_name(c.name);
            std::string name = unique_name_in(wanted, taken_);
            taken_.insert(name_key(name));
            fs::path temporary = temporary_path(folder, name);
            plan_.push_back({std::move(wanted), std::move(name), std::move(temporary)});
        }
    }

    // Copies until no file is left; every thread of the batch runs this.
    void work() {
        try {
            platform::FlushQueue flushes;
            for (std::size_t i = next_++; i < plan_.size(); i = next_++) {
                Planned& p = plan_[i];
                auto copy = copy_unflushed(copies_[i].source, p.temporary);
                if (!copy) {
                    p.result = std::unexpected(std::move(copy.error()));
                    continue;
                }
                p.result = PlacedCopy{{}, std::move(copy->sha256), copy->size};
                for (auto& flushed : flushes.start(i, std::move(copy->file))) place(std::move(flushed));
            }
            for (auto& flushed : flushes.drain()) place(std::move(flushed));
        } catch (...) {
            std::lock_guard lock(naming_);
            if (!failure_) failure_ = std::current_exception();
            next_ = plan_.size();
        }
    }

    std::vector<std::expected<PlacedCopy, IoError>> results() {
        if (failure_) std::rethrow_exception(failure_);
        std::vector<std::expected<PlacedCopy, IoError>> out;
        out.reserve(plan_.size());
        for (auto& p : plan_) out.push_back(std::move(p.result));
        return out;
    }

    std::size_t size() const { return plan_.size(); }

private:
    // A copy whose flush ended gets its final name, or is removed.
    void place(platform::FlushQueue::Flushed flushed) {
        Planned& p = plan_[flushed.tag];
        if (!flushed.result) {
            ::unlink(p.temporary.c_str());
            p.result = std::unexpected(IoError::from(flushed.result.error()));
            return;
        }
        std::lock_guard lock(naming_);
        taken_.erase(name_key(p.name));
        auto placed = place_unflushed(p.temporary, folder_, p.wanted, taken_);
        if (!placed) {
            ::unlink(p.temporary.c_str());
            p.result = std::unexpected(std::move(placed.error()));
            return;
        }
        p.result->name = std::move(*placed);
    }

    const std::vector<FolderCopy>& copies_;
    const fs::path& folder_;
    std::vector<Planned> plan_;
    std::atomic<std::size_t> next_{0};
    std::mutex naming_;  // guards taken_ and failure_
    TakenNames taken_;
    std::exception_ptr failure_;
};

}  // namespace

std::vector<std::expected<PlacedCopy, IoError>> copy_into_folder(const std::vector<FolderCopy>& copies,
                                                                 const fs::path& folder, TakenNames taken) {
    FolderCopier copier(copies, folder, std::move(taken));
    const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    const std::size_t threads = std::clamp<std::size_t>(copier.size() / kFilesPerThread, 1, std::min(cores, kMaxCopyThreads));
    {
        std::vector<std::jthread> helpers;
        for (std::size_t t = 1; t < threads; ++t) {
            try {
                helpers.emplace_back([&copier] { copier.work(); });
            } catch (const std::system_error&) {
                break;  // no thread to be had: fewer copies overlap
            }
        }
        copier.work();
    }
    return copier.results();
}

}  // namespace norvik::organizer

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
// Copies written before their flushes. Each stays open, and locked against
// the cleaner of interrupted copies, until it is placed.
constexpr std::size_t kFilesPerFlush = 256;

struct Planned {
    std::string wanted;
    std::string name;
    fs::path temporary;
    platform::NewFile file;  // the copy, written but not yet flushed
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

    // Copies the files [begin, end) on `threads` threads, flushes them and
    // gives each its final name once its data is on the disk.
    void run(std::size_t begin, std::size_t end, std::size_t threads) {
        next_ = begin;
        end_ = end;
        {
            std::vector<std::jthread> helpers;
            for (std::size_t t = 1; t < threads; ++t) {
                try {
                    helpers.emplace_back([this] { copy_some(); });
                } catch (const std::system_error&) {
                    break;  // no thread to be had: fewer copies overlap
                }
            }
            copy_some();
        }
        if (failure_) std::rethrow_exception(failure_);
        // Each copy by its own flush, all of them handed to the kernel at
        // once: the file system commits them together, and each answers for
        // its own copy alone. A flush of the whole file system would also
        // wait for everything other programs have written there and not yet
        // flushed, however much that is.
        platform::FlushQueue flushes;
        for (std::size_t i = begin; i < end; ++i) {
            if (plan_[i].file.fd() < 0) continue;
            for (auto& flushed : flushes.start(i, std::move(plan_[i].file))) place_flushed(std::move(flushed));
        }
        for (auto& flushed : flushes.drain()) place_flushed(std::move(flushed));
    }

    std::vector<std::expected<PlacedCopy, IoError>> results() {
        std::vector<std::expected<PlacedCopy, IoError>> out;
        out.reserve(plan_.size());
        for (auto& p : plan_) out.push_back(std::move(p.result));
        return out;
    }

    std::size_t size() const { return plan_.size(); }

private:
    // Every thread of a run takes files until none is left.
    void copy_some() {
        try {
            for (std::size_t i = next_++; i < end_; i = next_++) {
                Planned& p = plan_[i];
                auto copy = copy_unflushed(copies_[i].source, p.temporary);
                if (!copy) {
                    p.result = std::unexpected(std::move(copy.error()));
                    continue;
                }
                p.result = PlacedCopy{{}, std::move(copy->sha256), copy->size};
                p.file = std::move(copy->file);
            }
        } catch (...) {
            std::lock_guard lock(failing_);
            if (!failure_) failure_ = std::current_exception();
            next_ = end_.load();
        }
    }

    void place_flushed(platform::FlushQueue::Flushed flushed) {
        plan_[flushed.tag].file = std::move(flushed.file);
        place(flushed.tag, flushed.result);
    }

    // A flushed copy gets its final name, or is removed when its flush failed.
    // It stays open, and locked, until it has its name.
    void place(std::size_t index, const std::expected<void, std::error_code>& flushed) {
        Planned& p = plan_[index];
        platform::NewFile file = std::move(p.file);
        if (!flushed) {
            ::unlink(p.temporary.c_str());
            p.result = std::unexpected(IoError::from(flushed.error()));
            return;
        }
        // Whatever reads the copy next (the check before a move deletes an
        // original) reads what the disk holds.
        file.drop_cached_pages();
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
    std::atomic<std::size_t> end_{0};
    std::mutex failing_;  // guards failure_
    std::exception_ptr failure_;
    TakenNames taken_;
};

}  // namespace

std::vector<std::expected<PlacedCopy, IoError>> copy_into_folder(const std::vector<FolderCopy>& copies,
                                                                 const fs::path& folder, TakenNames taken) {
    FolderCopier copier(copies, folder, std::move(taken));
    const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    for (std::size_t begin = 0; begin < copier.size(); begin += kFilesPerFlush) {
        const std::size_t end = std::min(copier.size(), begin + kFilesPerFlush);
        const std::size_t threads = std::clamp<std::size_t>((end - begin) / kFilesPerThread, 1, std::min(cores, kMaxCopyThreads));
        copier.run(begin, end, threads);
    }
    return copier.results();
}

}  // namespace norvik::organizer

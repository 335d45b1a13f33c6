#include "organizer/run/folder_copies.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "organizer/run/verified_copy.h"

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
    FolderCopier(const std::vector<FolderCopy>& copies, const fs::path& folder, TakenNames taken, ReadBack read_back)
        : copies_(copies), folder_(folder), read_back_(read_back), taken_(std::move(taken)) {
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
        on_threads(begin, end, threads, [this](std::size_t i) { copy_one(i); });
        // Each copy by its own flush, on the same threads: the writes were
        // started as each copy ended, so the first flush commits the file
        // system's journal for nearly all of them and the others find their
        // data already there. A flush of the whole file system would also
        // wait for everything other programs have written there and not yet
        // flushed, however much that is.
        std::vector<std::expected<void, std::error_code>> flushed(end - begin);
        on_threads(begin, end, threads, [&](std::size_t i) {
            if (plan_[i].file.fd() >= 0) flushed[i - begin] = plan_[i].file.sync();
        });
        // Named in the plan's order, which keeps the names given to equal
        // wishes the same from one run to the next.
        for (std::size_t i = begin; i < end; ++i) {
            if (plan_[i].file.fd() >= 0) place(i, flushed[i - begin]);
        }
    }

    std::vector<std::expected<PlacedCopy, IoError>> results() {
        std::vector<std::expected<PlacedCopy, IoError>> out;
        out.reserve(plan_.size());
        for (auto& p : plan_) out.push_back(std::move(p.result));
        return out;
    }

    std::size_t size() const { return plan_.size(); }

private:
    // Runs `work` for every index in [begin, end) on up to `threads`
    // threads, each taking the next index until none is left. The first
    // exception stops the others taking more and is thrown here.
    template <typename Work>
    void on_threads(std::size_t begin, std::size_t end, std::size_t threads, const Work& work) {
        next_ = begin;
        end_ = end;
        const auto take = [&] {
            try {
                for (std::size_t i = next_++; i < end_; i = next_++) work(i);
            } catch (...) {
                std::lock_guard lock(failing_);
                if (!failure_) failure_ = std::current_exception();
                next_ = end_.load();
            }
        };
        {
            std::vector<std::jthread> helpers;
            for (std::size_t t = 1; t < threads; ++t) {
                try {
                    helpers.emplace_back(take);
                } catch (const std::system_error&) {
                    break;  // no thread to be had: less work overlaps
                }
            }
            take();
        }
        if (failure_) std::rethrow_exception(failure_);
    }

    void copy_one(std::size_t i) {
        Planned& p = plan_[i];
        auto copy = copy_unflushed(copies_[i].source, p.temporary, read_back_);
        if (!copy) {
            p.result = std::unexpected(std::move(copy.error()));
            return;
        }
        // Its write to the disk starts now, beside the other copies, rather
        // than at its flush.
        copy->file.start_write_back(0, 0);
        p.result = PlacedCopy{{}, std::move(copy->sha256), copy->size, copy->source, copy->read_back_as};
        p.file = std::move(copy->file);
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
        // The check before a move deletes an original reads what the disk
        // holds. A copy read back while it was made needs no such check, and
        // one that no check reads keeps its pages as any written file does.
        if (read_back_ != ReadBack::none && !p.result->read_back_as) file.drop_cached_pages();
        taken_.erase(name_key(p.name));
        auto placed = place_unflushed(p.temporary, folder_, p.wanted, taken_);
        if (!placed) {
            ::unlink(p.temporary.c_str());
            p.result = std::unexpected(std::move(placed.error()));
            return;
        }
        p.result->name = std::move(*placed);
        // Read back while it was made: it stands for that check as long as
        // nothing wrote to it since (a new name changes only its change time).
        if (p.result->read_back_as) {
            const auto now = platform::identity_of(file.fd());
            const auto& then = *p.result->read_back_as;
            const bool unwritten = now && now->device == then.device && now->inode == then.inode &&
                                   now->size == then.size && now->modified_ns == then.modified_ns;
            p.result->read_back_as = unwritten ? std::optional(*now) : std::nullopt;
        }
    }

    const std::vector<FolderCopy>& copies_;
    const fs::path& folder_;
    ReadBack read_back_;
    std::vector<Planned> plan_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> end_{0};
    std::mutex failing_;  // guards failure_
    std::exception_ptr failure_;
    TakenNames taken_;
};

}  // namespace

std::vector<std::expected<PlacedCopy, IoError>> copy_into_folder(const std::vector<FolderCopy>& copies,
                                                                 const fs::path& folder, TakenNames taken,
                                                                 ReadBack read_back) {
    FolderCopier copier(copies, folder, std::move(taken), read_back);
    const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    for (std::size_t begin = 0; begin < copier.size(); begin += kFilesPerFlush) {
        const std::size_t end = std::min(copier.size(), begin + kFilesPerFlush);
        const std::size_t threads = std::clamp<std::size_t>((end - begin) / kFilesPerThread, 1, std::min(cores, kMaxCopyThreads));
        copier.run(begin, end, threads);
    }
    return copier.results();
}

}  // namespace norvik::organizer

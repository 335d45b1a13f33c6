#pragma once
// The pending batch: the files of one drop, read and classified, waiting in
// memory for the user to confirm or cancel them in the preview window. At
// most one waits at a time; nothing of it is ever written to disk.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/async_lock.h"
#include "core/category.h"
#include "llm/classify/analysis.h"
#include "organizer/file_problem.h"

namespace norvik::organizer {

enum class ItemStatus { ok, no_text, llm_failed, duplicate };
std::string_view item_status_key(ItemStatus status);

// Where the same content lies already: an archived document, or (no id) an
// earlier file of this batch.
struct DuplicateOf {
    std::optional<std::int64_t> document_id;
    std::string organized_at;  // "%Y-%m-%d %H:%M:%S" as stored; empty within the batch
    std::string where_label;
    bool operator==(const DuplicateOf&) const = default;
};

struct BatchItem {
    std::uint32_t id = 0;             // 1, 2, 3 ... in reading order
    std::string source_path;          // as text, invalid sequences replaced
    std::string original_name;
    std::string proposed_name;
    ItemStatus status = ItemStatus::ok;
    std::optional<classify::Analysis> analysis;
    std::optional<DuplicateOf> duplicate_of;
    bool ocr = false;
    std::optional<std::string> ocr_error;
    // Not sent to the page: the digest taken while reading, and the path as
    // it was dropped, which file work uses (its text may have lost bytes).
    std::string sha256;
    std::filesystem::path source;
};

struct PendingBatch {
    std::uint64_t id = 0;
    Category category = Category::altro;
    std::string folder_name;
    std::string destination_dir;
    std::vector<BatchItem> items;
    std::vector<FileProblem> rejected;
    std::optional<std::string> destination_warning;
    bool move_files = false;
    std::optional<std::string> cloud_warning;
    std::uint32_t not_read = 0;
    // Not sent to the page: the destination as a path.
    std::filesystem::path destination;
};

nlohmann::ordered_json duplicate_to_json(const DuplicateOf& duplicate);
nlohmann::ordered_json item_to_json(const BatchItem& item);
// The form the preview page reads; null for no batch.
nlohmann::ordered_json batch_to_json(const std::optional<PendingBatch>& batch);

// The one place a batch waits, under a lock that a task awaits and holds only
// to store, take or copy the record.
class PendingBatchSlot {
public:
    explicit PendingBatchSlot(const asio::any_io_executor& ex) : lock_(ex) {}

    // Puts the batch in; an older one is dropped.
    asio::awaitable<void> store(PendingBatch batch);
    // Takes the batch out when its id is `id`; none otherwise.
    asio::awaitable<std::optional<PendingBatch>> take_if(std::uint64_t id);
    // A copy of the waiting batch.
    asio::awaitable<std::optional<PendingBatch>> copy();
    // Empties the slot whatever waits in it.
    asio::awaitable<void> clear();

    // The slot held for a longer step (a confirmation): the record is
    // reached through the hold, and the lock goes with it.
    class Hold {
    public:
        Hold(AsyncLock::Guard guard, std::optional<PendingBatch>& batch) : guard_(std::move(guard)), batch_(&batch) {}
        std::optional<PendingBatch>& batch() { return *batch_; }
        void release() { guard_.release(); }

    private:
        AsyncLock::Guard guard_;
        std::optional<PendingBatch>* batch_;
    };
    asio::awaitable<Hold> hold();

private:
    AsyncLock lock_;
    std::optional<PendingBatch> batch_;
};

}  // namespace norvik::organizer

/*
 * Turns a pending batch into JSON and keeps the one batch that waits in the slot. The JSON is
 * built from the inside out, with absent optional values written as null so that their keys are
 * still there. The slot's methods all take the same lock before they touch `batch_`; storing
 * replaces the previous batch, and taking empties the slot.
 */
#include "organizer/batch.h"

namespace norvik::organizer {

std::string_view item_status_key(ItemStatus status) {
    switch (status) {
        case ItemStatus::ok: return "ok";
        case ItemStatus::no_text: return "no_text";
        case ItemStatus::llm_failed: return "llm_failed";
        case ItemStatus::duplicate: return "duplicate";
    }
    return "ok";
}

namespace {

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json duplicate_to_json(const DuplicateOf& d) {
    return {{"document_id", or_null(d.document_id)}, {"organized_at", d.organized_at}, {"where_label", d.where_label}};
}

nlohmann::ordered_json item_to_json(const BatchItem& item) {
    nlohmann::ordered_json j;
    j["id"] = item.id;
    j["source_path"] = item.source_path;
    j["original_name"] = item.original_name;
    j["proposed_name"] = item.proposed_name;
    j["status"] = item_status_key(item.status);
    j["analysis"] = item.analysis ? classify::analysis_to_json(*item.analysis) : nlohmann::ordered_json(nullptr);
    j["duplicate_of"] = item.duplicate_of ? duplicate_to_json(*item.duplicate_of) : nlohmann::ordered_json(nullptr);
    j["ocr"] = item.ocr;
    j["ocr_error"] = or_null(item.ocr_error);
    return j;
}

nlohmann::ordered_json batch_to_json(const std::optional<PendingBatch>& batch) {
    if (!batch) return nullptr;
    // Created as an array explicitly, since a default JSON value is null: a batch without items or
    // rejected files must give [] and not null.
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const auto& item : batch->items) items.push_back(item_to_json(item));
    nlohmann::ordered_json rejected = nlohmann::ordered_json::array();
    for (const auto& problem : batch->rejected) rejected.push_back(file_problem_to_json(problem));
    nlohmann::ordered_json j;
    j["id"] = batch->id;
    j["category"] = serialize_category(batch->category);
    j["folder_name"] = batch->folder_name;
    j["destination_dir"] = batch->destination_dir;
    j["items"] = std::move(items);
    j["rejected"] = std::move(rejected);
    j["destination_warning"] = or_null(batch->destination_warning);
    j["move_files"] = batch->move_files;
    j["cloud_warning"] = or_null(batch->cloud_warning);
    j["not_read"] = batch->not_read;
    return j;
}

asio::awaitable<void> PendingBatchSlot::store(PendingBatch batch) {
    // Declared before the inner block so that it outlives the guard; the old batch is then
    // destroyed after the lock is released.
    std::optional<PendingBatch> old;
    {
        auto guard = co_await lock_.lock();
        old = std::exchange(batch_, std::move(batch));
    }
    // The old record is freed outside the lock.
}

// The id check and the removal happen under one lock, so a batch is handed out once. With batch 7
// in the slot, take_if(6) returns nothing and leaves it there; of two calls to take_if(7), the
// first gets the batch and the second nothing.
asio::awaitable<std::optional<PendingBatch>> PendingBatchSlot::take_if(std::uint64_t id) {
    auto guard = co_await lock_.lock();
    if (!batch_ || batch_->id != id) co_return std::nullopt;
    co_return std::exchange(batch_, std::nullopt);
}

asio::awaitable<std::optional<PendingBatch>> PendingBatchSlot::copy() {
    auto guard = co_await lock_.lock();
    // Returns a copy made under the lock, so the slot keeps its batch and later changes to it do
    // not reach the caller.
    co_return batch_;
}

asio::awaitable<void> PendingBatchSlot::clear() {
    std::optional<PendingBatch> old;
    {
        auto guard = co_await lock_.lock();
        old = std::exchange(batch_, std::nullopt);
    }
}

asio::awaitable<PendingBatchSlot::Hold> PendingBatchSlot::hold() {
    auto guard = co_await lock_.lock();
    // The guard moves into the Hold, so the lock outlasts this call. The other methods wait
    // meanwhile, so a holder must not await them on the same slot.
    co_return Hold(std::move(guard), batch_);
}

}  // namespace norvik::organizer

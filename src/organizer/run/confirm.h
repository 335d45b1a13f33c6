#pragma once
// confirm_batch: the edit the preview sends checked against the waiting
// batch, then carried out under the batch's lock: destination, verified
// copies, the archive record, the originals of a move, the pet's last word.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/batch_edit.h"
#include "core/category.h"
#include "organizer/batch.h"
#include "organizer/naming/unique_names.h"
#include "organizer/run/copy_batch.h"
#include "store/records.h"

namespace norvik::organizer {

class TidyContext;

inline constexpr std::int64_t kMaxAmountCents = 100'000'000;

// The name a file is tidied under: the typed name (trimmed, safe), the
// original's extension always kept, a name from the proposal when nothing
// usable is left, numbered when an earlier item took it.
std::string final_item_name(const BatchItem& item, std::string_view typed, TakenNames& given);

// The archive's documents for the placed copies.
std::vector<NewDocument> build_tidy_documents(const std::vector<BatchItem>& items, const BatchEdit& edit,
                                              const std::vector<CopiedFile>& copies);

// The body of confirm_batch; a refusal is the text the page shows (the pet
// has said it too).
asio::awaitable<std::expected<TidyResult, std::string>> run_tidy_up(TidyContext& ctx, BatchEdit edit);

// Closes the preview after `delay` unless a newer preview opened meanwhile.
void schedule_preview_close(TidyContext& ctx, std::chrono::milliseconds delay);

}  // namespace norvik::organizer

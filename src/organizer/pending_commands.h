#pragma once
// The two preview-page commands the preparation's window needs from the
// start: reading the waiting batch and letting it go.
#include <cstdint>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

namespace norvik::organizer {

class TidyContext;

// get_pending_batch: a copy of the waiting batch in its page form, or null.
asio::awaitable<nlohmann::ordered_json> pending_batch_json(TidyContext& ctx);

// cancel_batch: the waiting batch is dropped, untouched on disk, when its id
// is `batch_id`, and its window closes; a page left from another batch
// changes nothing.
asio::awaitable<void> cancel_pending_batch(TidyContext& ctx, std::uint64_t batch_id);

}  // namespace norvik::organizer

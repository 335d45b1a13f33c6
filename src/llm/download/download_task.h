#pragma once
// When a model download starts, the background task with its retries after
// network failures, the progress the pages and the pet show, and the texts
// of a failed download.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "core/model_catalogue.h"
#include "llm/download/download_error.h"
#include "llm/model_context.h"

namespace norvik {

// The configured model's download, when this machine may run a model: its
// task (the one already running, or a new one, `asker` waiting on it), or none.
std::shared_ptr<DownloadTask> ensure_model_download(ModelContext& ctx, DownloadAsker asker = DownloadAsker::nobody);

// The same for one who speaks of the download next (a drop, a chat message):
// waits, at most ModelContext::download_answer_wait, until the download is
// under way or has ended. The failure text when it ended failing, as the
// download said it to `asker`: the download itself has said it then, and
// what the caller would say (still downloading) is no longer true. None
// otherwise.
asio::awaitable<std::optional<std::string>> ensure_model_download_answered(ModelContext& ctx, DownloadAsker asker);

// Starts the download of `model` unless it already runs; a download of
// another model is cancelled. With `switch_to` the finished file becomes the
// configured model. `asker` waits on the download, the new one or the one
// already running. A run whose models folder is read-only starts none and
// keeps demo_without_model_text as the download's last error. The task of
// the download of `model`, or none.
std::shared_ptr<DownloadTask> spawn_model_download(ModelContext& ctx, const ModelConfig& model,
                                                   std::optional<ModelInfo> switch_to,
                                                   DownloadAsker asker = DownloadAsker::nobody);

// The percentage line of the pet while bytes arrive (done, total).
void say_download_progress(ModelContext& ctx, const std::string& id, std::uint64_t done, std::uint64_t total);

// The model is on disk only after the download tasks that write its files
// have ended; waits for the cancelled ones among them.
asio::awaitable<void> join_cancelled_downloads(ModelContext& ctx, const std::string& file_name);

// "Non c'è abbastanza spazio per il mio cervello{}.{}".
std::string say_no_space(const std::optional<std::pair<std::string, std::uint64_t>>& other_partial,
                         std::optional<std::uint64_t> needed);

// "Questo computer ha {} di memoria: il mio cervello lo rallenterebbe troppo..."
std::string low_memory_text(std::uint64_t total_ram);

// The pet is puzzled and says low_memory_text of the machine's memory.
void say_size_gb(ModelContext& ctx);

// A demo run without a model on disk: it downloads none, and says what
// still works.
std::string_view demo_without_model_text();

// The user's text for a final failure; where it promises a new attempt, the
// one `asker` will see next ("Riprovo quando mi dai dei file." for nobody).
std::string download_failure_text(const DownloadError& error, std::uint64_t own_partial,
                                  const std::optional<std::pair<std::string, std::uint64_t>>& other_partial,
                                  DownloadAsker asker = DownloadAsker::nobody);

}  // namespace norvik

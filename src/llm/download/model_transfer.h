#pragma once
// One model file into the models folder: resumable transfer into F.part with
// the verified-bytes marker F.part.ok, free-space, length and SHA-256 checks,
// and the final rename. Never speaks to the user and never retries.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <asio/awaitable.hpp>

#include "core/model_catalogue.h"
#include "core/runtime.h"
#include "llm/download/download_error.h"

namespace norvik {

// Free bytes on the volume of a path.
using FreeSpaceQuery = std::function<std::expected<std::uint64_t, IoError>(const std::filesystem::path&)>;
// (done bytes, total bytes); called from the transfer, on any thread.
using DownloadProgressFn = std::function<void(std::uint64_t, std::uint64_t)>;

inline constexpr std::uint64_t kDownloadMargin = 209715200;  // 200 MiB

struct TransferTuning {
    std::uint64_t checkpoint_bytes = 64ULL << 20;
    std::chrono::seconds connect_timeout{30};
    std::chrono::seconds read_timeout{60};  // the longest pause between two pieces
    std::chrono::milliseconds report_interval{500};
};

// The whole download. `cancel` (may be null) ends it at the next piece; the
// partial file and its marker then stay as they are.
asio::awaitable<std::expected<std::filesystem::path, DownloadError>> download_model(
    Runtime& rt, ModelConfig model, std::filesystem::path models_dir, FreeSpaceQuery free_space,
    DownloadProgressFn progress, const std::atomic<bool>* cancel = nullptr, TransferTuning tuning = {});

// One HTTP transfer continuing `partial` at `offset`; blocking. Returns the
// SHA-256 of the partial file as it stands afterwards (kept bytes included).
std::expected<std::string, DownloadError> fetch_model_file(const ModelConfig& model, const std::filesystem::path& partial,
                                                    std::uint64_t offset, const DownloadProgressFn& progress,
                                                    const std::atomic<bool>* cancel, const TransferTuning& tuning);

// "bytes 100-199/5000" -> (100, 5000).
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_content_range(std::optional<std::string_view> value);

// An unsigned decimal after trimming, a single leading "+" allowed.
std::optional<std::uint64_t> parse_unsigned_text(std::string_view text);

// SHA-256 of a file as 64 lower-case hex digits, read in 1 MiB blocks.
std::expected<std::string, IoError> hash_file_blocking(const std::filesystem::path& path,
                                                       const std::atomic<bool>* cancel = nullptr);

// Deletes the partial file and then its marker, ignoring every error.
void discard_partial_download(const std::filesystem::path& partial);

std::filesystem::path partial_file_path(const ModelConfig& model, const std::filesystem::path& models_dir);
std::filesystem::path marker_path(const std::filesystem::path& partial);

// Length of the partial file; 0 when missing or unreadable.
std::uint64_t partial_download_size(const ModelConfig& model, const std::filesystem::path& models_dir);

// The marker's number; 0 when missing, unreadable or not a number.
std::uint64_t read_marker(const std::filesystem::path& marker);

// The only URLs a download may fetch: HTTPS, or plain HTTP to 127.0.0.1.
bool download_url_allowed(std::string_view url);

}  // namespace norvik

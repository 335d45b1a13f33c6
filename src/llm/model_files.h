#pragma once
// The model files on disk and the tests every part of the program asks before
// it relies on the model.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/model_catalogue.h"

namespace norvik {

// Below this total memory (5.5 GiB) the machine is not allowed a model.
inline constexpr std::uint64_t kMinTotalRam = 5905580032ULL;

// The configured `file_name` when it is one plain name (a trailing separator
// dropped); otherwise a warning and the small model's file name. Both "/" and
// "\" separate, so a name written on another system cannot climb out either.
std::string model_file_name(const ModelConfig& model);

// The models folder joined with model_file_name.
std::filesystem::path model_path(const ModelConfig& model, const std::filesystem::path& models_dir);

// A regular file of exactly the configured size.
bool model_file_present(const ModelConfig& model, const std::filesystem::path& models_dir);

bool catalogue_model_present(const std::filesystem::path& models_dir, const ModelInfo& info);

// Total memory unknown (0) or at least 5.5 GiB, or the user lifted the limit.
bool memory_allows_model(std::uint64_t total_ram, bool allow_low_ram);

// The memory test first, then the file of the configured model.
bool model_ready(const ModelConfig& model, const std::filesystem::path& models_dir, std::uint64_t total_ram,
                 bool allow_low_ram);

// Why the model cannot be used, in the current UI language.
std::string model_unavailable_message(std::uint64_t total_ram, bool allow_low_ram);

}  // namespace norvik

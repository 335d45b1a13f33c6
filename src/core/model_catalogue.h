#pragma once
// The two language models Norvik offers, and the record of the model file in
// use (the `model` section of the settings).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvik {

struct ModelInfo {
    std::string_view id;
    std::string_view label;
    std::string_view url;
    std::string_view sha256;
    std::string_view file_name;
    std::string_view license;
    std::uint64_t size;
    std::uint64_t min_ram;  // 0: no minimum
    std::uint32_t ctx_size;
};

struct ModelConfig {
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
    std::string file_name;
    bool operator==(const ModelConfig&) const = default;
};

inline constexpr std::string_view kModelHub = "https://huggingface.co";

inline constexpr ModelInfo kSmallModel{
    "ministral-3b",
    "Ministral 3 3B",
    "https://huggingface.co/mistralai/Ministral-3-3B-Instruct-2512-GGUF/resolve/"
    "eb599d408350ea2bb60452cb86be7c7b2fc28227/Ministral-3-3B-Instruct-2512-Q4_K_M.gguf",
    "9ed150d4367e68df0ac8e1540f6ddc65b42d0ee26378329d1ecbca60f93fc5f8",
    "Ministral-3-3B-Instruct-2512-Q4_K_M.gguf",
    "Apache-2.0",
    2147023008ULL,
    0,
    4096,
};

inline constexpr ModelInfo kLargeModel{
    "ministral-8b",
    "Ministral 3 8B",
    "https://huggingface.co/mistralai/Ministral-3-8B-Instruct-2512-GGUF/resolve/"
    "0102285ad796bd99af90f58de616092e5630e970/Ministral-3-8B-Instruct-2512-Q4_K_M.gguf",
    "33e7a72cf5e6e2cfc2f2847075acc013d68bba023e35310cef86b5cf8fdca761",
    "Ministral-3-8B-Instruct-2512-Q4_K_M.gguf",
    "Apache-2.0",
    5198911904ULL,
    15569256448ULL,
    8192,
};

// Small first: this is also the order of the model list shown to the user.
inline constexpr std::array<const ModelInfo*, 2> kModelCatalogue = {&kSmallModel, &kLargeModel};

ModelConfig model_config_from_catalogue(const ModelInfo& info);

// Digest trimmed of white space and compared ignoring ASCII case.
std::optional<ModelInfo> catalogue_entry_by_digest(std::string_view sha256);

// Exactly "ministral-3b" or "ministral-8b".
std::optional<ModelInfo> catalogue_entry_by_id(std::string_view id);

}  // namespace norvik

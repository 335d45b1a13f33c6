#pragma once

// A minimal writer of GGUF version 3 files: metadata key/values and F32 tensors, which is all
// a test model needs. Everything is encoded little-endian, whatever the host.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace norvik::tiny_model {

class GgufWriter {
public:
    // Tensor data offsets and the data section are padded to this many bytes
    // (also written as `general.alignment`).
    static constexpr std::uint32_t alignment = 32;

    GgufWriter();

    void add_u32(const std::string& key, std::uint32_t value);
    void add_f32(const std::string& key, float value);
    void add_bool(const std::string& key, bool value);
    void add_string(const std::string& key, const std::string& value);
    void add_string_array(const std::string& key, const std::vector<std::string>& values);
    void add_i32_array(const std::string& key, const std::vector<std::int32_t>& values);

    // `dims` innermost first, as GGUF and ggml list them; data.size() must be their product.
    void add_tensor_f32(std::string name, std::vector<std::uint64_t> dims, std::vector<float> data);

    // The whole file as bytes.
    [[nodiscard]] std::string serialize() const;

    // Writes the file through a temporary sibling and a rename, so a reader never sees half a model.
    [[nodiscard]] std::expected<void, std::string> write_file(const std::filesystem::path& path) const;

private:
    struct Tensor {
        std::string name;
        std::vector<std::uint64_t> dims;
        std::vector<float> data;
    };

    void begin_key(const std::string& key, std::uint32_t type);

    std::string metadata_;
    std::uint64_t metadata_count_ = 0;
    std::vector<Tensor> tensors_;
};

}  // namespace norvik::tiny_model

/*
 * Builds a GGUF model file in memory and puts it on disk. The add methods encode metadata at once
 * into one growing byte string and keep tensors whole, since their offsets are worked out only
 * when serialize() lays out the header, metadata, tensor descriptions and data in that order.
 * write_file() saves the result under a temporary name and then renames it.
 */
#include "tiny_model/gguf_writer.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace norvik::tiny_model {

namespace {

// GGUF value type codes.
constexpr std::uint32_t type_u32 = 4;
constexpr std::uint32_t type_i32 = 5;
constexpr std::uint32_t type_f32 = 6;
constexpr std::uint32_t type_bool = 7;
constexpr std::uint32_t type_string = 8;
constexpr std::uint32_t type_array = 9;

// ggml tensor type code.
constexpr std::uint32_t ggml_type_f32 = 0;

constexpr std::uint32_t gguf_magic = 0x46554747;  // "GGUF" read as a little-endian u32
constexpr std::uint32_t gguf_version = 3;

// Writes the lowest byte first by shifting, so the result is the same on any host: 0x01020304 as a
// u32 becomes 04 03 02 01. Signed and float values are turned into unsigned ones of the same bits
// before they come here.
template <typename Unsigned>
void put_le(std::string& out, Unsigned value) {
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFU));
    }
}

void put_u32(std::string& out, std::uint32_t value) { put_le(out, value); }
void put_u64(std::string& out, std::uint64_t value) { put_le(out, value); }
void put_i32(std::string& out, std::int32_t value) { put_le(out, static_cast<std::uint32_t>(value)); }
void put_f32(std::string& out, float value) { put_le(out, std::bit_cast<std::uint32_t>(value)); }

// The length counts bytes, not characters, and no closing null follows the text.
void put_string(std::string& out, const std::string& text) {
    put_u64(out, text.size());
    out.append(text);
}

void pad_to_alignment(std::string& out, std::size_t alignment) {
    // The outer remainder keeps an already aligned size as it is. With an alignment of 32, 70
    // bytes get 26 more, while 64 get 0 and not 32.
    out.append((alignment - out.size() % alignment) % alignment, '\0');
}

std::uint64_t padded(std::uint64_t size, std::uint64_t alignment) {
    return (size + alignment - 1) / alignment * alignment;
}

}  // namespace

// Recorded in the file as its first key, so a reader learns the same alignment that serialize()
// pads with.
GgufWriter::GgufWriter() { add_u32("general.alignment", alignment); }

// Starts an entry and counts it. The caller must append a value of exactly this type next, or a
// reader would take the following bytes for something else.
void GgufWriter::begin_key(const std::string& key, std::uint32_t type) {
    put_string(metadata_, key);
    put_u32(metadata_, type);
    ++metadata_count_;
}

void GgufWriter::add_u32(const std::string& key, std::uint32_t value) {
    begin_key(key, type_u32);
    put_u32(metadata_, value);
}

void GgufWriter::add_f32(const std::string& key, float value) {
    begin_key(key, type_f32);
    put_f32(metadata_, value);
}

void GgufWriter::add_bool(const std::string& key, bool value) {
    begin_key(key, type_bool);
    metadata_.push_back(value ? '\1' : '\0');
}

void GgufWriter::add_string(const std::string& key, const std::string& value) {
    begin_key(key, type_string);
    put_string(metadata_, value);
}

void GgufWriter::add_string_array(const std::string& key, const std::vector<std::string>& values) {
    begin_key(key, type_array);
    // An array carries its element type and its length before the elements, which have no type of
    // their own.
    put_u32(metadata_, type_string);
    put_u64(metadata_, values.size());
    for (const auto& value : values) {
        put_string(metadata_, value);
    }
}

void GgufWriter::add_i32_array(const std::string& key, const std::vector<std::int32_t>& values) {
    begin_key(key, type_array);
    put_u32(metadata_, type_i32);
    put_u64(metadata_, values.size());
    for (const auto value : values) {
        put_i32(metadata_, value);
    }
}

void GgufWriter::add_tensor_f32(std::string name, std::vector<std::uint64_t> dims, std::vector<float> data) {
    const auto elements = std::accumulate(dims.begin(), dims.end(), std::uint64_t{1}, std::multiplies<>{});
    // The product of no dimensions is 1, so a single value without a shape would match; the empty
    // case is therefore refused by itself. The format allows at most 4 dimensions.
    if (dims.empty() || dims.size() > 4 || elements != data.size()) {
        throw std::invalid_argument("tensor " + name + ": shape does not match its data");
    }
    tensors_.push_back({std::move(name), std::move(dims), std::move(data)});
}

std::string GgufWriter::serialize() const {
    std::string out;
    put_u32(out, gguf_magic);
    put_u32(out, gguf_version);
    put_u64(out, tensors_.size());
    put_u64(out, metadata_count_);
    out.append(metadata_);

    // Offsets count from the start of the data section, not of the file. With an alignment of 32,
    // a first tensor of 10 floats takes 40 bytes, padded to 64, so the second one starts at 64.
    std::uint64_t offset = 0;
    for (const auto& tensor : tensors_) {
        put_string(out, tensor.name);
        put_u32(out, static_cast<std::uint32_t>(tensor.dims.size()));
        for (const auto dim : tensor.dims) {
            put_u64(out, dim);
        }
        put_u32(out, ggml_type_f32);
        put_u64(out, offset);
        offset += padded(tensor.data.size() * sizeof(float), alignment);
    }

    pad_to_alignment(out, alignment);
    // Same order and same padding as in the loop above, or the offsets written there would point
    // at the wrong data.
    for (const auto& tensor : tensors_) {
        for (const float value : tensor.data) {
            put_f32(out, value);
        }
        pad_to_alignment(out, alignment);
    }
    return out;
}

std::expected<void, std::string> GgufWriter::write_file(const std::filesystem::path& path) const {
    const std::string bytes = serialize();
    auto temporary = path;
    // The temporary file sits beside the target, so the rename stays within one folder and a
    // half-written file does not appear under the final name.
    temporary += ".partial";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) {
            return std::unexpected("cannot create " + temporary.string() + ": " + std::strerror(errno));
        }
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes what is still buffered, so a full disk may show only here; the stream is
        // checked after it.
        file.close();
        if (!file) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return std::unexpected("cannot write " + temporary.string());
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return std::unexpected("cannot rename " + temporary.string() + " to " + path.string() + ": " +
                               error.message());
    }
    return {};
}

}  // namespace norvik::tiny_model

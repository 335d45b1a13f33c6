/*
 * Builds archive errors through one factory per kind, which zeroes the numeric fields that kind
 * does not use, and formats them for display.
 */
#include "store/store_error.h"

#include <fmt/format.h>

namespace norvik {

StoreError StoreError::sqlite(int code, std::string text) { return {Kind::sqlite, code, 0, std::move(text)}; }
StoreError StoreError::io(std::string text) { return {Kind::io, 0, 0, std::move(text)}; }
StoreError StoreError::newer_schema(int version) { return {Kind::newer_schema, 0, version, {}}; }
StoreError StoreError::message(std::string text) { return {Kind::message, 0, 0, std::move(text)}; }
StoreError StoreError::message(BiText text) { return message(std::string(text.pick())); }

std::string StoreError::display() const {
    switch (kind_) {
        // Shares the io format, so the numeric code does not appear: the text "disk I/O error"
        // shows as "archivio: disk I/O error".
        case Kind::sqlite:
        case Kind::io: return fmt::format("archivio: {}", text_);
        case Kind::newer_schema: return fmt::format("archivio di una versione più recente di Norvik (schema {})", schema_);
        case Kind::message: break;
    }
    return text_;
}

}  // namespace norvik

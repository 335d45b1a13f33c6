/*
 * Pulls numeric settings that lie outside their limits back to the nearer limit. Each arithmetic
 * field is looked up by section and key in the shared range table; fields without an entry stay as
 * they are.
 */
#include "settings/config_ranges.h"

#include <type_traits>

#include <fmt/format.h>

#include "settings/config_fields.h"

namespace norvik {
namespace {

const FieldRange* range_of(std::string_view section, std::string_view key) {
    for (const FieldRange* range : kFieldRanges) {
        if (range->section == section && range->key == key) return range;
    }
    return nullptr;
}

}  // namespace

bool in_range(const FieldRange& range, double value) { return value >= range.low && value <= range.high; }

std::vector<std::string> bring_into_ranges(Config& config) {
    std::vector<std::string> lines;
    for_each_section(config, [&](std::string_view section, std::string_view, auto& fields) {
        for_each_field(fields, [&](std::string_view key, auto& field) {
            using T = std::remove_cvref_t<decltype(field)>;
            if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
                const FieldRange* range = range_of(section, key);
                if (!range || in_range(*range, static_cast<double>(field))) return;
                // Above the range gives the top, below it the bottom: focus.minutes 500 becomes
                // 180 and 0 becomes 1. The line below is formatted before the field is
                // overwritten, so that it can still show the old value.
                const T brought = static_cast<T>(static_cast<double>(field) < range->low ? range->low : range->high);
                lines.push_back(fmt::format("config.json: {}.{} vale {}, fuori dai limiti (da {} a {}): uso {}",
                                            section, key, field, range->low, range->high, brought));
                field = brought;
            }
        });
    });
    return lines;
}

}  // namespace norvik

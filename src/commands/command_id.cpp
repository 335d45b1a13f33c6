/*
 * Answers questions about commands from tables built at compile time out of NORVIK_COMMANDS. The
 * enum and kRows expand the same list, so an id's number is its row index. Lookup by name goes
 * through a second array of ids, sorted for binary search.
 */
#include "commands/command_id.h"

#include <algorithm>

namespace norvik::commands {
namespace {

struct Row {
    std::string_view name;
    bool here;
    bool app_state;
};

// Any other word in the column gives false, a misspelt one included.
constexpr bool is_here(std::string_view runs) { return runs == "here"; }
constexpr bool is_app(std::string_view state) { return state == "app"; }

constexpr std::array<Row, kCommandCount> kRows{{
#define NORVIK_COMMAND_ROW(name, Args, runs, state) {#name, is_here(#runs), is_app(#state)},
    NORVIK_COMMANDS(NORVIK_COMMAND_ROW)
#undef NORVIK_COMMAND_ROW
}};

// Names ordered by length, then bytes: a lookup compares only names of the
// same length and allocates nothing.
struct ByLength {
    std::array<CommandId, kCommandCount> ids{};
    constexpr ByLength() {
        for (std::size_t i = 0; i < kCommandCount; ++i) ids[i] = static_cast<CommandId>(i);
        std::sort(ids.begin(), ids.end(), [](CommandId a, CommandId b) { return less(name_of(a), name_of(b)); });
    }
    static constexpr std::string_view name_of(CommandId id) { return kRows[static_cast<std::size_t>(id)].name; }
    static constexpr bool less(std::string_view a, std::string_view b) {
        // "set_model" (9 bytes) comes before "add_reminder" (12). The search must use this same
        // order as the sort.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
};

constexpr ByLength kByLength{};

}  // namespace

std::string_view command_name(CommandId id) { return kRows[static_cast<std::size_t>(id)].name; }

std::optional<CommandId> find_command(std::string_view name) {
    const auto& ids = kByLength.ids;
    const auto it = std::lower_bound(ids.begin(), ids.end(), name, [](CommandId id, std::string_view n) {
        return ByLength::less(ByLength::name_of(id), n);
    });
    // lower_bound stops at the first name not less than the one sought, so an unknown name lands
    // on a neighbour or the end.
    if (it == ids.end() || ByLength::name_of(*it) != name) return std::nullopt;
    return *it;
}

bool runs_here(CommandId id) { return kRows[static_cast<std::size_t>(id)].here; }

bool needs_app_state(CommandId id) { return kRows[static_cast<std::size_t>(id)].app_state; }

// Ids in list order, not in the lookup's length order.
const std::array<CommandId, kCommandCount>& all_commands() {
    static const auto ids = [] {
        std::array<CommandId, kCommandCount> a{};
        for (std::size_t i = 0; i < kCommandCount; ++i) a[i] = static_cast<CommandId>(i);
        return a;
    }();
    return ids;
}

}  // namespace norvik::commands

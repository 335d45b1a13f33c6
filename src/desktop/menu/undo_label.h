#pragma once
// The text of the undo items: the newest tidy-up that can still be undone,
// named by its files, its folder and when it happened, or the undo action's
// fixed label when there is none.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "store/records.h"

namespace norvik::desktop {

struct UndoLabel {
    std::string text;
    bool enabled = false;  // true exactly when the text names an operation
    bool operator==(const UndoLabel&) const = default;
};

// The fixed label, disabled.
UndoLabel fixed_undo_label();

// "oggi 14:30", "ieri 09:05", "5 mar 14:30", "28 dic 2023 18:45" / the
// English forms, from the stored "%Y-%m-%d %H:%M:%S" time and today's local
// date; a date that does not read is given back as stored.
std::string undo_when_text(std::string_view created_at, std::chrono::year_month_day today);

// The label of the operation `last_operation_summary` found (or of none).
UndoLabel undo_label_for(const std::optional<OperationSummary>& operation, std::chrono::year_month_day today);

}  // namespace norvik::desktop

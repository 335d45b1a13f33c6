#pragma once
// The one line the pet says when a batch waits in the preview, and the
// warning about originals kept in a cloud-synchronised folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "organizer/batch.h"

namespace norvik::organizer {

// "Ecco cosa propongo ..." for the items to check by hand and the files left out.
std::optional<std::string> problem_line(const PendingBatch& batch);
// Copies set aside: within the drop, or tidied before (with the day when known).
std::optional<std::string> duplicates_line(const PendingBatch& batch);
// Files not read because the user stopped the reading.
std::optional<std::string> stop_line(const PendingBatch& batch);

// The cloud whose folder holds a path ("OneDrive", "iCloud Drive"), or none.
std::optional<std::string> cloud_of(std::string_view path);
// The warning for the first item whose source lies in a cloud folder.
std::optional<std::string> cloud_warning(const PendingBatch& batch);

}  // namespace norvik::organizer

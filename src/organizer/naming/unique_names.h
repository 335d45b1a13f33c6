#pragma once
// Names that never take the place of an entry already in the destination
// folder, nor of another file of the same batch: names compare by a key
// (NFC, then full lower case) and a taken name is numbered from 2.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

namespace norvik::organizer {

struct PendingBatch;

using TakenNames = std::unordered_set<std::string>;

// NFC, then the default full lower-case mapping; not case folding.
std::string name_key(std::string_view name);

// The keys of every entry of the folder, one level; empty when it cannot be
// listed. Names that are not UTF-8 count in their lossy text form.
TakenNames existing_names(const std::filesystem::path& folder);

// The name itself when free, else stem + "_N" (+ "." + extension) with the
// first free N from 2, the stem cut where the numbered name would pass 255
// bytes. Reads `taken` only.
std::string unique_name_in(std::string_view name, const TakenNames& taken);

// Every item's proposed name made free in `destination` and against the
// items before it; only the proposed names change.
PendingBatch unique_names_task(PendingBatch batch, const std::filesystem::path& destination);

}  // namespace norvik::organizer

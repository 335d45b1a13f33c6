#pragma once
// What the pet tells the user when a skin of theirs is refused or set
// aside: the reason (the check's own words) and where the skin is now, in
// both languages until it is said. Without it the pet only wore the shipped
// skin, and the user's folder had moved, without a word.
#include <chrono>
#include <filesystem>
#include <optional>

#include "core/bi_string.h"

namespace norvik::pet {

// The installed skin in `folder` could not be read or was refused:
// `reason` as the check gave it; it stays where it is.
BiString refused_skin_notice(const std::filesystem::path& folder, const BiString& reason);

// Why a skin that was handed to the page was set aside.
enum class SkinSetAside {
    late,   // no first drawing within the limit
    stuck,  // the page stopped answering
    busy,   // the page drew too slowly, a process of it busy
};

// The skin of `folder` set aside for `why` (`seconds`: the limit, or the
// time of a frame), now in `aside`, or still in `folder` when moving it
// failed.
BiString set_aside_skin_notice(SkinSetAside why, std::chrono::seconds seconds, const std::filesystem::path& folder,
                               const std::optional<std::filesystem::path>& aside);

}  // namespace norvik::pet

#pragma once
// What the pet tells the user when a skin of theirs is refused or set
// aside: the reason (the check's own words, as logged) and where the skin
// is now, in the user's language. Without it the pet only wore the shipped
// skin, and the user's folder had moved, without a word.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norvik::pet {

// The installed skin in `folder` could not be read or was refused:
// `reason` as logged; it stays where it is.
std::string refused_skin_notice(const std::filesystem::path& folder, std::string_view reason);

// Why a skin that was handed to the page was set aside.
enum class SkinSetAside {
    late,   // no first drawing within the limit
    stuck,  // the page stopped answering
    busy,   // the page drew too slowly, a process of it busy
};

// The skin of `folder` set aside for `why` (`seconds`: the limit, or the
// time of a frame), now in `aside`, or still in `folder` when moving it
// failed.
std::string set_aside_skin_notice(SkinSetAside why, std::chrono::seconds seconds, const std::filesystem::path& folder,
                                  const std::optional<std::filesystem::path>& aside);

}  // namespace norvik::pet

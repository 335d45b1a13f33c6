#pragma once
// The gate in front of every PDF tool that takes paths from its page: at most
// 200 files, each a local absolute path the user handed over in this run.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "accepted_paths/accepted_paths.h"

namespace norvik {

inline constexpr std::size_t kMostPdfInputs = 200;

// An absolute path of this computer: one "/" at the start, not two (another
// computer's share), and no NUL byte (the file system would read a shorter
// name). Drive letters and backslash forms are another system's paths.
bool is_local_absolute_path(std::string_view text);

// The paths in the given order, or the user text of the first check that
// fails: too many, not local (checked over all paths first), not handed over.
// A page's text of an accepted path is resolved first (`AcceptedPaths::resolve`),
// so a name that is not text comes back as its exact bytes.
std::expected<std::vector<std::filesystem::path>, std::string> admit_pdf_inputs(
    const AcceptedPaths& accepted, std::span<const std::string> paths);

}  // namespace norvik

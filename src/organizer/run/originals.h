#pragma once
// The originals of a move deleted only once the placed copy and the original
// were read again and both match the digest taken while copying; the Trash
// operation and its wording, which the undo shares. Blocking.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/io_error.h"
#include "organizer/file_problem.h"
#include "organizer/run/copy_batch.h"
#include "platform/file_placing.h"

namespace norvik::organizer {

// One problem per copied file: "Copiato, ma l'originale è ancora lì ({})."
std::vector<FileProblem> originals_left_problems(const std::vector<CopiedFile>& files, const std::string& reason);

std::vector<FileProblem> remove_originals_task(const std::vector<CopiedFile>& files,
                                               const std::filesystem::path& destination);

// The user's reason for a failed deletion or Trash request.
std::string recycle_error_text(const IoError& error);

struct DiscardFailure {
    std::string text;
    bool in_use = false;
};

// Takes away an unwanted copy: deleted (portable runs) or to the Trash. The
// copy is checked first against `identity`, when given: a file changed since
// its check stays.
std::expected<void, DiscardFailure> discard_copy(const std::filesystem::path& path, bool delete_it,
                                                 const platform::FileIdentity* identity = nullptr);

std::string back_in_place_text(const std::string& name, const std::string& reason);

// "Cestino" / the English name of the Trash.
std::string_view trash_name();

}  // namespace norvik::organizer

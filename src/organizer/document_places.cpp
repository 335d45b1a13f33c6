/*
 * Gives a destination folder its short display name, and shows an archived document in the file
 * manager. The second job first asks locate_document for the present path, then runs the reveal
 * call as a blocking job so that the coroutine does not wait on it directly. Failures come back as
 * text for the user.
 */
#include "organizer/document_places.h"

#include <algorithm>

#include "core/folder_texts.h"
#include "core/log.h"
#include "core/unicode_text.h"
#include "organizer/blocking_job.h"
#include "organizer/locate_document.h"
#include "organizer/tidy_context.h"

namespace norvik::organizer {
namespace {

// A root such as "/" has no filename, so the whole path is shown instead of nothing.
std::string name_or_whole(const std::filesystem::path& p) {
    const auto name = p.filename();
    return utf8_lossy(name.empty() ? p.native() : name.native());
}

}  // namespace

std::string path_for_display(const std::filesystem::path& input) {
    // A trailing separator names the same folder.
    std::filesystem::path path = input;
    while (path.native().size() > 1 && path.native().ends_with('/')) path = path.native().substr(0, path.native().size() - 1);
    const std::string name = name_or_whole(path);
    const auto parent = path.parent_path();
    // A bare relative name has an empty parent and a root is its own parent; neither has a folder
    // to put in front.
    if (parent.empty() || parent == path) return name;
    const std::string parent_name = name_or_whole(parent);
    // The empty test is needed because all_of is true for an empty range. "/docs/Fatture/2024" is
    // shown as "Fatture/2024", but "/docs/Fatture" as "Fatture".
    const bool digits = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!parent_name.empty() && digits) return parent_name + "/" + name;
    return name;
}

asio::awaitable<std::expected<void, std::string>> reveal_archived_document(TidyContext& ctx, std::int64_t id) {
    auto path = co_await locate_document(ctx, id);
    if (!path) co_return std::unexpected(std::move(path.error()));
    auto revealing = [reveal = ctx.neighbours.reveal_file, p = *path] { return reveal(p); };
    auto shown = co_await blocking_job(ctx.runtime, std::move(revealing));
    // The outer result tells whether the job ran, the inner one whether the file was shown. Only
    // the inner error is logged and replaced with a text naming the path.
    if (!shown) co_return std::unexpected(std::move(shown.error()));
    if (!*shown) {
        log::get("norvik_lib::commands")->warn("cartella del documento {}: {}", id, shown->error());
        co_return std::unexpected(not_shown_in_folder_text(*path));
    }
    co_return std::expected<void, std::string>{};
}

}  // namespace norvik::organizer

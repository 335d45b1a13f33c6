/*
 * Turns a page's path texts into the files a PDF tool may use: it checks the count, resolves every
 * text, and only then tests the results in two separate loops, so a non-local path at the end is
 * reported ahead of an earlier one not handed over.
 */
#include "accepted_paths/admission.h"

#include "core/language.h"
#include "core/text_util.h"

namespace norvik {
namespace {

constexpr BiText kTooMany{"Sono troppi file insieme: al massimo {}.", "That's too many files at once: {} at most."};
constexpr BiText kNotLocal{"Solo file di questo computer: trascinali da una sua cartella.",
                           "Only files on this computer: drag them from one of its folders."};
constexpr BiText kNotHandedOver{"Si usano solo i file trascinati in questa finestra o scelti da qui.",
                                "Only files dragged into this window or chosen here can be used."};

}  // namespace

bool is_local_absolute_path(std::string_view text) {
    if (text.empty() || text.front() != '/') return false;
    // The size is tested first because "/" alone has no second character: "/" passes, "//host/a"
    // does not.
    if (text.size() > 1 && text[1] == '/') return false;
    return text.find('\0') == std::string_view::npos;
}

std::expected<std::vector<std::filesystem::path>, std::string> admit_pdf_inputs(
    const AcceptedPaths& accepted, std::span<const std::string> paths) {
    if (paths.size() > kMostPdfInputs) {
        return std::unexpected(fill(kTooMany.pick(), {std::to_string(kMostPdfInputs)}));
    }
    // A page names a path whose name is not text by its marked text; that
    // leads back to the exact bytes the user handed over.
    std::vector<std::filesystem::path> out;
    out.reserve(paths.size());
    // A text that leads to no entry is taken literally, so an unknown marked text, not being
    // absolute, fails the local check.
    for (const auto& p : paths) out.push_back(accepted.resolve(p).value_or(std::filesystem::path(p)));
    for (const auto& path : out) {
        if (!is_local_absolute_path(path.native())) return std::unexpected(std::string(kNotLocal.pick()));
    }
    for (const auto& path : out) {
        if (!accepted.is_accepted_path(path)) return std::unexpected(std::string(kNotHandedOver.pick()));
    }
    return out;
}

}  // namespace norvik

/*
 * Finds the folder for a batch in stages: the main folder, then the category's template, its
 * placeholders, and for an absolute template its root. The main folder comes first because it
 * supplies the default that every failed template falls back to. A template that fails any stage
 * still yields a destination, with the reason as a warning; only a missing main folder is an
 * error. The probe of the root is the last stage, since it may have to wait.
 */
#include "organizer/destinations/destination.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "core/language.h"
#include "core/local_date.h"
#include "core/log.h"
#include "core/unicode_text.h"
#include "organizer/batch.h"
#include "organizer/destinations/main_folder.h"
#include "organizer/naming/proposed_names.h"
#include "organizer/naming/safe_names.h"
#include "platform/system_info.h"

namespace norvik::organizer {
namespace {

constexpr std::size_t kTemplateFolderChars = 100;

// Text without a leading digit gives 0, since from_chars then leaves n untouched.
unsigned digits(std::string_view text) {
    unsigned n = 0;
    std::from_chars(text.data(), text.data() + text.size(), n);
    return n;
}

// The reference date when it is a valid document date, else today.
std::chrono::year_month_day destination_date(const std::optional<std::string>& reference,
                                             std::chrono::year_month_day today) {
    const auto valid = valid_document_date(reference);
    if (!valid) return today;
    const std::string_view t = *valid;
    // Fixed positions in a date such as 2024-03-15: the year starts at 0, the month at 5, the day
    // at 8.
    return {std::chrono::year{static_cast<int>(digits(t.substr(0, 4)))}, std::chrono::month{digits(t.substr(5, 2))},
            std::chrono::day{digits(t.substr(8, 2))}};
}

// The root of an absolute template as a path of this system, the form a
// message shows, and the segments below it; none when the root belongs to
// another system.
struct RootPath {
    std::optional<std::filesystem::path> path;  // none: not a root of this system
    std::string shown;
    std::filesystem::path probe;
    std::vector<std::string> rest;
};

RootPath root_path(const DestinationTemplate& t, const std::vector<std::string>& segments) {
    RootPath r;
    switch (t.root.kind) {
        // For a drive or UNC root `path` stays empty, which resolve_destination answers with the
        // default folder and a message naming `shown`.
        case TemplateRootKind::Drive:
            r.shown = fmt::format("{}:", t.root.drive);
            r.rest = segments;
            break;
        case TemplateRootKind::Unc:
            // The first two segments belong to the root and are read without a size check, so a
            // UNC template must bring at least two. With server, share, docs the message shows
            // \\server\share and `rest` keeps docs.
            r.shown = fmt::format("\\\\{}\\{}", segments[0], segments[1]);
            r.rest.assign(segments.begin() + 2, segments.end());
            break;
        case TemplateRootKind::Rooted:
        // resolve_destination returns for relative templates before it calls root_path.
        case TemplateRootKind::Relative:
            r.path = std::filesystem::path("/");
            // The mount point is looked up for the whole path, because a mount may begin below the
            // folder that the segments alone suggest.
            r.probe = template_probe_root(segments, platform::mount_point_of(append_segments("/", segments)));
            r.shown = path_text(r.probe);
            r.rest = segments;
            break;
    }
    return r;
}

}  // namespace

std::string desktop_missing_text() {
    return std::string(pick("Desktop non trovato: imposta una cartella di destinazione.",
                            "Desktop not found: set a destination folder."));
}

std::optional<std::string> batch_reference_date(const std::vector<BatchItem>& items) {
    for (const auto& item : items) {
        if (item.status != ItemStatus::ok || !item.analysis) continue;
        // An item with a missing or invalid date is passed over, so a later one can still date the
        // batch.
        if (auto date = valid_document_date(item.analysis->data_documento)) return date;
    }
    return std::nullopt;
}

std::filesystem::path template_probe_root(const std::vector<std::string>& s) {
    std::size_t take = 1;
    // The size checks make shorter paths fall back to the first folder: media, user gives /media,
    // while media, user, usb, docs gives /media/user/usb.
    if (s.size() >= 3 && s[0] == "media") take = 3;
    else if (s.size() >= 4 && s[0] == "run" && s[1] == "media") take = 4;
    else if (s.size() >= 2 && s[0] == "mnt") take = 2;
    std::filesystem::path root("/");
    for (std::size_t i = 0; i < take && i < s.size(); ++i) root /= s[i];
    return root;
}

std::filesystem::path template_probe_root(const std::vector<std::string>& segments,
                                          const std::optional<std::filesystem::path>& mount_holding) {
    std::filesystem::path root = template_probe_root(segments);
    if (!mount_holding || !mount_holding->is_absolute()) return root;
    // The mount must be the path itself or one of its folders.
    std::vector<std::string> mount;
    for (const auto& part : mount_holding->relative_path()) {
        // A trailing slash yields an empty last component, which would spoil the comparison with
        // the segments.
        if (!part.empty()) mount.push_back(part.native());
    }
    // Iterating a path also yields its root "/", hence the minus one: /mnt/nas has three parts and
    // names two folders.
    const auto named = static_cast<std::size_t>(std::distance(root.begin(), root.end())) - 1;
    // The mount replaces the guess only when it is deeper and still within the path. For srv, nas,
    // docs the guess is /srv; a mount at /srv/nas has two parts against one and is taken, while
    // one at / has none and is not.
    if (mount.size() <= named || mount.size() > segments.size()) return root;
    if (!std::equal(mount.begin(), mount.end(), segments.begin())) return root;
    return *mount_holding;
}

std::filesystem::path append_segments(std::filesystem::path path, const std::vector<std::string>& segments) {
    for (const auto& s : segments) path = join_name(path, s);
    return path;
}

std::expected<ResolvedDestination, std::string> resolve_destination(const Config& settings, const RunPlaces& places,
                                                                    Category category, std::string_view folder_name,
                                                                    const std::optional<std::string>& reference_date,
                                                                    std::chrono::year_month_day today,
                                                                    ProbeSession& probes) {
    // Even an absolute template needs this to succeed, because without a main folder there would
    // be no default to fall back to.
    const auto main = resolve_main_folder(settings, places);
    if (!main) return std::unexpected(desktop_missing_text());
    const std::filesystem::path fallback = join_name(main->path, folder_name);

    const auto found = settings.organizer.destinations.find(category);
    // A template of blanks counts as none. The default is then the regular destination, so the
    // only warning passed on is the main folder's own.
    if (found == settings.organizer.destinations.end() || trim_unicode(found->second).empty()) {
        return ResolvedDestination{fallback, main->warning};
    }
    const std::string& text = found->second;
    // Returns a value and not an error, so a caller sees a usable folder plus a warning; the log
    // also keeps the template's text.
    const auto fall_back = [&](const TemplateError& e) {
        log::get("norvik_lib::commands")
            ->warn("destinazione di {} ({}): {}", category_folder_name(category), text, e.message());
        return ResolvedDestination{fallback, fallback_warning(e.message(), fallback)};
    };

    const auto date = destination_date(reference_date, today);
    // Year and month are zero-padded, so March 2024 gives 2024 and 03 and the folders sort by
    // date.
    const PlaceholderValues values{std::string(folder_name), fmt::format("{:04}", static_cast<int>(date.year())),
                                   fmt::format("{:02}", static_cast<unsigned>(date.month())), category};
    const bool portable = places.portable_folder.has_value();
    // In a portable run relative templates start at the portable folder itself, even when the main
    // folder is somewhere else.
    const std::filesystem::path base = portable ? *places.portable_folder : main->path;
    // A portable run accepts absolute templates only on the machine recorded in the settings; with
    // none recorded it accepts them nowhere.
    const bool paths_belong_here =
        !portable || (settings.organizer.host_paths_machine && *settings.organizer.host_paths_machine == places.machine);

    const auto checked = check_destination_template(text);
    if (!checked) return fall_back(checked.error());
    std::vector<std::string> segments;
    for (const auto segment : checked->segments) {
        // A segment without braces is kept exactly as written; only an expanded one goes through
        // default_document_name with its length limit.
        if (segment.find_first_of("{}") == std::string_view::npos) {
            segments.emplace_back(segment);
            continue;
        }
        auto expanded = expand_placeholders(segment, &values);
        if (!expanded) return fall_back(expanded.error());
        segments.push_back(default_document_name(*expanded, kTemplateFolderChars));
    }
    // A relative template depends on neither the recorded machine nor a foreign root, so it skips
    // the checks below.
    if (checked->root.kind == TemplateRootKind::Relative) return ResolvedDestination{append_segments(base, segments), {}};

    const RootPath root = root_path(*checked, segments);
    // Tested before the root, so that a template set on another computer is reported as such even
    // when its root, say D:, has no equivalent here.
    if (!paths_belong_here) return fall_back({TemplateError::Kind::OtherComputer, {}});
    if (!root.path) return fall_back({TemplateError::Kind::NoSuchPath, root.shown});
    // Without segments the documents would land directly in the root.
    if (root.rest.empty()) return fall_back({TemplateError::Kind::Empty, {}});
    // Only the probe root has to exist; the folders below it are not checked here.
    if (!probes.probe_folder_alive(root.probe)) {
        return fall_back({TemplateError::Kind::NoSuchDrive, root.shown});
    }
    return ResolvedDestination{append_segments(*root.path, root.rest), {}};
}

std::expected<ResolvedDestination, std::string> destination_task(const Config& settings, const RunPlaces& places,
                                                                 Category category, std::string_view folder_name,
                                                                 const std::optional<std::string>& reference_date,
                                                                 ProbeSession& probes) {
    // Today matters only when the reference date is missing or invalid.
    return resolve_destination(settings, places, category, folder_name, reference_date, local_today(), probes);
}

}  // namespace norvik::organizer

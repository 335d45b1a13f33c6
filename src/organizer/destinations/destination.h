#pragma once
// The folder a batch goes to: the main folder plus the batch's folder name,
// or the category's destination template built for the batch when this
// computer can use it. A template that cannot be used here is never an
// error: the documents go to the default and a warning says why.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/category.h"
#include "organizer/destinations/path_probe.h"
#include "organizer/destinations/run_places.h"
#include "organizer/destinations/templates.h"
#include "settings/config.h"

namespace norvik::organizer {

struct BatchItem;

struct ResolvedDestination {
    std::filesystem::path dir;
    std::optional<std::string> warning;
};

// The document date of the first classified item whose date is valid.
std::optional<std::string> batch_reference_date(const std::vector<BatchItem>& items);

// The folder probed for a rooted template and the form messages show:
// /media/<user>/<label>, /run/media/<user>/<label>, /mnt/<name>, else the
// first folder.
std::filesystem::path template_probe_root(const std::vector<std::string>& segments);
// The same, or the mount point holding the path (`mount_holding`, from the
// mount table) when it lies deeper: a hung share mounted below the first
// folder is then the one probed.
std::filesystem::path template_probe_root(const std::vector<std::string>& segments,
                                          const std::optional<std::filesystem::path>& mount_holding);

// `path` with each text appended as one component.
std::filesystem::path append_segments(std::filesystem::path path, const std::vector<std::string>& segments);

// Blocking: may wait up to 3 seconds in the folder probe.
std::expected<ResolvedDestination, std::string> resolve_destination(const Config& settings, const RunPlaces& places,
                                                                    Category category, std::string_view folder_name,
                                                                    const std::optional<std::string>& reference_date,
                                                                    std::chrono::year_month_day today,
                                                                    ProbeSession& probes);

// resolve_destination with the local date of the moment it runs (blocking):
// the body of a batch's destination on the blocking pool.
std::expected<ResolvedDestination, std::string> destination_task(const Config& settings, const RunPlaces& places,
                                                                 Category category, std::string_view folder_name,
                                                                 const std::optional<std::string>& reference_date,
                                                                 ProbeSession& probes);

// "Desktop non trovato: imposta una cartella di destinazione." in the UI language.
std::string desktop_missing_text();

}  // namespace norvik::organizer

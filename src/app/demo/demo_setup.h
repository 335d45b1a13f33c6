#pragma once
// The demo run's part of the setup step: the sample documents in the drop
// folder, the demo documents root recorded, the archive seeded.
#include <chrono>
#include <filesystem>
#include <memory>

#include "core/language.h"

namespace norvik {
class Store;
}

namespace norvik::app {

// The local calendar date now.
std::chrono::year_month_day local_today();

// "Documenti" / "Documents" inside the demo data folder.
std::filesystem::path demo_documents_root_in(const std::filesystem::path& data_dir, Language lang);
// "Da riordinare" / "To tidy up" inside the root.
std::filesystem::path inbox_folder_name(const std::filesystem::path& root, Language lang);

// Writes the documents (the outcome is logged; the demo goes on either way)
// and records the root in the process-wide cell.
void prepare_demo_documents(const std::filesystem::path& data_dir, Language lang,
                            std::chrono::year_month_day today);

// Seeds an open archive; nothing when the archive is off.
void seed_demo_archive_at_setup(const std::shared_ptr<Store>& store, Language lang,
                                std::chrono::year_month_day today);

}  // namespace norvik::app

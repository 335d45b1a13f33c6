/*
 * Carries out the demo part of the setup: works out the folder names, has the sample documents
 * written, records their root and seeds the archive. `today` is a parameter throughout, so one
 * date can serve both documents and reminders.
 */
#include "app/demo/demo_setup.h"

#include <ctime>

#include "app/demo/demo_pdf.h"
#include "app/demo/demo_seed.h"
#include "core/demo_root.h"
#include "core/log.h"

namespace norvik::app {
namespace fs = std::filesystem;

std::chrono::year_month_day local_today() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    // tm counts years from 1900 and months from 0, while chrono takes the real numbers: tm_year
    // 125 and tm_mon 0 give January 2025.
    return std::chrono::year_month_day{std::chrono::year{tm.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
}

fs::path demo_documents_root_in(const fs::path& data_dir, Language lang) {
    return data_dir / (lang == Language::it ? "Documenti" : "Documents");
}

fs::path inbox_folder_name(const fs::path& root, Language lang) {
    // Answers the full path below `root`, not just the name.
    return root / (lang == Language::it ? "Da riordinare" : "To tidy up");
}

void prepare_demo_documents(const fs::path& data_dir, Language lang, std::chrono::year_month_day today) {
    const auto lg = log::get("norvik_lib");
    const fs::path root = demo_documents_root_in(data_dir, lang);
    const fs::path drop = inbox_folder_name(root, lang);
    if (auto written = write_demo_documents(drop, lang, today)) {
        lg->info("demo: {} documenti finti in {}", written->size(), drop.string());
    } else {
        lg->error("demo: documenti finti non creati: {}", written.error());
    }
    // Runs after a failed write too, so the root is recorded either way.
    set_demo_documents_root(root);
}

void seed_demo_archive_at_setup(const std::shared_ptr<Store>& store, Language lang,
                                std::chrono::year_month_day today) {
    if (store) seed_demo_archive(*store, lang, today);
}

}  // namespace norvik::app

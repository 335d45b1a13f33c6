#include "settings/config_load.h"

#include <algorithm>
#include <type_traits>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/ui_language.h"
#include "settings/config_fields.h"
#include "settings/config_file.h"
#include "settings/config_ranges.h"

namespace norvik {
namespace fs = std::filesystem;
namespace {

// The model a demo runs, with its context size: one already on disk, so the
// demo never has to download. The user's own choice comes first.
std::optional<std::pair<ModelConfig, std::uint32_t>> demo_model(const fs::path& models_dir, const DemoSettings& demo) {
    if (!demo.model_file_present) return std::nullopt;
    if (!demo.user_settings_file.empty()) {
        const ConfigOnDisk user = norvik::read_config_file(demo.user_settings_file);
        if (user.config && demo.model_file_present(user.config->model, models_dir)) {
            return std::pair{user.config->model, user.config->llm.ctx_size};
        }
    }
    for (const ModelInfo* info : kModelCatalogue) {
        ModelConfig model = model_config_from_catalogue(*info);
        if (demo.model_file_present(model, models_dir)) return std::pair{std::move(model), info->ctx_size};
    }
    return std::nullopt;
}

std::expected<void, SettingsError> write_demo_settings(const fs::path& settings_file, const fs::path& models_dir,
                                                       const DemoSettings& demo) {
    Config c = default_config();
    const Language resolved = platform::resolve_ui_language(demo.language);
    c.ui.language = demo.language;
    c.organizer.folder_language = resolved;
    c.ui.welcome_done = true;
    c.hardware.model_proposed = true;
    c.system.autostart_proposed = true;

    const fs::path downloads = demo.data_dir / (resolved == Language::it ? "Documenti" : "Documents") / "Download";
    std::error_code ec;
    fs::create_directories(downloads, ec);
    if (ec) return std::unexpected(SettingsError{SettingsError::Kind::io, fmt::format("{}: {}", downloads.string(), ec.message())});
    c.watch.folder = downloads;

    // A lively pet that never sleeps, so the demo shows everything.
    c.pet.activity = PetActivity::vivace;
    c.pet.sleep_idle_minutes = 0;
    c.pet.night_end = c.pet.night_start;

    if (auto model = demo_model(models_dir, demo)) {
        c.model = std::move(model->first);
        c.llm.ctx_size = model->second;
    }
    return save_config(settings_file, c);
}

// The settings page holds numbers as the page's numbers, exact only up to
// 2^53 - 1: a larger one came back rounded, as a number no field reads, and
// every save from the page failed. No setting without a range of its own
// acts any differently that high, so such a value is brought down to the
// largest one the page carries.
constexpr std::uint64_t kLargestPageNumber = (std::uint64_t{1} << 53) - 1;

void fit_numbers_to_pages(Config& c) {
    for_each_section(c, [](std::string_view, std::string_view, auto& section) {
        for_each_field(section, [](std::string_view, auto& field) {
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, std::uint64_t>) {
                field = std::min(field, kLargestPageNumber);
            }
        });
    });
}

// A file read without these, or the defaults in place of a damaged file,
// count as an existing user: welcomed, with Italian folder names.
void fill_absent_for_existing_user(Config& c) {
    if (!c.organizer.folder_language) c.organizer.folder_language = Language::it;
    if (!c.ui.welcome_done) c.ui.welcome_done = true;
}

}  // namespace

std::expected<LoadedConfig, SettingsError> load_config_at_start(const fs::path& settings_file,
                                                                const fs::path& models_dir, bool portable,
                                                                const std::optional<DemoSettings>& demo) {
    const auto settings_log = log::get("norvik_lib::settings");
    const auto app_log = log::get("norvik_lib");

    // The start is the one moment the data folder may be made; later saves
    // never re-create it.
    if (settings_file.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(settings_file.parent_path(), ec);
    }

    if (demo) {
        if (auto written = write_demo_settings(settings_file, models_dir, *demo); !written) {
            return std::unexpected(written.error());
        }
    }

    LoadedConfig loaded{default_config(), false};
    Config& config = loaded.config;
    using State = ConfigOnDisk::State;
    ConfigOnDisk on_disk = read_config_file(settings_file);
    switch (on_disk.state) {
        case State::missing:
            // First start: the defaults, with the folder language and the
            // welcome still open, so the language step below decides them.
            if (auto saved = save_config(settings_file, config); !saved) {
                settings_log->warn("impossibile scrivere config.json: {}", saved.error().message);
            }
            break;
        case State::not_a_file:
        case State::unreadable:
            settings_log->warn("config.json illeggibile ({}): uso i default", on_disk.why);
            loaded.config_damaged = true;
            fill_absent_for_existing_user(config);
            break;
        case State::damaged:
            settings_log->warn("config.json non valido ({}): uso i default senza sovrascriverlo", on_disk.why);
            loaded.config_damaged = true;
            fill_absent_for_existing_user(config);
            break;
        case State::valid:
            config = std::move(*on_disk.config);
            fill_absent_for_existing_user(config);
            // A value the settings page would refuse makes every later save
            // from the page fail, whatever the user changed.
            for (const auto& line : bring_into_ranges(config)) settings_log->warn("{}", line);
            fit_numbers_to_pages(config);
            // Every start leaves a complete, normalised file: absent fields
            // written with their defaults, unknown keys gone.
            if (auto saved = save_config(settings_file, config); !saved) {
                settings_log->warn("impossibile scrivere config.json: {}", saved.error().message);
            }
            break;
    }

    const Language ui = platform::resolve_ui_language(config.ui.language);
    set_ui_language(ui);
    if (!config.organizer.folder_language || !config.ui.welcome_done) {
        config.organizer.folder_language = ui;
        config.ui.welcome_done = false;
        if (auto saved = save_config(settings_file, config); !saved) {
            app_log->warn("prima config non salvata: {}", saved.error().message);
        }
    }
    const Language folder = *config.organizer.folder_language;
    set_folder_language(folder);
    app_log->info("lingua: interfaccia {}, cartelle {}", language_tag(ui), language_tag(folder));

    // A portable run moves from computer to computer: no graphics driver is
    // trusted, and a model file on a removable drive is read, not mapped.
    // This reaches the file only with the next saved change.
    if (portable) {
        config.llm.gpu = GpuMode::off;
        config.llm.mmap = false;
    }
    return loaded;
}

}  // namespace norvik

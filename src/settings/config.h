/*
 * Holds the settings in memory as nested value structs whose member initialisers are the defaults,
 * so a Config made from empty braces is a complete record. An absent optional is a state of its
 * own, apart from an empty value, and the start settles some of them. Equality runs from Config
 * down through the sections; those that hold folders compare them with the same_folder helpers,
 * the others use the defaulted comparison.
 */
#pragma once
// The user's settings: seventeen sections, each with every field's default.
// Plain data: copies are deep, and two records compare field by field.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/category.h"
#include "core/language.h"
#include "core/model_catalogue.h"

namespace norvik {

// Folders compared as paths, component by component: "/a/b" and "/a/b/" are
// one folder. Two records holding the same folders so are equal.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);
bool same_folder(const std::optional<std::filesystem::path>& a, const std::optional<std::filesystem::path>& b);
// Order counts: {"/a", "/b"} and {"/b", "/a"} are different lists.
bool same_folders(const std::vector<std::filesystem::path>& a, const std::vector<std::filesystem::path>& b);

// Each enumerator needs a row in EnumTexts; enum_text gives an empty text for one without.
enum class GpuMode { automatic, off };           // "auto", "off"
enum class PetSize { piccola, grande, normale };
enum class PetActivity { calma, vivace, normale };

struct LlmConfig {
    std::uint32_t ctx_size = 4096;
    GpuMode gpu = GpuMode::automatic;
    bool gpu_failed = false;
    // Ten minutes. As with the other std::uint64_t fields, the start caps a value read from a
    // valid file at 2^53 - 1.
    std::uint64_t idle_shutdown_secs = 600;
    float temperature = 0.1f;
    std::int64_t seed = 42;
    bool mmap = true;
    // Threads of the model server; 0: chosen at each start from the cores
    // that are free then.
    std::uint32_t threads = 0;
    bool operator==(const LlmConfig&) const = default;
};

struct ExtractConfig {
    std::uint64_t max_chars = 6000;
    std::uint32_t max_pages = 2;
    bool operator==(const ExtractConfig&) const = default;
};

struct OrganizerConfig {
    std::optional<std::filesystem::path> destination_root;
    std::map<Category, std::string> destinations;  // kept in category order
    bool move_files = false;
    std::optional<std::string> host_paths_machine;
    // Absent until the start settles it: a valid file without it gets Italian, a first start takes
    // the resolved interface language.
    std::optional<Language> folder_language;
    // Written by hand because path's own == tells "/a/b" from "/a/b/". A new field must be added
    // here too, or two records that differ only in it compare equal.
    bool operator==(const OrganizerConfig& o) const {
        return same_folder(destination_root, o.destination_root) && destinations == o.destinations &&
               move_files == o.move_files && host_paths_machine == o.host_paths_machine &&
               folder_language == o.folder_language;
    }
};

struct PetConfig {
    // The demo sets 0 here, together with equal night times, for a pet that never sleeps.
    std::uint64_t sleep_idle_minutes = 5;
    std::string night_start = "23:00";
    std::string night_end = "07:00";
    bool tricks = true;
    bool climb_windows = true;
    bool hide_edges = true;
    bool seasonal = true;
    PetSize size = PetSize::normale;
    PetActivity activity = PetActivity::normale;
    bool operator==(const PetConfig&) const = default;
};

// The pieces join into one literal, so each line but the last ends with a space to keep the words
// apart.
inline constexpr const char* kDefaultPersonality =
    "Sei Norvik, una zirla rossa adulta che vive sul desktop dell'utente e lo aiuta a tenere in ordine i "
    "documenti. Parli in italiano con tono sobrio e cordiale, con un filo di ironia, mai infantile. Rispondi in "
    "2-4 frasi brevi e utili, senza elenchi lunghi, senza markdown e senza emoji. Se non sai una cosa lo dici "
    "chiaramente: non inventi fatti, nomi, numeri, date o link.";

struct ChatConfig {
    std::string personality = kDefaultPersonality;
    std::uint32_t max_tokens = 220;
    bool operator==(const ChatConfig&) const = default;
};

struct WatchConfig {
    bool enabled = false;
    std::optional<std::filesystem::path> folder;  // absent: the user's Downloads
    std::vector<std::string> extensions{"pdf"};
    // By hand for the folder's sake, as in OrganizerConfig; extensions must match in order as
    // well.
    bool operator==(const WatchConfig& o) const {
        return enabled == o.enabled && same_folder(folder, o.folder) && extensions == o.extensions;
    }
};

struct RemindersConfig {
    std::string from_time = "08:30";
    bool morning_brief = true;
    bool operator==(const RemindersConfig&) const = default;
};

struct SearchConfig {
    std::vector<std::filesystem::path> roots;
    bool read_contents = true;
    std::uint32_t max_depth = 8;
    std::uint32_t max_files = 20000;
    std::uint64_t max_seconds = 15;
    std::uint32_t max_results = 30;
    std::uint32_t content_max_files = 40;
    // 20 * 1024 * 1024 bytes, that is 20 MiB.
    std::uint64_t content_max_bytes = 20971520;
    std::optional<std::string> roots_machine;
    // The roots go through same_folders, so a closing slash on one of them is no difference. The
    // other fields are listed by hand, and a new one must join them.
    bool operator==(const SearchConfig& o) const {
        return same_folders(roots, o.roots) && read_contents == o.read_contents && max_depth == o.max_depth &&
               max_files == o.max_files && max_seconds == o.max_seconds && max_results == o.max_results &&
               content_max_files == o.content_max_files && content_max_bytes == o.content_max_bytes &&
               roots_machine == o.roots_machine;
    }
};

struct FocusConfig {
    std::uint32_t minutes = 25;
    std::uint32_t break_minutes = 5;
    bool operator==(const FocusConfig&) const = default;
};

struct SoundConfig {
    bool enabled = false;
    float volume = 0.5f;
    bool operator==(const SoundConfig&) const = default;
};

struct HardwareConfig {
    bool allow_low_ram = false;
    bool model_proposed = false;
    bool operator==(const HardwareConfig&) const = default;
};

struct OcrConfig {
    bool enabled = true;
    std::vector<std::string> languages{"it", "en"};
    bool operator==(const OcrConfig&) const = default;
};

struct SystemConfig {
    bool autostart_proposed = false;
    bool autostart_wanted = false;
    bool operator==(const SystemConfig&) const = default;
};

struct PauseConfig {
    bool enabled = false;
    std::uint32_t minutes = 50;
    bool operator==(const PauseConfig&) const = default;
};

struct ShortcutConfig {
    bool enabled = true;
    std::string keys = "Ctrl+Alt+F";
    bool operator==(const ShortcutConfig&) const = default;
};

struct UiConfig {
    UiLanguage language = UiLanguage::automatic;
    // Absent in a fresh record, which is how the start recognises a first run and then sets false;
    // a valid file without it counts as true.
    std::optional<bool> welcome_done;
    bool operator==(const UiConfig&) const = default;
};

struct Config {
    // The model's context size does not come along: llm.ctx_size has its own default, and whoever
    // changes the model sets both, as the demo does.
    ModelConfig model = model_config_from_catalogue(kSmallModel);
    LlmConfig llm;
    ExtractConfig extract;
    OrganizerConfig organizer;
    PetConfig pet;
    ChatConfig chat;
    WatchConfig watch;
    RemindersConfig reminders;
    SearchConfig search;
    FocusConfig focus;
    SoundConfig sound;
    HardwareConfig hardware;
    OcrConfig ocr;
    SystemConfig system;
    PauseConfig pause;
    ShortcutConfig shortcut;
    UiConfig ui;
    // Each section is compared by its own ==, so the folder rules above hold for whole records
    // too.
    bool operator==(const Config&) const = default;
};

// Empty braces run the member initialisers, so the defaults are stated once, in the structs.
inline Config default_config() { return {}; }
inline PetConfig default_pet_config() { return {}; }
inline WatchConfig default_watch_config() { return {}; }
inline OcrConfig default_ocr_config() { return {}; }

}  // namespace norvik

/*
 * Answers the settings page's requests: show the settings, save them, pick a folder, and open a
 * folder or a project page. A save takes a snapshot, runs the blocking validation and commit as a
 * job, then compares the result with the snapshot to decide which live parts of the program must
 * be told, and answers with a freshly built view. Showing and saving share last_view_dnd, the Do
 * not disturb value the page was last given, which lets a save tell a user's change from a stale
 * value. Failures go to the log in detail and to the page as a short text in the UI language.
 */
#include "settings/page/settings_commands.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>

#include "core/async_lock.h"
#include "core/folder_texts.h"
#include "core/log.h"
#include "core/text_util.h"
#include "core/unicode_text.h"
#include "extract/ocr/ocr.h"
#include "settings/command_failure.h"
#include "settings/loggers.h"

namespace norvik {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

std::optional<std::string> path_text(const std::optional<fs::path>& p) {
    if (!p) return std::nullopt;
    return utf8_lossy(p->native());
}

// An empty text or either built-in persona is shown as the default of the current language, so a
// default stored in Italian appears in English under an English UI. Trimming serves only the
// comparison: a text of the user's own comes back exactly as stored.
std::string displayed_personality(const std::string& stored, Language ui) {
    const std::string_view t = trim_unicode(stored);
    if (t.empty() || t == default_personality_text(Language::it) || t == default_personality_text(Language::en)) {
        return std::string(default_personality_text(ui));
    }
    return stored;
}

// Runs a blocking job and reports whether it completed.
template <class F>
asio::awaitable<bool> run_job(Runtime& runtime, std::string_view log_line, F job) {
    // An exception ends here as a log line and `false`. The callers run after the settings are
    // already committed, so a failing follow-up step must not turn the save into an error.
    try {
        // The job stays in this frame; see save_settings on GCC 12 and moved captures.
        co_await runtime.run_blocking([&job] {
            job();
            return 0;
        });
        co_return true;
    } catch (...) {
        // log_line is a format string known only at run time; its `{}` receives the failure text,
        // so a caller's text needs that placeholder.
        settings::commands_log()->error(fmt::runtime(log_line), failure_text(std::current_exception()));
        co_return false;
    }
}

}  // namespace

// Starts from the standard probes and replaces just those the context supplies.
ApplyRules SettingsContext::rules() const {
    ApplyRules r = ApplyRules::standard(neighbours);
    if (is_directory) r.is_directory = is_directory;
    if (on_network_mount) r.on_network_mount = on_network_mount;
    return r;
}

// Brings the stored limits into the ranges shown to the page; the stored settings are not changed.
// A depth or result count of 0 becomes 1, while content_max_files may stay 0.
SearchLimits clamp_search_limits(const SearchConfig& s) {
    SearchLimits l;
    l.max_depth = s.max_depth == 0 ? 1 : std::min<std::uint32_t>(s.max_depth, 20);
    l.max_files = std::clamp<std::uint32_t>(s.max_files, 100, 200000);
    l.max_seconds = std::clamp<std::uint64_t>(s.max_seconds, 2, 60);
    l.max_results = s.max_results == 0 ? 1 : std::min<std::uint32_t>(s.max_results, 100);
    l.content_max_files = std::min<std::uint32_t>(s.content_max_files, 500);
    // Clamped in bytes first, then divided, so the answer lies between 1 and 200. The division
    // rounds down: 3000000 bytes give 2.
    l.content_max_mb = std::clamp<std::uint64_t>(s.content_max_bytes, 1048576, 209715200) / 1048576;
    return l;
}

// `available` asks only whether some recognised language is installed, even one the settings don't
// want. With no languages in the settings both are wanted, so an installation with Italian alone
// reports English as missing. Texts that ocr_language_code doesn't recognise are dropped from both
// lists.
OcrStatus ocr_status(const std::vector<std::string>& settings_languages, const std::vector<std::string>& installed) {
    using extract::OcrLanguage;
    auto code_text = [](OcrLanguage l) { return std::string(l == OcrLanguage::It ? "it" : "en"); };
    std::vector<OcrLanguage> have;
    for (const auto& t : installed) {
        if (auto c = extract::ocr_language_code(t)) have.push_back(*c);
    }
    std::vector<OcrLanguage> wanted;
    if (settings_languages.empty()) wanted = {OcrLanguage::It, OcrLanguage::En};
    for (const auto& t : settings_languages) {
        if (auto c = extract::ocr_language_code(t)) wanted.push_back(*c);
    }
    OcrStatus s;
    s.available = !have.empty();
    for (const OcrLanguage l : extract::ocr_supported_languages(settings_languages, have)) s.languages.push_back(code_text(l));
    for (const OcrLanguage l : wanted) {
        if (std::find(have.begin(), have.end(), l) != have.end()) continue;
        s.missing.emplace_back(l == OcrLanguage::It ? pick("italiano", "Italian") : pick("inglese", "English"));
    }
    return s;
}

// One copy of the settings feeds the view, so its stored values belong together even if a save
// lands meanwhile. The pet's flag, the autostart state and the shortcut error are live and are
// asked for separately.
SettingsView build_settings_view(SettingsContext& ctx) {
    const Config c = ctx.settings.current();
    SettingsView v;
    EditableSettings& e = v.values;
    e.destination_root = path_text(c.organizer.destination_root);
    e.destinations = c.organizer.destinations;
    e.move_files = c.organizer.move_files;
    e.watch = c.watch;
    e.reminders = c.reminders;
    e.pet = c.pet;
    e.dnd = ctx.neighbours.pet_dnd();
    e.personality = displayed_personality(c.chat.personality, current_language());
    SearchEditable search;
    // Made text here, lossily, so an odd folder name among the roots can't make the view fail.
    // Paths inside sections such as `watch` stay paths and are checked when the view is written.
    for (const auto& r : c.search.roots) search.roots.push_back(utf8_lossy(r.native()));
    search.read_contents = c.search.read_contents;
    e.search = std::move(search);
    e.focus = c.focus;
    e.sound = c.sound;
    e.ocr_enabled = c.ocr.enabled;
    e.allow_low_ram = c.hardware.allow_low_ram;
    e.pause = c.pause;
    e.shortcut = c.shortcut;
    e.language = c.ui.language;

    v.portable = ctx.portable();
    v.can_pick_folder = !v.portable;
    // Resolved from the default settings and not from `c`: the page shows where files would go
    // with nothing chosen, whatever the user has set.
    v.default_destination = path_text(ctx.neighbours.resolve_main_folder(default_config()));
    // The context's hooks may be unset. The view then has no downloads folder, no installed OCR
    // languages and English as the system language.
    if (ctx.downloads_dir) v.downloads_dir = path_text(ctx.downloads_dir());
    v.data_dir = utf8_lossy(ctx.data_dir.native());
    v.version = ctx.version;
    v.db_available = ctx.db_available;
    v.default_personality = std::string(default_personality_text(current_language()));
    v.search_limits = clamp_search_limits(c.search);
    v.ocr = ocr_status(c.ocr.languages, ctx.ocr_installed ? ctx.ocr_installed() : std::vector<std::string>{});
    v.autostart = autostart_view(ctx.autostart_handle());
    v.shortcut_error = ctx.neighbours.shortcut_error();
    v.system_language = std::string(language_tag(ctx.system_language ? ctx.system_language() : Language::en));
    return v;
}

JsonAnswer settings_view_answer(SettingsContext& ctx) {
    const SettingsView view = build_settings_view(ctx);
    auto j = write_settings_view(view);
    // Remembered only when the view could be written, because otherwise the page never received
    // this value. save_settings reads it back as 1 for on, 0 for off and below zero for nothing
    // shown yet.
    if (j) ctx.last_view_dnd.store(view.values.dnd ? 1 : 0);
    return j;
}

asio::awaitable<JsonAnswer> get_settings(SettingsContext& ctx) {
    settings::commands_log()->debug("impostazioni lette dalla pagina");
    co_return settings_view_answer(ctx);
}

asio::awaitable<JsonAnswer> save_settings(SettingsContext& ctx, EditableSettings values, bool move_confirmed) {
    // Taken before the job: every comparison further down needs the settings as they were before
    // this save.
    const Config snapshot = ctx.settings.current();
    // `values` is copied, not moved, since its `dnd` is still needed after the job.
    ApplyInputs inputs{values, move_confirmed, snapshot, ctx.portable(), ctx.machine};
    const ApplyRules rules = ctx.rules();
    std::expected<Config, std::string> applied;
    try {
        // By reference: the inputs live in this frame until the job is done.
        // (Moving them into the job's capture is miscompiled by GCC 12: the
        // capture is destroyed twice.)
        applied = co_await ctx.runtime.run_blocking(
            [&ctx, &inputs, &rules] { return apply_settings(inputs, rules, ctx.settings); });
    } catch (...) {
        settings::commands_log()->error("salvataggio impostazioni interrotto: {}", failure_text(std::current_exception()));
        // The page gets a general text; the cause is only in the log.
        co_return std::unexpected(std::string(kInternalErrorText.pick()));
    }
    // A refused save stops here, so none of the follow-up steps below run for settings that were
    // not accepted.
    if (!applied) co_return std::unexpected(applied.error());
    const Config& now = *applied;
    const SettingsNeighbours& n = ctx.neighbours;

    // The folder watch is restarted only when one of these three differs. Folders are compared
    // with same_folder and not as plain text.
    const bool watch_changed = now.watch.enabled != snapshot.watch.enabled ||
                               !same_folder(now.watch.folder, snapshot.watch.folder) ||
                               now.watch.extensions != snapshot.watch.extensions;
    // Goes ahead of the other steps and of the closing view, which picks its texts by
    // current_language().
    if (now.ui.language != snapshot.ui.language) n.apply_ui_language(now.ui.language);
    if (now.shortcut.keys != snapshot.shortcut.keys || now.shortcut.enabled != snapshot.shortcut.enabled) {
        // Awaited, so the registration has ended before the closing view asks for
        // shortcut_error(). The returned flag is ignored on purpose: a failure is already logged.
        co_await run_job(ctx.runtime, "scorciatoia: {}", n.register_chat_shortcut);
    }
    if (now.pet.seasonal != snapshot.pet.seasonal) {
        if (auto sent = n.emit("wisp://seasonal", nlohmann::json{{"enabled", now.pet.seasonal}}); !sent) {
            log::get("norvik_lib::pet_state")->warn("evento {} non inviato: {}", "wisp://seasonal", sent.error());
        }
    }
    // Only the step from off to on starts a download, and only if the model isn't ready yet.
    // Without either hook nothing happens.
    if (now.hardware.allow_low_ram && !snapshot.hardware.allow_low_ram && ctx.model_ready && !ctx.model_ready() &&
        ctx.ensure_model_download) {
        ctx.ensure_model_download();
    }
    // Only switching one of these off matters: a pet that may be on a window or hidden at an edge
    // is called out. Switching them on needs nothing here.
    if ((snapshot.pet.climb_windows && !now.pet.climb_windows) || (snapshot.pet.hide_edges && !now.pet.hide_edges)) {
        n.pet_come_out();
    }
    if (now.pet.size != snapshot.pet.size) n.pet_size_changed();
    // The page's Do not disturb counts only when the user changed it there:
    // a value the page merely showed must not undo a change from the menu.
    const int shown = ctx.last_view_dnd.load();
    // Say the page was shown "off" and the menu then switched it on. Saving an unrelated change
    // sends "off" again, equal to what was shown, so it counts as untouched and the menu's choice
    // stays. With no view shown yet, the page's value counts as it is.
    const bool touched = shown < 0 || values.dnd != (shown == 1);
    // The second test spares the calls when the live flag already has the wanted value.
    if (touched && values.dnd != n.pet_dnd()) {
        n.set_pet_dnd(values.dnd);
        n.sync_dnd_item();
    }
    if (watch_changed) co_await run_job(ctx.runtime, "cartella sorvegliata: {}", n.start_folder_watch);
    // Built afresh after all the steps. It also renews last_view_dnd, so the next save compares
    // with what the page shows from now on.
    co_return settings_view_answer(ctx);
}

// Answers with the folder's path, with null when the dialog ended without a choice, or with an
// error text. The portable refusal matches can_pick_folder in the view.
asio::awaitable<JsonAnswer> pick_folder(SettingsContext& ctx) {
    if (ctx.portable()) {
        co_return std::unexpected(std::string(
            pick("Nella versione portatile scrivi il percorso a mano.", "In the portable version, type the path.")));
    }
    // The dialog answers once, on the main thread; an answer that never comes
    // (the dialog's callback dropped) settles the wait as well.
    struct Pending {
        // Shared by the waiting coroutine and the dialog's callback through a shared_ptr, so it
        // lives until both have let go, whichever ends last.
        explicit Pending(const asio::any_io_executor& ex) : answered(ex) {}
        std::mutex mutex;
        std::optional<FolderChoice> choice;
        OnceEvent answered;
    };
    // Made once, in place: its end (the dialog dropped its callback) settles
    // the wait, so no temporary copy may ever be destroyed early.
    struct Settle {
        explicit Settle(std::shared_ptr<Pending> pending) : p(std::move(pending)) {}
        Settle(const Settle&) = delete;
        Settle& operator=(const Settle&) = delete;
        // After a normal answer this is a second call to set(), so setting the event again has to
        // be harmless.
        ~Settle() { p->answered.set(); }
        std::shared_ptr<Pending> p;
        void operator()(FolderChoice c) const {
            {
                std::lock_guard lock(p->mutex);
                // The first answer counts; a repeated call leaves it alone. The lock is released
                // before the event is set, so the woken coroutine doesn't run into a held mutex.
                if (!p->choice) p->choice = std::move(c);
            }
            p->answered.set();
        }
    };
    auto pending = std::make_shared<Pending>(ctx.runtime.executor());
    {
        // The inner scope matters: it drops this frame's reference before the wait. If it were
        // kept, a dropped callback would not destroy Settle and the wait would never end. The
        // shared_ptr also lets copies of the callback share the one Settle.
        auto settle = std::make_shared<Settle>(pending);
        ctx.neighbours.pick_folder_dialog(std::string(pick("Scegli una cartella", "Choose a folder")),
                                          [settle](FolderChoice c) { (*settle)(std::move(c)); });
    }
    co_await pending->answered.wait();
    std::optional<FolderChoice> choice;
    {
        std::lock_guard lock(pending->mutex);
        choice = pending->choice;
    }
    // Three layers: `choice` says whether an answer came at all, `*choice` whether the dialog
    // worked, and `**choice` whether a folder was picked. Only a failed dialog has a reason to
    // log; a dropped callback has none.
    if (!choice || !*choice) {
        if (choice) settings::commands_log()->warn("dialogo delle cartelle: {}", choice->error());
        co_return std::unexpected(
            std::string(pick("Il dialogo si è chiuso male: riprova.", "The dialog closed unexpectedly: try again.")));
    }
    if (!**choice) co_return ordered_json(nullptr);
    const fs::path& folder = ***choice;
    // Anything but an absolute path is refused, since it would depend on the current directory.
    if (!folder.is_absolute() || folder.native().empty()) {
        settings::commands_log()->warn("cartella scelta non valida: {}", "non è un percorso locale");
        co_return std::unexpected(std::string(pick("Cartella non utilizzabile.", "That folder can't be used.")));
    }
    co_return ordered_json(utf8_lossy(folder.native()));
}

std::expected<void, std::string> open_licenses(SettingsContext& ctx) {
    const fs::path folder = ctx.resource_dir / "licenses";
    std::error_code ec;
    // A missing folder is reported as such: the file manager would open
    // somewhere else or show an error of its own.
    if (!fs::is_directory(folder, ec)) {
        // The error_code form of is_directory doesn't throw. When the system gave a reason it is
        // logged, otherwise the folder counts as absent.
        settings::commands_log()->warn("licenze in {}: {}", folder.string(), ec ? ec.message() : "cartella assente");
        return std::unexpected(std::string(pick("Cartella delle licenze non trovata.", "Licenses folder not found.")));
    }
    // The folder is there but nothing opened it: its whole path is all the
    // user has to reach it by.
    if (auto opened = ctx.neighbours.shell_open(folder.string()); !opened) {
        settings::commands_log()->warn("licenze in {}: {}", folder.string(), opened.error());
        return std::unexpected(fill(pick("Non riesco ad aprire la cartella delle licenze: è in {}.",
                                         "I can't open the licenses folder: it's in {}."),
                                    {whole_folder_text(folder)}));
    }
    return {};
}

std::expected<void, std::string> open_data_folder(SettingsContext& ctx) {
    const fs::path& folder = ctx.data_dir;
    // Both failures give the page the same text; the log lines tell them apart.
    const auto failed = [] {
        return std::string(pick("Non riesco ad aprire la cartella dei dati.", "I can't open the data folder."));
    };
    std::error_code ec;
    // An empty data_dir is refused without asking the disk.
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        settings::commands_log()->warn("cartella dei dati {}: {}", folder.string(), ec ? ec.message() : "cartella assente");
        return std::unexpected(failed());
    }
    if (auto opened = ctx.neighbours.shell_open(folder.string()); !opened) {
        settings::commands_log()->warn("cartella dei dati {}: {}", folder.string(), opened.error());
        return std::unexpected(failed());
    }
    return {};
}

// The page sends a name, not an address: only the two addresses chosen here reach shell_open, and
// any other name is refused with an excerpt of it in the message.
std::expected<void, std::string> open_project_page(SettingsContext& ctx, std::string_view page) {
    std::string address;
    if (page == "releases") {
        address = std::string(kReleasesAddress);
    } else if (page == "site") {
        address = std::string(kSiteAddress);
        // Appended as it stands, so kSiteAddress has to end with a slash.
        if (current_language() == Language::en) address += "en/";
    } else {
        return std::unexpected(fill("pagina sconosciuta: {}", {error_excerpt(page)}));
    }
    if (auto opened = ctx.neighbours.shell_open(address); !opened) {
        settings::commands_log()->warn("apertura di {}: {}", address, opened.error());
        return std::unexpected(std::string(pick("Impossibile aprire il browser.", "Can't open the browser.")));
    }
    return {};
}

}  // namespace norvik

// The settings page's commands with the neighbours recorded: a save's effects
// happen once and only when their value changed; Do not disturb follows the
// page only when the user changed it there; the view; the licences folder
// and the project's pages.
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "core/language.h"
#include "core/runtime.h"
#include "settings/config_file.h"
#include "settings/page/settings_commands.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;

// What the neighbours were asked to do.
struct Calls {
    // Entries are appended in the order of the calls, so a test can compare the whole list and
    // check order, number and absence of effects at once.
    std::vector<std::string> log;
    // Plays the pet's live flag: the save reads it through pet_dnd and writes it through
    // set_pet_dnd. A test that sets it directly imitates a switch made from the menu, which leaves
    // no entry in the log.
    bool dnd = false;
    int count(const std::string& what) const { return static_cast<int>(std::count(log.begin(), log.end(), what)); }
};

// Runs the real commands, store and runtime on a config file in a temporary folder, with the
// neighbours replaced by functions that write to calls. Tests build a page with page(), change it,
// pass it to save() and then compare the log, the file and the store.
class SettingsCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected messages are in Italian, so tests that switch to English set Italian back
        // before they end.
        set_ui_language(Language::it);
        // The file must exist and hold the same values the store starts with, because tests
        // compare its bytes and its write time before and after a save.
        ASSERT_TRUE(save_config(file, default_config()));
        SettingsNeighbours n;
        n.pet_dnd = [this] { return calls.dnd; };
        n.set_pet_dnd = [this](bool on) {
            calls.dnd = on;
            calls.log.push_back(on ? "dnd on" : "dnd off");
        };
        n.sync_dnd_item = [this] { calls.log.push_back("menu"); };
        n.pet_come_out = [this] { calls.log.push_back("come out"); };
        n.pet_size_changed = [this] { calls.log.push_back("size"); };
        n.apply_ui_language = [this](UiLanguage) { calls.log.push_back("language"); };
        n.register_chat_shortcut = [this] { calls.log.push_back("shortcut"); };
        n.start_folder_watch = [this] { calls.log.push_back("watch"); };
        n.emit = [this](std::string_view event, const nlohmann::json& payload) -> std::expected<void, std::string> {
            calls.log.push_back(std::string(event) + " " + payload.dump());
            return {};
        };
        n.shell_open = [this](const std::string& what) -> std::expected<void, std::string> {
            // The attempt is logged before a refusal is returned, so a test can check what was
            // asked for even when opening fails.
            calls.log.push_back("open " + what);
            if (refuse_open) return std::unexpected(std::string("no"));
            return {};
        };
        // The handlers must be set on n before this line. A test that needs a different one later
        // replaces it in ctx.neighbours.
        ctx.neighbours = n.with_fallbacks();
        ctx.data_dir = dir.path();
        ctx.resource_dir = dir.path();
        ctx.version = "0.1.0";
        ctx.is_directory = [](const fs::path& p) { return fs::is_directory(p); };
        ctx.on_network_mount = [](const fs::path&) { return false; };
        // The flag is read at each call, so a test can change model_ready between two saves.
        ctx.model_ready = [this] { return model_ready; };
        ctx.ensure_model_download = [this] { calls.log.push_back("download"); };
    }
    // calls and ctx are declared after runtime and so are destroyed before it. Shutting the
    // runtime down here keeps its threads from reaching them while the fixture is taken apart.
    void TearDown() override { runtime.shutdown(); }

    // Goes through get_settings and the JSON text, as a real page does. It is more than a read:
    // the Do not disturb value in this answer becomes the one the page was last shown, against
    // which the next save compares.
    EditableSettings page() {
        auto view = run(get_settings(ctx));
        EXPECT_TRUE(view);
        return *read_editable_settings(nlohmann::json::parse(view->at("values").dump()));
    }
    template <class T>
    T run(asio::awaitable<T> task) {
        // Blocks the test thread until the coroutine has finished on the runtime, and get()
        // rethrows what it threw. What the coroutine logged is therefore complete and can be read
        // without a lock. Called from the runtime's own thread it could wait for itself.
        return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
    }
    JsonAnswer save(const EditableSettings& v) { return run(save_settings(ctx, v, false)); }

    // Members are initialised in this order: file needs dir, store needs file, and ctx needs both
    // runtime and store. Moving one up would use another before it exists.
    test::TempDir dir{"norvik-settings-commands"};
    fs::path file = dir / "config.json";
    Runtime runtime{1, 1};
    SettingsStore store{file, default_config()};
    SettingsContext ctx{runtime, store};
    Calls calls;
    bool model_ready = true;
    bool refuse_open = false;
};

TEST_F(SettingsCommands, AnUnchangedSaveDoesNothingAtAll) {
    EditableSettings v = page();
    const auto before = fs::last_write_time(file);
    ASSERT_TRUE(save(v));
    // The message after << is evaluated only when the check fails, that is when the log has an
    // entry, so front() is never called on an empty list.
    EXPECT_TRUE(calls.log.empty()) << calls.log.front();
    EXPECT_EQ(fs::last_write_time(file), before);
}

TEST_F(SettingsCommands, EachEffectOnceWhenItsValueChanged) {
    EditableSettings v = page();
    v.pet.seasonal = false;
    v.pet.climb_windows = false;
    // climb_windows and hide_edges are both turned off in this save, yet the expected log has a
    // single "come out".
    v.pet.hide_edges = false;
    v.pet.size = PetSize::grande;
    v.shortcut->enabled = false;
    v.language = UiLanguage::en;
    v.watch.extensions = {"pdf", "md"};
    // The new search folder is a real change to the record but has no entry in the expected log:
    // it is saved without any neighbour being told.
    v.search->roots = {dir.path().string()};
    auto r = save(v);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(calls.log, (std::vector<std::string>{"language", "shortcut", "wisp://seasonal {\"enabled\":false}",
                                                   "come out", "size", "watch"}));
    set_ui_language(Language::it);
    // The same page again: nothing more.
    calls.log.clear();
    // Changes are measured against the settings now stored, not against what the page first
    // loaded, so repeating the same values triggers nothing.
    ASSERT_TRUE(save(v));
    EXPECT_TRUE(calls.log.empty());
    // Climbing back on, only the activity, only the search folders: nothing.
    v.pet.climb_windows = true;
    v.pet.activity = PetActivity::vivace;
    v.search->roots = {};
    ASSERT_TRUE(save(v));
    EXPECT_TRUE(calls.log.empty()) << calls.log.front();
}

TEST_F(SettingsCommands, LowMemoryPermissionStartsTheDownloadOnlyWhenTheModelIsNotReady) {
    EditableSettings v = page();
    v.allow_low_ram = true;
    ASSERT_TRUE(save(v));
    EXPECT_EQ(calls.count("download"), 0);
    // Takes the permission back and saves, so that the third save is again a change from off to
    // on. Without this step it would be an unchanged save and would start nothing even with the
    // model missing.
    v.allow_low_ram = false;
    ASSERT_TRUE(save(v));
    model_ready = false;
    v.allow_low_ram = true;
    ASSERT_TRUE(save(v));
    EXPECT_EQ(calls.count("download"), 1);
}

TEST_F(SettingsCommands, ARefusedSaveTouchesNothing) {
    EditableSettings v = page();
    v.pet.seasonal = false;
    v.dnd = true;
    // An hour of 25 is out of range. The two valid changes beside it would each have an effect of
    // their own, so the empty log shows that one bad field holds back the whole save.
    v.pet.night_end = "25:00";
    const std::string bytes = test::read_file(file);
    auto r = save(v);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Notte, fine: scrivi l'ora come HH:MM (per esempio 08:30).");
    EXPECT_TRUE(calls.log.empty());
    EXPECT_EQ(test::read_file(file), bytes);
}

TEST_F(SettingsCommands, AJobThatBreaksOrAFileThatCannotBeWrittenAnswersWithoutEffects) {
    test::LogCapture logs({"norvik_lib::commands"});
    EditableSettings v = page();
    // Each of these three changes would reach a neighbour if the save succeeded, which is what
    // gives the empty log at the end its meaning.
    v.pet.seasonal = false;
    v.language = UiLanguage::en;
    v.dnd = true;
    const std::string bytes = test::read_file(file);

    // The save's blocking job fails unexpectedly.
    v.destinations = {{Category::lavoro, "Lavoro"}};
    ctx.neighbours.check_destination_template = [](std::string_view) -> std::expected<void, std::string> {
        // The user gets only the general message, while the exception's text, "guasto", goes to
        // the log.
        throw std::runtime_error("guasto");
    };
    auto broken = save(v);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "Errore interno: riprova tra un attimo.");
    EXPECT_TRUE(logs.contains("[error][norvik_lib::commands] salvataggio impostazioni interrotto: guasto"))
        << logs.text();

    // config.json cannot be replaced: the folder refuses the temporary file.
    ctx.neighbours.check_destination_template = [](std::string_view) -> std::expected<void, std::string> { return {}; };
    // A folder that is not empty takes the temporary file's name: it cannot be opened for writing
    // as a file, and a plain remove does not delete it either.
    fs::create_directories(dir / "config.json.tmp" / "x");
    auto unsaved = save(v);
    ASSERT_FALSE(unsaved);
    EXPECT_EQ(unsaved.error(), "Impossibile salvare le impostazioni sul disco.");
    EXPECT_TRUE(logs.contains("[error][norvik_lib::commands] salvataggio di le impostazioni: ")) << logs.text();

    EXPECT_TRUE(calls.log.empty()) << calls.log.front();
    EXPECT_EQ(test::read_file(file), bytes);
    // The store must keep the old values too. Otherwise memory and disk would differ, and the next
    // save would compare with settings that were never written.
    EXPECT_EQ(store.current(), default_config());
}

TEST_F(SettingsCommands, DoNotDisturbFollowsThePageOnlyWhenTheUserChangedItThere) {
    EditableSettings v = page();  // the page saw it off
    // Switched on from the menu meanwhile; the page saves another change with
    // the value it was shown: the menu's choice stays.
    calls.dnd = true;
    v.pet.tricks = false;
    // The page was shown off and sends off, so the user did not touch the switch, and the pet's
    // flag, now on, is left alone.
    ASSERT_TRUE(save(v));
    EXPECT_TRUE(calls.dnd);
    EXPECT_EQ(calls.count("dnd off"), 0);
    // The answer showed it on; now the user switches it off in the page.
    v.dnd = false;
    // The previous save's answer showed on and the page now sends off, which is a change made by
    // the user: the pet is switched first, then the menu item is brought into line.
    ASSERT_TRUE(save(v));
    EXPECT_FALSE(calls.dnd);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"dnd off", "menu"}));
    // Equal to the pet's flag: no call, even though the page differs from its last view.
    calls.log.clear();
    v = page();
    calls.dnd = true;
    // The page was shown off and sends on, but the pet is already on. A call needs both a
    // difference from the last view and a difference from the pet's flag.
    v.dnd = true;
    ASSERT_TRUE(save(v));
    EXPECT_TRUE(calls.log.empty());
}

TEST_F(SettingsCommands, TheViewShowsTheValuesAsTheyApply) {
    // Writes straight to the store, so values that a save from the page might refuse can reach the
    // view.
    store.update("x", [](Config& c) {
        c.chat.personality = "   ";
        c.search.max_depth = 0;
        c.search.max_results = 0;
        c.search.max_seconds = 1000;
        c.search.max_files = 50;
        c.search.content_max_bytes = 500 * 1024;
        c.ocr.languages = {};
    });
    ctx.ocr_installed = [] { return std::vector<std::string>{"en"}; };
    ctx.system_language = [] { return Language::it; };
    set_ui_language(Language::en);
    const SettingsView view = build_settings_view(ctx);
    // A personality of blanks only counts as none and is shown as the built-in text, in the
    // interface language (English here) and not in the system's (Italian).
    EXPECT_EQ(view.values.personality, default_personality_text(Language::en));
    // None of the stored 0, 1000 and 50 appears here: the view gives the limits brought into
    // range.
    EXPECT_EQ(view.search_limits, (SearchLimits{1, 100, 60, 1, 40, 1}));
    // No reading language is stored and the system is Italian, so Italian is the one expected;
    // only "en" is installed, which makes it missing. It is named in the interface language:
    // "Italian" here, "italiano" further down.
    EXPECT_EQ(view.ocr, (OcrStatus{true, {"en"}, {"Italian"}}));
    EXPECT_EQ(view.system_language, "it");
    EXPECT_FALSE(view.portable);
    EXPECT_TRUE(view.can_pick_folder);
    EXPECT_EQ(view.autostart, (AutostartStatus{false, false, std::nullopt}));
    EXPECT_TRUE(view.values.search && view.values.focus && view.values.shortcut && view.values.language);
    // A personality of the user's own is shown as stored.
    store.update("x", [](Config& c) { c.chat.personality = " Sei Norvik, una volpe. "; });
    EXPECT_EQ(build_settings_view(ctx).values.personality, " Sei Norvik, una volpe. ");
    set_ui_language(Language::it);
    EXPECT_EQ(build_settings_view(ctx).ocr.missing, std::vector<std::string>{"italiano"});
}

TEST_F(SettingsCommands, LicencesFolderAndProjectPages) {
    EXPECT_EQ(open_licenses(ctx).error(), "Cartella delle licenze non trovata.");
    EXPECT_TRUE(calls.log.empty()) << "nothing is opened for a missing folder";
    fs::create_directories(dir / "licenses");
    EXPECT_TRUE(open_licenses(ctx));
    EXPECT_EQ(calls.log.back(), "open " + (dir / "licenses").string());

    EXPECT_TRUE(open_project_page(ctx, "releases"));
    EXPECT_EQ(calls.log.back(), "open " + std::string(kReleasesAddress));
    EXPECT_TRUE(open_project_page(ctx, "site"));
    EXPECT_EQ(calls.log.back(), "open " + std::string(kSiteAddress));
    set_ui_language(Language::en);
    EXPECT_TRUE(open_project_page(ctx, "site"));
    // "en/" is joined straight to the site's address, with no slash put between them.
    EXPECT_EQ(calls.log.back(), "open " + std::string(kSiteAddress) + "en/");
    // Page names are matched exactly, capitals included. This message stays in Italian although
    // the interface is in English at this point.
    EXPECT_EQ(open_project_page(ctx, "Site").error(), "pagina sconosciuta: Site");
    refuse_open = true;
    EXPECT_EQ(open_project_page(ctx, "releases").error(), "Can't open the browser.");
    set_ui_language(Language::it);
}

// A licences folder that is there but that nothing opens is no missing one:
// the user is told where it is, by its whole path.
TEST_F(SettingsCommands, ALicencesFolderThatCannotBeOpenedIsNamedByItsWholePath) {
    fs::create_directories(dir / "licenses");
    refuse_open = true;
    const std::string where = (dir / "licenses").string();
    const std::vector<std::pair<Language, std::string>> cases = {
        {Language::it, "Non riesco ad aprire la cartella delle licenze: è in " + where + "."},
        {Language::en, "I can't open the licenses folder: it's in " + where + "."},
    };
    for (const auto& [lang, text] : cases) {
        set_ui_language(lang);
        EXPECT_EQ(open_licenses(ctx).error(), text);
        EXPECT_EQ(calls.log.back(), "open " + where);
    }
    set_ui_language(Language::it);
}

// The About tab's button opens this run's data folder, never another one,
// and says so when it cannot.
TEST_F(SettingsCommands, TheDataFolderOpensOnlyItself) {
    EXPECT_TRUE(open_data_folder(ctx));
    EXPECT_EQ(calls.log.back(), "open " + dir.path().string());
    // Remembers the length of the log, because the earlier successful opening is already in it and
    // the log cannot simply be expected to be empty.
    const auto opened = calls.log.size();
    ctx.data_dir = dir / "gone";
    EXPECT_EQ(open_data_folder(ctx).error(), "Non riesco ad aprire la cartella dei dati.");
    EXPECT_EQ(calls.log.size(), opened) << "nothing is opened for a missing folder";
    ctx.data_dir = dir.path();
    refuse_open = true;
    set_ui_language(Language::en);
    EXPECT_EQ(open_data_folder(ctx).error(), "I can't open the data folder.");
    set_ui_language(Language::it);
}

TEST_F(SettingsCommands, FolderPickerWaitsForTheDialogsOneAnswer) {
    // The dialog answers later, from another thread, as the real one does.
    std::mutex mutex;
    std::function<void(FolderChoice)> answer;
    std::string title;
    // Keeps the callback instead of calling it, so the command stays suspended until the test
    // decides to answer. It may run on a runtime thread while the test polls, hence the lock
    // around answer and title.
    ctx.neighbours.pick_folder_dialog = [&](std::string t, std::function<void(FolderChoice)> done) {
        std::lock_guard lock(mutex);
        title = std::move(t);
        answer = std::move(done);
    };
    const auto ask = [&](std::optional<FolderChoice> reply) {
        // Started without run(), which would block here for an answer that only this same thread
        // can go on to give.
        auto result = asio::co_spawn(runtime.executor(), pick_folder(ctx), asio::use_future);
        EXPECT_TRUE(test::wait_until([&] { std::lock_guard lock(mutex); return static_cast<bool>(answer); },
                                     std::chrono::seconds(30)));
        EXPECT_NE(result.wait_for(std::chrono::milliseconds(0)), std::future_status::ready)
            << "answered before the dialog did";
        std::function<void(FolderChoice)> done;
        {
            std::lock_guard lock(mutex);
            // Emptying answer makes the next round wait for its own callback, and leaves done as
            // the only copy the test holds.
            done = std::exchange(answer, nullptr);
        }
        // The callback is moved into the thread, so clearing it there destroys the test's last
        // copy. When reply is empty it was never called, and its destruction is the only sign the
        // waiting command gets.
        std::thread([done = std::move(done), reply]() mutable {
            if (reply) done(*reply);
            done = nullptr;  // a dialog that drops its callback without a word
        }).join();
        return result.get();
    };
    EXPECT_EQ(ask(FolderChoice{std::optional<fs::path>{"/home/u/Documenti"}})->dump(), "\"/home/u/Documenti\"");
    EXPECT_EQ(title, "Scegli una cartella");
    EXPECT_EQ(ask(FolderChoice{std::optional<fs::path>{}})->dump(), "null");
    // There are three ways to give no usable folder: an empty optional inside the choice is a
    // cancel and answers null, an empty path is an error, and no reply at all, as in the next
    // check, is a dialog that went away.
    EXPECT_EQ(ask(FolderChoice{std::optional<fs::path>{fs::path{}}}).error(), "Cartella non utilizzabile.");
    EXPECT_EQ(ask(std::nullopt).error(), "Il dialogo si è chiuso male: riprova.");
    ctx.portable_base = dir.path();
    auto portable = run(pick_folder(ctx));
    EXPECT_EQ(portable.error(), "Nella versione portatile scrivi il percorso a mano.");
    // Each earlier round emptied answer, so a callback found here could only come from a dialog
    // opened by the portable run.
    EXPECT_FALSE(answer) << "no dialog in a portable run";
}

}  // namespace
}  // namespace norvik

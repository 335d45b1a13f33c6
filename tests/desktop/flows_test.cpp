// The desktop's flows against stand-ins: the tray and its live items, menu
// clicks, the pet menu, the chat shortcut's registration and press, focus
// sessions with their questions, the active break, the secondary windows
// with the settings flush, and the language change.
#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "desktop/focus/focus_run.h"
#include "desktop/menu/hide_pet.h"
#include "desktop/menu/menu_handler.h"
#include "desktop/menu/tool_windows.h"
#include "desktop/menu/tray_menu.h"
#include "desktop/pause/active_break.h"
#include "desktop/shortcut/chat_shortcut.h"
#include "fakes.h"
#include "support/log_capture.h"

namespace norvik::desktop {
namespace {

using namespace std::chrono_literals;
using test::DesktopWorld;

// The language of the whole process: the labels are made on the event loop's thread.
class UiLanguageScope {
public:
    // The initialiser reads the language in force before the body changes it, so scopes nest: in
    // the tray test an English scope inside the Italian one gives Italian back at its closing
    // brace.
    explicit UiLanguageScope(Language l) : saved_(ui_language()) { set_ui_language(l); }
    ~UiLanguageScope() { set_ui_language(saved_); }
    UiLanguageScope(const UiLanguageScope&) = delete;
    UiLanguageScope& operator=(const UiLanguageScope&) = delete;

private:
    Language saved_;
};

// One bubble as the pet was asked to show it. An empty ttl means the caller passed none, which is
// kept apart from a ttl of zero.
struct Said {
    std::string text;
    pet::BubbleMood mood;
    std::optional<std::uint64_t> ttl;
};

// A world whose pet and question window record what they are asked.
class Flows : public ::testing::Test {
protected:
    DesktopWorld w;
    // Guards the recorded vectors below. The callbacks append from whatever thread runs the flow,
    // so a test that reads while a flow may still be going takes this lock or uses one of the
    // copying helpers.
    std::mutex mutex;
    std::vector<Said> notices, says;
    std::vector<std::pair<std::string, std::vector<AskAction>>> questions;
    std::vector<std::string> withdrawn;
    std::vector<pet::PetAnim> anims;
    // What the fake pet answers with. A test sets them directly, and dnd is also written by the
    // code under test through set_dnd, hence the atomics.
    std::atomic<bool> dnd{false}, reading{false};
    std::atomic<int> chat_opens{0}, toggles{0};
    // The answer the question window gives next.
    std::function<AskOutcome()> answer = [] { return AskOutcome{std::nullopt}; };

    // Fills in the pet and question functions before each test body. A test that needs another
    // behaviour replaces the function afterwards, or swaps `answer`, which is looked up at every
    // question.
    void SetUp() override {
        auto& pet = w.app->pet;
        pet.notify = [this](std::string t, pet::BubbleMood m, std::optional<std::uint64_t> ttl) {
            std::lock_guard lock(mutex);
            notices.push_back({std::move(t), m, ttl});
        };
        pet.say = [this](std::string t, pet::BubbleMood m, std::optional<std::uint64_t> ttl) {
            std::lock_guard lock(mutex);
            says.push_back({std::move(t), m, ttl});
        };
        pet.set_anim = [this](pet::PetAnim a) {
            std::lock_guard lock(mutex);
            anims.push_back(a);
        };
        // Shares the anims list with set_anim and drops the duration, so a test sees the order of
        // animations but not how long one was to last.
        pet.play_for = [this](pet::PetAnim a, std::uint64_t) {
            std::lock_guard lock(mutex);
            anims.push_back(a);
        };
        // A fixed reply that doesn't follow the `reading` flag: a test that sets the flag changes
        // what pet.reading says and nothing here.
        pet.anim_and_reading = [] { return PetServices::AnimAndReading{pet::PetAnim::idle, 0}; };
        pet.dnd = [this] { return dnd.load(); };
        pet.set_dnd = [this](bool on) { dnd = on; };
        pet.reading = [this] { return reading.load(); };
        pet.spawn_open_chat = [this] { ++chat_opens; };
        pet.toggle_visible = [this] { ++toggles; };
        pet.interruptible = [] { return true; };
        // Text and actions come by value, so the coroutine's frame owns them however late it is
        // resumed. The question is recorded before the answer is produced: once a test sees an
        // effect of the answer, the question is already in the list.
        auto ask = [this](std::string text, std::vector<AskAction> actions) -> asio::awaitable<AskOutcome> {
            {
                // The inner block ends the lock before answer() runs, so a test's answer may
                // itself take the mutex without a deadlock.
                std::lock_guard lock(mutex);
                questions.emplace_back(std::move(text), std::move(actions));
            }
            co_return answer();
        };
        w.app->questions.ask = ask;
        // A question that is no longer current comes back as unanswered and is not recorded, so
        // question_count counts questions really put to the user.
        w.app->questions.ask_if_current = [ask](std::string text, std::vector<AskAction> actions,
                                                std::function<bool()> current) -> asio::awaitable<AskOutcome> {
            if (!current()) co_return AskOutcome{std::nullopt};
            co_return co_await ask(std::move(text), std::move(actions));
        };
        // The ids of successive calls are joined into one flat list, so where one call ended and
        // the next began is lost.
        w.app->questions.withdraw_if_has_action = [this](const std::vector<std::string>& ids) {
            std::lock_guard lock(mutex);
            withdrawn.insert(withdrawn.end(), ids.begin(), ids.end());
        };
    }

    // Hands out a copy made under the lock: the caller can index and compare it while a flow
    // appends more.
    std::vector<Said> notices_now() {
        std::lock_guard lock(mutex);
        return notices;
    }
    std::size_t question_count() {
        std::lock_guard lock(mutex);
        return questions.size();
    }
    // The qualified name is needed because this method hides the free function of the same name. A
    // failed ASSERT here returns from the helper alone, so the test body would still go on.
    void build_tray() {
        ASSERT_TRUE(w.on_ui([this] { return desktop::build_tray(*w.app, "/nowhere/icon.png"); }));
    }
    // Copies ids and texts on the event loop's thread, where the menu lives. Separators come out
    // as a pair of empty strings and hold an index of their own: with no reading item, focus is 6,
    // hide is 9 and quit is 11.
    std::vector<std::pair<std::string, std::string>> tray_items() {
        return w.on_ui([this] {
            std::vector<std::pair<std::string, std::string>> out;
            const auto items = w.app->tray()->menu->items();
            for (const auto& i : *items) out.emplace_back(i->id(), i->text());
            return out;
        });
    }
};

TEST_F(Flows, TheTrayIsBuiltInItsLayoutAndKeepsItsLiveItems) {
    UiLanguageScope it(Language::it);
    // Set before the build, because the check mark asserted below has to come from the pet's flag
    // at build time, with no click involved.
    dnd = true;
    build_tray();
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(tray_items(), (std::vector<P>{{"wisp-chat", "Chatta"},
                                           {"wisp-undo", "Annulla ultimo riordino"},
                                           {"wisp-reminders", "Scadenze"},
                                           {"wisp-notes", "Note"},
                                           {"wisp-pdf", "Strumenti PDF\u2026"},
                                           {"wisp-settings", "Impostazioni\u2026"},
                                           {"wisp-focus", "Concentrazione 25 min"},
                                           {"", ""},
                                           {"wisp-dnd", "Non disturbare"},
                                           {"wisp-hide", "Mostra/Nascondi zirla"},
                                           {"", ""},
                                           {"quit", "Esci"}}));
    const auto tray = w.app->tray();
    EXPECT_TRUE(tray->dnd->checked());
    // Nothing has been tidied up in this world, so the undo item starts greyed out.
    EXPECT_FALSE(tray->undo->enabled());
    EXPECT_EQ(w.menus.tray_icon.id, "norvik");
    EXPECT_EQ(w.menus.tray_icon.tooltip, "Norvik");

    // Two readings in a row: the item stands once at the top during each.
    for (int reading_run = 0; reading_run < 2; ++reading_run) {
        w.run(set_stop_reading_item(*w.app, true));
        // Repeating the same state must change nothing. Were the item inserted again, the count
        // below would be 2.
        w.run(set_stop_reading_item(*w.app, true));
        auto items = tray_items();
        EXPECT_EQ(items.front(), (P{"wisp-stop-reading", "Interrompi la lettura"}));
        EXPECT_EQ(std::ranges::count(items, P{"wisp-stop-reading", "Interrompi la lettura"}), 1);
        w.run(set_stop_reading_item(*w.app, false));
        // The second removal finds no item to remove. It must not take whatever stands first
        // instead, which the check for wisp-chat at the front would show.
        w.run(set_stop_reading_item(*w.app, false));
        EXPECT_EQ(tray_items().front().first, "wisp-chat");
    }

    // Another language relabels every item but the live ones, and the kept item.
    {
        UiLanguageScope en(Language::en);
        w.run(relabel_tray(*w.app));
    }
    // Read after the English scope has ended. The items hold the text they were last given, so the
    // English labels are still there although the process language is Italian again.
    auto items = tray_items();
    EXPECT_EQ(items[9], (P{"wisp-hide", "Show/Hide wisp"}));
    EXPECT_EQ(items[11], (P{"quit", "Quit"}));
    // Undo and focus carry text that depends on the current state, not just on the language, so
    // the relabelling leaves them to the code that updates that state.
    EXPECT_EQ(items[1], (P{"wisp-undo", "Annulla ultimo riordino"}));
    EXPECT_EQ(items[6], (P{"wisp-focus", "Concentrazione 25 min"}));
    // The reading item is out of the menu at this point, so it is reached through the tray's own
    // pointer. It has to be relabelled all the same, or the next reading would insert it with the
    // old Italian text.
    EXPECT_EQ(w.on_ui([&] { return tray->stop_reading->text(); }), "Stop reading");
}

TEST_F(Flows, ARefusedRelabelIsLoggedAndTheRestGoesOn) {
    UiLanguageScope it(Language::it);
    build_tray();
    const auto tray = w.app->tray();
    const auto items = tray->menu->items();
    // The cast is unchecked and holds because this world's menus are made of FakeItem. Index 0 is
    // the chat item, the first one to be relabelled in layout order.
    auto chat = std::static_pointer_cast<test::FakeItem>((*items)[0]);
    // From here the fake turns down a new label, which lets the test follow one failure in the
    // middle of a relabelling.
    chat->refuse = true;
    norvik::test::LogCapture log({"norvik_lib::menu"});
    UiLanguageScope en(Language::en);
    w.run(relabel_tray(*w.app));
    EXPECT_TRUE(log.contains("tray, voce wisp-chat: rifiutato")) << log.text();
    // Item 2 comes after the refused item 0, so an English text here shows that one refusal does
    // not stop the pass.
    EXPECT_EQ(tray_items()[2].second, "Reminders");
}

TEST_F(Flows, MenuClicks) {
    UiLanguageScope it(Language::it);
    build_tray();
    // Starts at -1 so that the 0 below can come from the exit request alone. It is checked with no
    // wait, so quit has to call request_exit before on_menu_event returns.
    std::atomic<int> exit_code{-1};
    w.app->request_exit = [&](int code) { exit_code = code; };
    norvik::test::LogCapture log({"norvik_lib", "norvik_lib::menu"});

    on_menu_event(*w.app, "quit");
    EXPECT_EQ(exit_code, 0);
    // Checked before the next clicks, while the capture holds nothing but what quit wrote: no line
    // for either target.
    EXPECT_EQ(log.text(), "");

    on_menu_event(*w.app, "wisp-nothing");
    // Ids are matched with their case: the menu's own id is "quit", so this spelling is as unknown
    // as the one above it.
    on_menu_event(*w.app, "Quit");
    EXPECT_TRUE(log.contains("[warning][norvik_lib] voce di menu sconosciuta: wisp-nothing")) << log.text();
    EXPECT_TRUE(log.contains("voce di menu sconosciuta: Quit"));

    on_menu_event(*w.app, "wisp-chat");
    // Read straight after the click with no wait, so the chat has to be asked for within
    // on_menu_event itself.
    EXPECT_EQ(chat_opens, 1);
    EXPECT_EQ(toggles, 0);  // the menu's chat does not show a hidden pet
    EXPECT_TRUE(log.contains("[info][norvik_lib::menu] menu: Chat"));

    // Do not disturb inverts the pet's flag and mirrors it into the tray.
    on_menu_event(*w.app, "wisp-dnd");
    // The click only starts this work. The wait covers both the pet's flag and the tray's check
    // mark, since the two change one after the other.
    EXPECT_TRUE(w.eventually([&] { return dnd && w.app->tray()->dnd->checked(); }));
    // The second click takes the flag from true back to false, which tells an inversion from a
    // click that merely switches it on.
    on_menu_event(*w.app, "wisp-dnd");
    EXPECT_TRUE(w.eventually([&] { return !dnd && !w.app->tray()->dnd->checked(); }));

    on_menu_event(*w.app, "wisp-pdf");
    EXPECT_TRUE(w.eventually([&] { return w.windows.exists("pdftools"); }));
    EXPECT_TRUE(log.contains("menu: PdfTools"));
    // The en dash and the program's name are added around the tool's own label, here without the
    // ellipsis that the menu item carries.
    EXPECT_EQ(w.on_ui([&] { return w.windows.windows.at("pdftools").plan.title; }), "Strumenti PDF \u2013 Norvik");
}

TEST_F(Flows, ThePetMenu) {
    UiLanguageScope en(Language::en);
    build_tray();
    // The menu is opened over the pet's window, so a window labelled wisp has to exist first. The
    // expected size of 1 by 1 plays no part.
    w.on_ui([&] { return w.windows.build({"wisp", "wisp.html", "", 1, 1, 1, 1}).has_value(); });
    w.run(show_pet_menu(*w.app));
    ASSERT_TRUE(w.menus.popped);
    std::vector<std::string> ids;
    for (const auto& i : w.menus.popped->list) ids.push_back(i->id());
    // No quit at the end, since the tray built above offers it. The empty id at index 7 is the
    // separator.
    EXPECT_EQ(ids, (std::vector<std::string>{"wisp-chat", "wisp-undo", "wisp-reminders", "wisp-notes", "wisp-pdf",
                                             "wisp-settings", "wisp-focus", "", "wisp-dnd", "wisp-hide"}));
    const auto& undo = w.menus.popped->list[1];
    EXPECT_EQ(undo->text(), "Undo last tidy-up");
    EXPECT_FALSE(undo->enabled());
    // The pet menu says "Hide" where the tray's item with the same id says "Show/Hide wisp": its
    // text is made separately.
    EXPECT_EQ(w.menus.popped->list[9]->text(), "Hide");
    EXPECT_EQ(w.menus.popped->list[6]->text(), "Focus 25 min");
    // The native id is read on the event loop's thread and must match the window the menu was
    // opened over. The dereference counts on the window built at the top of the test.
    EXPECT_EQ(w.menus.popped_over, *w.on_ui([&] { return w.windows.native_id("wisp"); }));

    reading = true;
    dnd = true;
    w.run(show_pet_menu(*w.app));
    EXPECT_EQ(w.menus.popped->list.front()->id(), "wisp-stop-reading");
    EXPECT_EQ(w.menus.popped->list[1]->id(), "wisp-chat");
    // The reading item in front moves everything down by one: wisp-dnd was at 8 in the first menu
    // and is at 9 here.
    EXPECT_TRUE(w.menus.popped->list[9]->checked());

    // Without the pet window: no menu, nothing said.
    w.menus.popped.reset();
    w.on_ui([&] { return w.windows.windows.erase("wisp"); });
    norvik::test::LogCapture log({"norvik_lib::menu"});
    w.run(show_pet_menu(*w.app));
    EXPECT_FALSE(w.menus.popped);
    EXPECT_EQ(log.text(), "");
}

// The pet stands still while its menu is open: whoever opened the menu
// hears once that it went, and at once when none opened.
TEST_F(Flows, ThePetMenuTellsOnceThatItWent) {
    // The last row keeps `opens` true, so the missing window alone has to account for the call. In
    // the other failing row the window is there and the toolkit refuses.
    const struct {
        const char* way;
        bool pet_window;
        bool opens;
        int told_while_open;  // before the menu goes
    } ways[] = {
        {"opened, then chosen from or dismissed", true, true, 0},
        {"the toolkit did not open it", true, false, 1},
        {"no pet window to open it over", false, true, 1},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        w.menus.popup_opens = way.opens;
        // Cleared for each row, so that the closer left by an earlier row cannot be called for
        // this one.
        w.menus.close_popped = nullptr;
        // Both branches return bool, which gives the lambda one return type. The last row erases
        // the window that the earlier rows built.
        w.on_ui([&] {
            if (way.pet_window) return w.windows.build({"wisp", "wisp.html", "", 1, 1, 1, 1}).has_value();
            return w.windows.windows.erase("wisp") > 0;
        });
        std::atomic<int> told{0};
        w.run(show_pet_menu(*w.app, [&told] { ++told; }));
        // For the opened menu the count is 0 here and 1 after the close. For the other two it is
        // already 1 when show_pet_menu has finished.
        EXPECT_EQ(told, way.told_while_open);
        // With nothing to close the row ends here. Otherwise closing must bring the count to
        // exactly 1: a second call on the way out would make it 2.
        if (!w.menus.close_popped) continue;
        w.menus.close_popped();
        EXPECT_EQ(told, 1);
    }
}

TEST_F(Flows, WithNoTrayOnScreenThePetMenuEndsWithTheTraysQuit) {
    UiLanguageScope en(Language::en);
    w.on_ui([&] { return w.windows.build({"wisp", "wisp.html", "", 1, 1, 1, 1}).has_value(); });
    // Opens a new menu at each call and returns its ids, so every state of the tray is judged on a
    // menu made after the state changed.
    const auto popped = [&] {
        w.run(show_pet_menu(*w.app));
        std::vector<std::string> ids;
        for (const auto& i : w.menus.popped->list) ids.push_back(i->id());
        return ids;
    };
    const std::vector<std::string> designed{"wisp-chat", "wisp-undo",  "wisp-reminders", "wisp-notes", "wisp-pdf",
                                            "wisp-settings", "wisp-focus", "", "wisp-dnd", "wisp-hide"};
    auto with_quit = designed;
    // Quit comes with its own separator, so the full menu has 12 entries against the 10 of the
    // usual one.
    with_quit.insert(with_quit.end(), {"", "quit"});
    // No tray built at all, then a tray no host shows, then one a host shows.
    EXPECT_EQ(popped(), with_quit);
    EXPECT_EQ(w.menus.popped->list.back()->text(), "Quit");
    build_tray();
    // The tray object still exists here. What decides about Quit is whether a host shows it, and
    // that is asked again each time the menu is opened.
    w.menus.tray_host = false;
    EXPECT_EQ(popped(), with_quit);
    w.menus.tray_host = true;
    EXPECT_EQ(popped(), designed);
    // A host that goes away gives Quit back.
    w.menus.tray_host = false;
    EXPECT_EQ(popped(), with_quit);
}

TEST_F(Flows, HidingWithNoTraySaysTheWayBackOrKeepsThePet) {
    UiLanguageScope it(Language::it);
    std::vector<Said> told;
    // SetUp leaves pet.tell alone, so this test supplies it. It is guarded by the fixture's mutex
    // like the other recorders.
    w.app->pet.tell = [&](std::string t, pet::BubbleMood m, std::optional<std::uint64_t> ttl) {
        std::lock_guard lock(mutex);
        told.push_back({std::move(t), m, ttl});
    };
    const auto told_now = [&] {
        std::lock_guard lock(mutex);
        return told;
    };
    // The pet has to be on screen: the same menu item hides a visible pet and shows a hidden one,
    // and the lines below belong to the hiding.
    w.on_ui([&] {
        w.windows.build({"wisp", "wisp.html", "", 1, 1, 1, 1});
        return w.windows.show("wisp").has_value();
    });
    build_tray();
    // With a tray the pet just hides: its item brings it back.
    on_menu_event(*w.app, "wisp-hide");
    EXPECT_TRUE(w.eventually([&] { return toggles == 1; }));
    // Without one, a run that a new start wakes says so as the pet goes.
    w.menus.tray_host = false;
    w.app->second_start_wakes = true;
    on_menu_event(*w.app, "wisp-hide");
    ASSERT_TRUE(w.eventually([&] { return told_now().size() == 1; }));
    // The toggle must have been counted by the time the line arrives. No shortcut was registered
    // in this test, so the line names reopening the program as the single way back.
    EXPECT_EQ(toggles, 2);
    EXPECT_EQ(told_now()[0].text, "Mi nascondo: per richiamarmi riapri Norvik.");
    EXPECT_EQ(told_now()[0].mood, pet::BubbleMood::info);
    // A run nothing could wake keeps its pet and says how to close it.
    w.app->second_start_wakes = false;
    on_menu_event(*w.app, "wisp-hide");
    ASSERT_TRUE(w.eventually([&] { return told_now().size() == 2; }));
    // Still 2: the pet stays where it is, and the line explains why instead of announcing that it
    // hides.
    EXPECT_EQ(toggles, 2);
    EXPECT_EQ(told_now()[1].text,
              "Senza l'icona di sistema non saprei come tornare, quindi resto qui. Per chiudermi usa «Esci».");
    // A hidden pet is shown again without a word.
    w.on_ui([&] { return w.windows.hide("wisp").has_value(); });
    on_menu_event(*w.app, "wisp-hide");
    // Over the four clicks the toggles go 1, 2, 2, 3 while the lines told go 0, 1, 2, 2, so
    // showing the pet adds a toggle and no line.
    EXPECT_TRUE(w.eventually([&] { return toggles == 3; }));
    EXPECT_EQ(told_now().size(), 2u);
}

// Checks the wording alone, with no world or event loop: hide_line depends on the ways back it is
// given and on the language in force.
TEST(HideLine, EachWayBackInBothLanguages) {
    struct Row {
        WaysBack ways;
        // An empty value means there is no line at all. That is the row with neither way back, the
        // case in which the pet may not hide.
        std::optional<std::string_view> it, en;
    };
    const Row rows[] = {
        {{true, "Ctrl+Alt+F"}, "Mi nascondo: per richiamarmi riapri Norvik o premi Ctrl+Alt+F.",
         "I'm hiding: open Norvik again or press Ctrl+Alt+F to bring me back."},
        {{true, std::nullopt}, "Mi nascondo: per richiamarmi riapri Norvik.",
         "I'm hiding: open Norvik again to bring me back."},
        {{false, "Super+K"}, "Mi nascondo: per richiamarmi premi Super+K.", "I'm hiding: press Super+K to bring me back."},
        {{false, std::nullopt}, std::nullopt, std::nullopt},
    };
    for (const Row& r : rows) {
        {
            // The block ends the Italian override before the English one begins, so the two checks
            // of a row never share a language.
            LanguageOverride it(Language::it);
            EXPECT_EQ(hide_line(r.ways), r.it ? std::optional<std::string>(*r.it) : std::nullopt);
        }
        LanguageOverride en(Language::en);
        EXPECT_EQ(hide_line(r.ways), r.en ? std::optional<std::string>(*r.en) : std::nullopt);
    }
}

class Shortcut : public Flows {
protected:
    // The order of "release" and "take ..." entries written by the fake facility. A test clears it
    // before a step it wants to judge on its own.
    std::vector<std::string> facility_log;
    // A borrowed pointer: the unique_ptr goes to the app in install. It is null until then, and
    // valid only while the app keeps that facility.
    test::FakeShortcuts* facility = nullptr;

    // Puts the factory in place first and then has the app call it on the event loop's thread, so
    // `facility` is set by the time this returns.
    void install() {
        w.app->install_shortcuts = [this](platform::ShortcutHandler) {
            auto f = std::make_unique<test::FakeShortcuts>(&facility_log);
            facility = f.get();
            return std::expected<std::unique_ptr<platform::GlobalShortcuts>, std::string>(std::move(f));
        };
        w.on_ui([&] {
            install_shortcut_facility(*w.app);
            return true;
        });
    }
    // Changes the stored setting and nothing else. The new combination takes effect at the next
    // register_chat_shortcut.
    void keys(std::string k, bool enabled = true) {
        std::lock_guard lock(w.config_mutex);
        w.config.shortcut = {enabled, std::move(k)};
    }
};

TEST_F(Shortcut, RegistrationRecordsEachOutcomeAndTellsThePetOnce) {
    UiLanguageScope it(Language::it);
    install();
    norvik::test::LogCapture log({"norvik_lib::shortcut"});

    register_chat_shortcut(*w.app);
    // No keys() call came before, so this is the default combination. The release comes first even
    // though nothing was held yet.
    EXPECT_EQ(facility_log, (std::vector<std::string>{"release", "take Ctrl+Alt+F"}));
    EXPECT_EQ(get_shortcut_error(*w.app), std::nullopt);
    EXPECT_TRUE(log.contains("[info][norvik_lib::shortcut] scorciatoia della chat: Ctrl+Alt+F"));

    // A hand-edited text: no shortcut at all, the parse message, one notice.
    keys("Ctrl+ä");
    facility_log.clear();
    register_chat_shortcut(*w.app);
    // The old shortcut is let go before the new text is judged, so an unreadable text leaves the
    // user with none rather than with the former one.
    EXPECT_EQ(facility_log, (std::vector<std::string>{"release"}));
    const std::string bad_key =
        "Scorciatoia: il tasto \u00ab\u00e4\u00bb non va bene. Usa una lettera, un numero, F1\u2013F12 o Spazio.";
    EXPECT_EQ(get_shortcut_error(*w.app), bad_key);
    ASSERT_EQ(notices_now().size(), 1u);
    // The notice is a fixed opening followed by the very text the settings show, so the two cannot
    // disagree.
    EXPECT_EQ(notices_now()[0].text, "La scorciatoia della chat non funziona. " + bad_key);
    EXPECT_EQ(notices_now()[0].ttl, 9000u);
    EXPECT_EQ(notices_now()[0].mood, pet::BubbleMood::info);

    // Taken by another program: the text as stored in the messages, no second notice.
    keys("ctrl+alt+t");
    register_chat_shortcut(*w.app);
    // The user reads the plain sentence while the log keeps the system's reason. The stored
    // lower-case spelling is repeated as written, not tidied to Ctrl+Alt+T.
    EXPECT_EQ(get_shortcut_error(*w.app), "ctrl+alt+t la usa già un altro programma: scegline un'altra.");
    EXPECT_TRUE(log.contains("scorciatoia ctrl+alt+t non registrata: already registered (BadAccess)")) << log.text();
    // The trouble is a different one from before, yet the count stays at 1: the notice is given
    // once per run, not once per kind of trouble.
    EXPECT_EQ(notices_now().size(), 1u);

    // Switched off: released, nothing taken, the record cleared, nothing said.
    keys("whatever", false);
    // "whatever" would not parse as a combination. With the shortcut switched off that must not
    // matter, so the record ends up empty.
    facility_log.clear();
    register_chat_shortcut(*w.app);
    EXPECT_EQ(facility_log, (std::vector<std::string>{"release"}));
    EXPECT_EQ(get_shortcut_error(*w.app), std::nullopt);
}

// A demo started beside a normal run of the program: the combination that
// run holds is left to it without a word, so the pet keeps what it was
// saying; taken with no such run beside, it is told as before.
TEST_F(Shortcut, BesideANormalRunItsCombinationIsLeftToItWithoutAWord) {
    UiLanguageScope en(Language::en);
    install();
    bool beside = true;
    // Asked at each registration, not kept from the first: the flag flipped further down changes
    // the outcome of the next call.
    w.app->normal_run_beside = [&beside] { return beside; };
    norvik::test::LogCapture log({"norvik_lib::shortcut"});
    keys("Ctrl+Alt+T");

    register_chat_shortcut(*w.app);
    EXPECT_EQ(get_shortcut_error(*w.app), std::nullopt);
    EXPECT_TRUE(notices_now().empty());
    EXPECT_TRUE(log.contains("[info][norvik_lib::shortcut] scorciatoia Ctrl+Alt+T lasciata alla Norvik già aperta"))
        << log.text();

    beside = false;
    register_chat_shortcut(*w.app);
    EXPECT_EQ(get_shortcut_error(*w.app), "Another program already uses Ctrl+Alt+T: pick a different one.");
    // One notice, and it is from this second call. The silent call before it must not use up the
    // single notice the pet gives.
    ASSERT_EQ(notices_now().size(), 1u);
    EXPECT_EQ(notices_now()[0].text,
              "The chat shortcut isn't working. Another program already uses Ctrl+Alt+T: pick a different one.");
}

TEST_F(Shortcut, RegistrationsNeverOverlap) {
    install();
    std::vector<std::thread> runs;
    // Eight threads register at the same time. Each run has to do its release and its take as one
    // unit, which the pairs below make visible.
    for (int i = 0; i < 8; ++i) runs.emplace_back([&] { register_chat_shortcut(*w.app); });
    for (auto& t : runs) t.join();
    // 8 runs of 2 steps give 16 entries. This is an ASSERT because the loop reads entry i + 1 and
    // needs an even, complete list. Two runs that overlapped could leave "release" at both 0 and
    // 1.
    ASSERT_EQ(facility_log.size(), 16u);
    for (std::size_t i = 0; i < facility_log.size(); i += 2) {
        EXPECT_EQ(facility_log[i], "release");
        EXPECT_EQ(facility_log[i + 1], "take Ctrl+Alt+F");
    }
}

TEST_F(Shortcut, WithoutTheFacilityTheRecordKeepsItsText) {
    UiLanguageScope en(Language::en);
    // The factory fails, so the app is left with no facility at all, as on a machine with no
    // display to ask.
    w.app->install_shortcuts = [](platform::ShortcutHandler) {
        return std::expected<std::unique_ptr<platform::GlobalShortcuts>, std::string>(
            std::unexpected(std::string("no display")));
    };
    norvik::test::LogCapture log({"norvik_lib::shortcut"});
    w.on_ui([&] {
        install_shortcut_facility(*w.app);
        return true;
    });
    EXPECT_TRUE(log.contains("[error][norvik_lib::shortcut] scorciatoia globale non disponibile: no display"));
    // Switched off on purpose: with a working facility this would clear the record, but here the
    // reason lies in the computer and has to stay readable in the settings.
    keys("Ctrl+Alt+F", false);
    register_chat_shortcut(*w.app);
    EXPECT_EQ(get_shortcut_error(*w.app), "I can't use a global shortcut on this computer.");
    EXPECT_TRUE(notices_now().empty());
}

TEST_F(Shortcut, APressTogglesTheChatBar) {
    norvik::test::LogCapture log({"norvik_lib::shortcut"});
    std::atomic<int> closes{0};
    // The close is refused so that the test can check that the error reaches the log and is not
    // dropped.
    w.app->chat.close = [&]() -> asio::awaitable<std::expected<void, std::string>> {
        ++closes;
        co_return std::unexpected(std::string("chiusura rifiutata"));
    };
    w.on_ui([&] {
        w.windows.build({"wisp", "wisp.html", "", 1, 1, 1, 1});
        return true;
    });
    // The pet is hidden: the press shows it and opens the chat.
    on_hotkey_event(*w.app, false);
    // The call before this one, with false, is the key going up and opens nothing. One toggle and
    // one opening are expected from the pair.
    on_hotkey_event(*w.app, true);
    EXPECT_TRUE(w.eventually([&] { return chat_opens == 1; }));
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(log.contains("scorciatoia: apro la chat"));
    // With the chat bar open the press closes it.
    w.on_ui([&] {
        w.windows.build({"chat", "chat.html", "", 1, 1, 1, 1});
        return true;
    });
    // Run to its end here instead of through on_hotkey_event, so the count and the log can be
    // checked with no wait.
    w.run(on_chat_shortcut(w.app));
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(log.contains("scorciatoia: chiudo la chat"));
    EXPECT_TRUE(log.contains("scorciatoia, chiusura della chat: chiusura rifiutata"));
}

// A press the program hears only once the keys typed after it went on to
// the window that has the focus (its hold ended while the program stood
// still) opens no bar, which would take what the user types next there; a
// press heard in time opens it.
TEST_F(Shortcut, APressHeardAfterItsHoldEndedOpensNoBar) {
    norvik::test::LogCapture log({"norvik_lib::shortcut"});
    w.on_ui([&] {
        w.windows.build({"wisp", "wisp.html", "", 1, 1, 1, 1});
        (void)w.windows.show("wisp");
        return true;
    });
    // The event takes ownership of the catch object. Built with true, the fake reports that its
    // hold has already ended.
    on_hotkey_event(*w.app, true, std::make_unique<test::FakeCatch>(true));
    on_hotkey_event(*w.app, true, std::make_unique<test::FakeCatch>(true));
    // Waits until both late presses have been dealt with. Without this, chat_opens could be 0
    // merely because the presses had not been handled yet.
    EXPECT_TRUE(w.eventually([&] { return log.count("non apro la chat") == 2; })) << log.text();
    EXPECT_EQ(chat_opens, 0);
    on_hotkey_event(*w.app, true, std::make_unique<test::FakeCatch>(false));
    EXPECT_TRUE(w.eventually([&] { return chat_opens == 1; }));
    // A press that comes with no catch object has no hold that could have ended, so it counts as
    // heard in time.
    on_hotkey_event(*w.app, true);
    EXPECT_TRUE(w.eventually([&] { return chat_opens == 2; }));
    EXPECT_EQ(log.count("non apro la chat"), 2);
}

// The shortcut taken stops working later (the facility lost it) and works
// again: the record the settings show follows, with a log line at each
// change.
TEST_F(Shortcut, TheRecordFollowsAShortcutLostAndTakenAgain) {
    UiLanguageScope it(Language::it);
    install();
    norvik::test::LogCapture log({"norvik_lib::shortcut"});
    register_chat_shortcut(*w.app);
    ASSERT_EQ(get_shortcut_error(*w.app), std::nullopt);
    // Plays the facility reporting its own state later on, on the event loop's thread. An empty
    // value means that the shortcut works again.
    const auto told = [&](std::optional<std::string> trouble) {
        w.on_ui([&] {
            facility->state(trouble);
            return true;
        });
    };
    // What the facility reports, and what the settings should then show. An "already registered"
    // reason becomes the sentence about another program, while the helper's failure gets the
    // general one.
    struct Step {
        std::optional<std::string> trouble;
        std::optional<std::string> record;
    };
    const Step steps[] = {
        {"the keyboard helper does not start: canale chiuso",
         "Non riesco ad attivare Ctrl+Alt+F: prova un'altra combinazione nelle Impostazioni."},
        {std::nullopt, std::nullopt},
        {"already registered (BadAccess)", "Ctrl+Alt+F la usa già un altro programma: scegline un'altra."},
        {std::nullopt, std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.trouble.value_or("works"));
        told(step.trouble);
        // The record is brought up to date after the report returns, so this waits. Going on too
        // soon could let one step's result be taken for the next.
        EXPECT_TRUE(w.eventually([&] { return get_shortcut_error(*w.app) == step.record; }));
    }
    // Four steps, lost and regained in turn, make two lines of each kind.
    EXPECT_EQ(log.count("scorciatoia Ctrl+Alt+F non più attiva"), 2) << log.text();
    EXPECT_EQ(log.count("scorciatoia Ctrl+Alt+F di nuovo attiva"), 2) << log.text();
    EXPECT_TRUE(log.contains("[warning][norvik_lib::shortcut] scorciatoia Ctrl+Alt+F non più attiva: already registered"));
    // Trouble that comes after a successful registration goes to the record and the log. The pet
    // says nothing about it.
    EXPECT_TRUE(notices_now().empty());
}

TEST_F(Flows, AFocusSessionFromStartToItsQuestions) {
    UiLanguageScope it(Language::it);
    build_tray();
    // With no length given the session takes 25 minutes, the same number the menu label shows.
    w.run(start_focus(w.app, std::nullopt));
    ASSERT_EQ(notices_now().size(), 1u);
    EXPECT_EQ(notices_now()[0].text, "Concentrazione: 25 minuti. Io leggo qui accanto.");
    EXPECT_EQ(notices_now()[0].ttl, 8000u);
    // Starting a session takes back any standing question that offers these answers, so an old one
    // cannot act on the new session.
    EXPECT_EQ(withdrawn, (std::vector<std::string>{"again", "resume"}));
    EXPECT_EQ(tray_items()[6].second, "Interrompi concentrazione (25 min)");
    EXPECT_TRUE(focus_work_running(*w.app));

    // 600 s are 10 minutes, so 25 - 10 = 15 are left on the label. The clock is the world's own
    // and moves only when told; the tick then makes the flow look at it.
    w.clock.advance(600s);
    w.run(focus_tick(*w.app));
    EXPECT_EQ(tray_items()[6].second, "Interrompi concentrazione (15 min)");
    EXPECT_EQ(question_count(), 0u);

    // The phase ends: the question after work; the answer "break" starts the break.
    answer = [] { return AskOutcome{std::string("break")}; };
    // 600 s + 900 s = 1500 s, exactly 25 minutes: a tick at the very end already closes the phase.
    // The answer is set before it because the question is put as a result of this tick.
    w.clock.advance(900s);
    w.run(focus_tick(*w.app));
    // The question and its answer run apart from the tick. The second notice is what the answer
    // "break" leads to, so by then the question is recorded too.
    ASSERT_TRUE(w.eventually([&] { return notices_now().size() == 2; }));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].first, "Fatto: 25 minuti. Pausa di 5 minuti?");
        std::vector<std::string> labels;
        for (const auto& a : questions[0].second) labels.push_back(a.id + ":" + a.label);
        EXPECT_EQ(labels, (std::vector<std::string>{"break:Pausa", "again:Ancora 25", "stop:Basta"}));
    }
    EXPECT_EQ(notices_now()[1].text, "Pausa di 5 minuti.");
    EXPECT_EQ(notices_now()[1].ttl, 5000u);
    // A break is running, but it is not work: the session being active is not enough for this to
    // be true.
    EXPECT_FALSE(focus_work_running(*w.app));

    // Unanswered at the break's end: the session ends.
    answer = [] { return AskOutcome{std::nullopt}; };
    w.clock.advance(300s);
    w.run(focus_tick(*w.app));
    // 300 s end the 5-minute break and bring a second question. It gets no answer, and the third
    // notice closes the session.
    ASSERT_TRUE(w.eventually([&] { return notices_now().size() == 3; }));
    EXPECT_EQ(notices_now()[2].text, "Va bene, mi fermo qui.");
    EXPECT_EQ(w.on_ui([&] { return current_focus_label(*w.app); }), "Concentrazione 25 min");

    // A stop with nothing running says nothing.
    EXPECT_FALSE(w.run(stop_focus(w.app)));
    // Unchanged from before the stop: the false result is the only sign that there was nothing to
    // stop.
    EXPECT_EQ(notices_now().size(), 3u);
}

TEST_F(Flows, AQuestionThatCannotBeShownEndsTheSession) {
    UiLanguageScope en(Language::en);
    // The outcome holds an error here, where an unanswered question holds an empty value. The
    // session ends in both cases, but only the error is worth a log line.
    answer = [] { return AskOutcome{std::unexpected(std::string("stato delle domande assente"))}; };
    norvik::test::LogCapture log({"norvik_lib::focus::run"});
    w.run(start_focus(w.app, 1));
    w.clock.advance(60s);
    w.run(focus_tick(*w.app));
    // The first notice is the start and the second the end, so this waits for the failed question
    // to be dealt with.
    ASSERT_TRUE(w.eventually([&] { return notices_now().size() == 2; }));
    EXPECT_EQ(notices_now()[1].text, "All right, I'll stop here.");
    EXPECT_TRUE(log.contains("domanda della concentrazione non mostrata: stato delle domande assente"));
    EXPECT_TRUE(log.contains("concentrazione: Work { minutes: 1 }"));
}

TEST_F(Flows, TheMenusFocusItemStopsASessionThatWaitsForItsAnswer) {
    UiLanguageScope it(Language::it);
    w.run(start_focus(w.app, 1));
    // Sets by hand the state between two phases: no phase is running and the question after work
    // is still open. Getting there by the clock would need an answer that never comes.
    w.app->focus->with([](FocusSession& s) {
        s.running.reset();
        s.asking = PhaseKind::work;
        return 0;
    });
    // The item starts or stops depending on the session. An open question counts as active, so
    // this has to stop it and not begin a new one beside it.
    w.run(focus_menu_task(w.app));
    EXPECT_EQ(notices_now().back().text, "Concentrazione interrotta.");
    EXPECT_FALSE(w.app->focus->with([](const FocusSession& s) { return s.active(); }));
}

TEST_F(Flows, TheActiveBreakIsProposedAndAYesStartsTheCountAgain) {
    UiLanguageScope it(Language::it);
    {
        std::lock_guard lock(w.config_mutex);
        w.config.pause = {true, 15};
    }
    // Zero idle time at every reading means a user who never leaves the keyboard, so the count of
    // activity is not interrupted.
    w.app->user_idle_ms = [] { return std::optional<std::uint64_t>(0); };
    answer = [] { return AskOutcome{std::string("yes")}; };
    // 12 ticks of 5 s make a minute, so 15 * 12 = 180 steps are 900 s. The <= adds the tick that
    // runs when the clock stands at the full 15 minutes; the loop ends sooner if the question is
    // already there.
    for (int tick = 0; tick <= 15 * 12 && question_count() == 0; ++tick) {
        break_tick(*w.app);
        w.clock.advance(5s);
    }
    // The pet's reply comes after the answer, so once it is there the question and the animation
    // can be read as well.
    ASSERT_TRUE(w.eventually([&] {
        std::lock_guard lock(mutex);
        return says.size() == 1;
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(questions[0].first,
                  "Sei al computer da 15 minuti. Due minuti di pausa? Alzati, sgranchisciti, guarda lontano.");
        EXPECT_EQ(questions[0].second[0].id, "yes");
        EXPECT_EQ(questions[0].second[1].label, "Più tardi");
        EXPECT_EQ(says[0].text, "Bene. Ti aspetto qui.");
        EXPECT_EQ(says[0].ttl, 4000u);
        EXPECT_EQ(anims.front(), pet::PetAnim::stretch);
    }
    // An empty start means the count begins afresh with the next activity, so the coming proposal
    // is a full interval away.
    EXPECT_FALSE(w.app->breaks.with(w.clock, [](BreakTracker& t, std::uint64_t) { return t.activity_start; }));
}

TEST_F(Flows, OneWindowPerLabelRidingOutAClosingOne) {
    UiLanguageScope it(Language::it);
    // The next three builds are refused as if a window with that label were still closing.
    w.on_ui([&] { return w.windows.conflicts_left = 3; });
    ASSERT_TRUE(w.run(open_welcome_window(w.app)));
    // 3 refused attempts and the one that worked make 4, so the opener keeps trying instead of
    // reporting the first conflict.
    EXPECT_EQ(w.on_ui([&] { return w.windows.builds; }), 4);
    const auto welcome = w.on_ui([&] { return w.windows.windows.at("welcome"); });
    EXPECT_EQ(welcome.plan.title, "Benvenuto \u2013 Norvik");
    EXPECT_EQ(welcome.plan.width, 560);
    EXPECT_TRUE(welcome.shown && welcome.focused);

    // Open again while minimised and hidden: the same window comes back.
    w.on_ui([&] {
        auto& win = w.windows.windows.at("welcome");
        win.minimized = true;
        win.shown = false;
        return true;
    });
    ASSERT_TRUE(w.run(open_welcome_window(w.app)));
    // Still 4: the window that exists is brought back, and no second one is tried under its label.
    EXPECT_EQ(w.on_ui([&] { return w.windows.builds; }), 4);
    EXPECT_TRUE(w.on_ui([&] { return w.windows.windows.at("welcome").shown; }));

    // A label still taken after 40 retries: the shell's text.
    w.on_ui([&] { return w.windows.conflicts_left = 41; });
    // 41 refusals are the first attempt and its 40 retries, so the last try fails too and its
    // error is handed to the caller unchanged.
    const auto failed = w.run(open_or_focus_window(w.app, tool_window_plan(MenuAction::PdfTools)));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "a window with label `pdftools` already exists");
}

TEST_F(Flows, NotesOpenTheRemindersWindowAtItsNotes) {
    w.run(open_tool_window(w.app, MenuAction::Notes));
    // Notes has no window of its own: it uses the label "reminders", and the fragment in the page
    // address picks the notes.
    EXPECT_EQ(w.on_ui([&] { return w.windows.windows.at("reminders").plan.page; }), "reminders.html#note");
    w.run(open_tool_window(w.app, MenuAction::Notes));
    const auto scripts = w.on_ui([&] { return w.windows.windows.at("reminders").scripts; });
    // The window was already open the second time, so it is told by a script in place of a new
    // address. One script in total shows that the first opening needed none.
    ASSERT_EQ(scripts.size(), 1u);
    // The script tests for the function before calling it, so a page that has not defined it yet
    // raises no error.
    EXPECT_NE(scripts[0].find("window.__wispNotes && window.__wispNotes()"), std::string::npos);
}

TEST_F(Flows, AWindowThatCannotOpenIsSaidByThePet) {
    UiLanguageScope it(Language::it);
    // More than the 41 attempts of one opening, so it cannot succeed.
    w.on_ui([&] { return w.windows.conflicts_left = 100; });
    norvik::test::LogCapture log({"norvik_lib::menu"});
    w.run(open_tool_window(w.app, MenuAction::Settings));
    EXPECT_TRUE(log.contains("[error][norvik_lib::menu] finestra Settings: a window with label `settings`"));
    // The flow ended with the run above, so the lock can be held to the end of the test without
    // blocking it.
    std::lock_guard lock(mutex);
    ASSERT_EQ(says.size(), 1u);
    EXPECT_EQ(says[0].text, "Non riesco ad aprire la finestra: riprova.");
    EXPECT_EQ(says[0].mood, pet::BubbleMood::error);
}

class SettingsClose : public Flows {
protected:
    bool settings_open() { return w.on_ui([&] { return w.windows.exists("settings"); }); }
    // Asks for the close as the user's click would, which gives the window's close handler the
    // chance to hold it back. Erasing the window would skip that.
    void close_by_user() {
        w.on_ui([&] { return w.windows.request_close("settings").has_value(); });
    }
    // Plays the page answering the latest script. One has to be pending. The callback is taken off
    // the list before it is called, so it runs once and may itself start another script.
    void page_answers(std::string value) {
        w.on_ui([&] {
            auto done = std::move(w.windows.pending_scripts.back());
            w.windows.pending_scripts.pop_back();
            done(nlohmann::json(value));
            return true;
        });
    }
};

TEST_F(SettingsClose, TheCloseWaitsForTheSaveAndARefusedSaveKeepsTheWindow) {
    w.run(open_tool_window(w.app, MenuAction::Settings));
    close_by_user();
    // The close handler has held the window and sent the flush script. Whether the window goes now
    // depends on the page's answer.
    EXPECT_TRUE(settings_open());
    const auto scripts = w.on_ui([&] { return w.windows.windows.at("settings").scripts; });
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].find("window.__wispFlush"), std::string::npos);
    page_answers("saved");
    EXPECT_TRUE(w.eventually([&] { return !w.windows.exists("settings"); }));

    // A new window gets a fresh handler; the page refuses the save: it stays
    // open, and the user's next close goes through at once.
    norvik::test::LogCapture log({"norvik_lib::menu"});
    w.run(open_tool_window(w.app, MenuAction::Settings));
    close_by_user();
    page_answers("refused");
    // The answer is handled after page_answers returns, and the log line marks that it has been.
    // Checking the window sooner would prove nothing, since it is open either way.
    ASSERT_TRUE(w.eventually([&] { return log.contains("la finestra resta aperta"); }));
    EXPECT_TRUE(settings_open());
    // No page_answers this time: after a refused save the second close does not ask the page
    // again, so the check below needs no wait.
    close_by_user();
    EXPECT_FALSE(settings_open());

    // A page that never answers: the window closes after the limit, and
    // the log says that nothing was saved.
    w.app->settings_save_limit = 200ms;
    w.run(open_tool_window(w.app, MenuAction::Settings));
    // The script is left without an answer on purpose, so the time limit is the one thing that can
    // close the window.
    close_by_user();
    EXPECT_TRUE(settings_open());
    // 30 s is how long the test is willing to wait, far above the 200 ms limit, so a slow machine
    // does not fail it.
    EXPECT_TRUE(w.eventually([&] { return !w.windows.exists("settings"); }, 30s));
    EXPECT_TRUE(log.contains("impostazioni: la pagina non ha risposto entro 200 ms, chiudo senza salvare"));
}

TEST_F(Flows, TheLanguageChangeRetitlesAndTellsThePages) {
    UiLanguageScope it(Language::it);
    build_tray();
    // A window that is open during the change, so that its title can be seen to follow.
    w.run(open_tool_window(w.app, MenuAction::PdfTools));
    norvik::test::LogCapture log({"norvik_lib::commands"});
    w.run(apply_ui_language(w.app, UiLanguage::en));
    EXPECT_EQ(ui_language(), Language::en);
    EXPECT_TRUE(log.contains("lingua dell'interfaccia: en"));
    EXPECT_EQ(w.on_ui([&] { return w.windows.windows.at("pdftools").plan.title; }), "PDF tools \u2013 Norvik");
    const auto emitted = w.on_ui([&] { return w.windows.emitted; });
    // One message for the whole change, with the language code as its content, for the open pages
    // to pick up.
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].first, "wisp://language");
    EXPECT_EQ(emitted[0].second, "en");
    // Read when the setting is automatic: the tag's leading "it" decides, and the territory and
    // encoding after it do not get in the way. The explicit choice above did not depend on it.
    w.app->system_language_tag = [] { return std::string("it_IT.UTF-8"); };
    w.run(apply_ui_language(w.app, UiLanguage::automatic));
    EXPECT_EQ(ui_language(), Language::it);
    set_ui_language(Language::it);
}

}  // namespace
}  // namespace norvik::desktop

// Menu vocabulary, shortcut grammar and the undo item's texts.
#include <gtest/gtest.h>

#include "core/language.h"
#include "desktop/menu/display_text.h"
#include "desktop/menu/menu_action.h"
#include "desktop/menu/undo_label.h"
#include "desktop/shortcut/shortcut_text.h"
#include "platform/global_shortcut.h"

namespace norvik::desktop {
namespace {

using std::chrono::year_month_day;
using namespace std::chrono_literals;

TEST(MenuAction, IdsMapBackExactly) {
    // Casts each index below the count, so the enumerators must run from 0 without gaps for the
    // round trip to cover them.
    for (std::uint8_t i = 0; i < kMenuActionCount; ++i) {
        const auto a = static_cast<MenuAction>(i);
        EXPECT_EQ(menu_action_from_id(menu_item_id(a)), a);
        EXPECT_EQ(menu_action_index_from_id(menu_item_id(a)), i);
    }
    // Matching is exact: a capital, a trailing space or the bare prefix is enough to be refused.
    // "quit" has a tray label but isn't a menu action.
    for (std::string_view id : {"quit", "Wisp-chat", "wisp-chat ", "", "wisp-", "WISP-PDF"}) {
        EXPECT_FALSE(menu_action_from_id(id)) << id;
        // An unknown id gives the marker kNoAction, not an index that could be used by mistake.
        EXPECT_EQ(menu_action_index_from_id(id), kNoAction) << id;
    }
    EXPECT_EQ(menu_action_name(MenuAction::PdfTools), "PdfTools");
}

TEST(MenuAction, LabelsFollowTheLanguageOfTheCall) {
    struct Row {
        std::string_view id;
        // Empty when the id has no fixed tray text. That covers unknown ids and also wisp-undo and
        // wisp-focus; the undo text, for one, is built from the last operation by undo_label_for.
        std::optional<std::string_view> it, en;
    };
    const Row rows[] = {
        {"wisp-hide", "Mostra/Nascondi zirla", "Show/Hide wisp"},
        {"quit", "Esci", "Quit"},
        {"wisp-undo", std::nullopt, std::nullopt},
        {"wisp-focus", std::nullopt, std::nullopt},
        {"wisp-pdf", "Strumenti PDF\u2026", "PDF tools\u2026"},
        {"wisp-settings", "Impostazioni\u2026", "Settings\u2026"},
        {"wisp-stop-reading", "Interrompi la lettura", "Stop reading"},
        {"Quit", std::nullopt, std::nullopt},
        {"wisp-dnd ", std::nullopt, std::nullopt},
    };
    for (const Row& r : rows) {
        {
            // Lives in a block of its own, so the Italian override is gone before the English one
            // starts.
            LanguageOverride it(Language::it);
            EXPECT_EQ(tray_item_label(r.id), r.it) << r.id;
        }
        LanguageOverride en(Language::en);
        EXPECT_EQ(tray_item_label(r.id), r.en) << r.id;
    }
    LanguageOverride it(Language::it);
    // The menu's own label is shorter than the tray's for the same action: "Nascondi" here,
    // "Mostra/Nascondi zirla" there.
    EXPECT_EQ(menu_action_label(MenuAction::Hide), "Nascondi");
    // Both overrides are alive from here on, and the later one decides.
    LanguageOverride en(Language::en);
    EXPECT_EQ(menu_action_label(MenuAction::Hide), "Hide");
    EXPECT_EQ(menu_action_label(MenuAction::PdfTools), "PDF tools\u2026");
}

// Stands in for the system's shortcut facility and refuses any key that begins with F0. It is
// asked about the canonical text, hence the capital F, and its message always names F07, the one
// key in the tables that gets this far and is refused.
std::expected<void, std::string> facility_accepts(std::string_view canonical) {
    if (canonical.find("F0") != std::string_view::npos) return std::unexpected(std::string("unknown key \"F07\""));
    return {};
}

// Spaces and case don't matter, and aliases such as win, cmd and meta become Super. Modifiers come
// out in a fixed order whatever the typed one: "cmd+maiusc+1" gives Shift+Super+1. A modifier
// named twice counts once, and the key may stand before its modifier, as in "f7+option".
TEST(ShortcutText, ParsesToTheCanonicalForm) {
    LanguageOverride it(Language::it);
    struct Row {
        std::string_view text, canonical;
    };
    const Row rows[] = {
        {" alt + ctrl + f ", "Ctrl+Alt+F"},
        {"win+spazio", "Super+Space"},
        {"cmd+maiusc+1", "Shift+Super+1"},
        {"ctrl+control+alt+k", "Ctrl+Alt+K"},
        {"ctrl+alt+f12", "Ctrl+Alt+F12"},
        {"f7+option", "Alt+F7"},
        {"META+SPACE", "Super+Space"},
        {"Ctrl+Alt+F", "Ctrl+Alt+F"},
    };
    for (const Row& r : rows) {
        const auto parsed = parse_shortcut(r.text, facility_accepts);
        // The error is read only when the assertion fails, which is the case where it exists.
        ASSERT_TRUE(parsed) << r.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, r.canonical);
    }
}

// An empty part anywhere gives the general hint, so "Ctrl++F" never gets to its F. In "Ctrl+ä+B"
// the bad key is told, not the second one, because it comes first. The facility is asked last:
// "f0" already fails the grammar and is quoted as typed, while "F07" passes it and brings back the
// facility's own message in parentheses.
TEST(ShortcutText, TheFirstProblemFromTheLeftIsTold) {
    struct Row {
        // Owning strings, because the row with the very long key is put together at run time and
        // its quoted part is cut to 64 characters and an ellipsis.
        std::string text, it, en;
    };
    const Row rows[] = {
        {"", "Scorciatoia: scrivila come Ctrl+Alt+F.", "Shortcut: write it like Ctrl+Alt+F."},
        {"Ctrl+Alt+", "Scorciatoia: scrivila come Ctrl+Alt+F.", "Shortcut: write it like Ctrl+Alt+F."},
        {"Ctrl++F", "Scorciatoia: scrivila come Ctrl+Alt+F.", "Shortcut: write it like Ctrl+Alt+F."},
        {"+", "Scorciatoia: scrivila come Ctrl+Alt+F.", "Shortcut: write it like Ctrl+Alt+F."},
        {"Ctrl+Alt", "Scorciatoia: manca il tasto, per esempio Ctrl+Alt+F.",
         "Shortcut: the key is missing, for example Ctrl+Alt+F."},
        {"Shift+A", "Scorciatoia: serve almeno Ctrl, Alt o Super.", "Shortcut: it needs at least Ctrl, Alt or Super."},
        {"Ctrl+A+B", "Scorciatoia: un solo tasto dopo Ctrl, Alt, Maiusc o Super.",
         "Shortcut: just one key after Ctrl, Alt, Shift or Super."},
        {"Ctrl+\u00e4+B",
         "Scorciatoia: il tasto \u00ab\u00e4\u00bb non va bene. Usa una lettera, un numero, F1\u2013F12 o Spazio.",
         "Shortcut: the key \u201c\u00e4\u201d won't do. Use a letter, a number, F1\u2013F12 or Space."},
        {"Ctrl+Alt+F13",
         "Scorciatoia: il tasto \u00abF13\u00bb non va bene. Usa una lettera, un numero, F1\u2013F12 o Spazio.",
         "Shortcut: the key \u201cF13\u201d won't do. Use a letter, a number, F1\u2013F12 or Space."},
        {"Ctrl+Alt+f0",
         "Scorciatoia: il tasto \u00abf0\u00bb non va bene. Usa una lettera, un numero, F1\u2013F12 o Spazio.",
         "Shortcut: the key \u201cf0\u201d won't do. Use a letter, a number, F1\u2013F12 or Space."},
        {"Ctrl+Alt+F07", "Scorciatoia: non la riconosco (unknown key \"F07\").",
         "Shortcut: I don't recognize it (unknown key \"F07\")."},
        // A megabyte-long key is quoted by its start.
        {"Ctrl+" + std::string(1'000'000, 'y'),
         "Scorciatoia: il tasto \u00ab" + std::string(64, 'y') + "\u2026\u00bb non va bene. Usa una lettera, un numero, F1\u2013F12 o Spazio.",
         "Shortcut: the key \u201c" + std::string(64, 'y') + "\u2026\u201d won't do. Use a letter, a number, F1\u2013F12 or Space."},
    };
    for (const Row& r : rows) {
        {
            LanguageOverride it(Language::it);
            // Parsed once per language, since the message is worded during the call and not when
            // it is read.
            const auto parsed = parse_shortcut(r.text, facility_accepts);
            ASSERT_FALSE(parsed) << r.text;
            EXPECT_EQ(parsed.error(), r.it);
        }
        LanguageOverride en(Language::en);
        const auto parsed = parse_shortcut(r.text, facility_accepts);
        ASSERT_FALSE(parsed) << r.text;
        EXPECT_EQ(parsed.error(), r.en);
    }
}

TEST(ShortcutText, TheRealFacilityReadsEveryCanonicalKey) {
    // Every key the grammar accepts must be one the facility can grab.
    LanguageOverride it(Language::it);
    std::vector<std::string> keys{"Space"};
    // Builds one-character strings in lower case, so turning them into the canonical form is
    // tested as well.
    for (char c = 'a'; c <= 'z'; ++c) keys.emplace_back(1, c);
    for (char c = '0'; c <= '9'; ++c) keys.emplace_back(1, c);
    for (int f = 1; f <= 12; ++f) keys.push_back("f" + std::to_string(f));
    for (const auto& k : keys) {
        const auto parsed = parse_shortcut("ctrl+shift+" + k, platform::parse_global_shortcut);
        EXPECT_TRUE(parsed) << k << ": " << parsed.error();
    }
}

// Only the exact names Shift and Space are replaced, and only in Italian. The text is otherwise
// given back untouched: lower-case names stay, and in "Ctrl++ Shift" the empty part and the space
// before Shift survive, which also keeps that Shift from being translated.
TEST(ShortcutText, DisplayTextNamesKeysInTheUsersWords) {
    struct Row {
        std::string_view text, it, en;
    };
    const Row rows[] = {
        {"Ctrl+Shift+Space", "Ctrl+Maiusc+Spazio", "Ctrl+Shift+Space"},
        {"Super+Space", "Super+Spazio", "Super+Space"},
        {"Shift+Super+1", "Maiusc+Super+1", "Shift+Super+1"},
        {"ctrl+alt+f", "ctrl+alt+f", "ctrl+alt+f"},
        {"Ctrl++ Shift", "Ctrl++ Shift", "Ctrl++ Shift"},
    };
    for (const Row& r : rows) {
        {
            LanguageOverride it(Language::it);
            EXPECT_EQ(shortcut_display_text(r.text), r.it);
        }
        LanguageOverride en(Language::en);
        EXPECT_EQ(shortcut_display_text(r.text), r.en);
    }
}

// The date becomes today, yesterday, or a day and month, with the year added when it differs from
// today's, also for a date ahead such as January 2027. The time loses its seconds. A date that
// doesn't exist, such as month 13 or 30 February, is shown as stored rather than refused.
TEST(UndoLabel, WhenTexts) {
    const year_month_day today{2026y, std::chrono::December, 14d};
    struct Row {
        std::string_view created, today_it, today_en;
        // The day that counts as today for this row. The row of 1 January 2027 shows that
        // yesterday is found by calendar days: 31 December 2026 is "ieri" despite the other year.
        year_month_day on;
    };
    // The last rows cover damaged text. Without a time the separating space remains, as in "oggi
    // ". "12:3é" is five characters but six bytes in UTF-8 and comes back whole, where a cut after
    // five bytes would split the last letter.
    const Row rows[] = {
        {"2026-12-14 09:05:33", "oggi 09:05", "today 09:05", today},
        {"2026-12-13 18:02:00", "ieri 18:02", "yesterday 18:02", today},
        {"2026-12-31 23:59:00", "ieri 23:59", "yesterday 23:59", {2027y, std::chrono::January, 1d}},
        {"2026-05-05 10:00:00", "5 mag 10:00", "5 May 10:00", today},
        {"2024-05-05 10:00:00", "5 mag 2024 10:00", "5 May 2024 10:00", today},
        {"2027-01-02 10:00:00", "2 gen 2027 10:00", "2 Jan 2027 10:00", today},
        {"2023-12-28 18:45:12", "28 dic 2023 18:45", "28 Dec 2023 18:45", today},
        {"2026-13-01 10:00:00", "2026-13-01 10:00", "2026-13-01 10:00", today},
        {"2026-02-30 10:00:00", "2026-02-30 10:00", "2026-02-30 10:00", today},
        {"2026-12-14", "oggi ", "today ", today},
        {"2026-12-14 9:05", "oggi 9:05", "today 9:05", today},
        {"2026-12-14 12:3\u00e9", "oggi 12:3\u00e9", "today 12:3\u00e9", today},
        {"ieri", "ieri ", "ieri ", today},
    };
    for (const Row& r : rows) {
        {
            LanguageOverride it(Language::it);
            EXPECT_EQ(undo_when_text(r.created, r.on), r.today_it) << r.created;
        }
        LanguageOverride en(Language::en);
        EXPECT_EQ(undo_when_text(r.created, r.on), r.today_en) << r.created;
    }
}

// Sets just the three fields the tests of the undo label depend on: when, where to and how many
// documents; the others keep their defaults.
OperationSummary operation_with(std::uint32_t files, std::filesystem::path dest, std::string created) {
    OperationSummary op;
    op.created_at = std::move(created);
    op.dest_dir = std::move(dest);
    op.live_documents = files;
    return op;
}

// The count comes from live_documents, and zero still gives an enabled item. English takes the
// singular for 1 alone, so 0 reads "0 files", while the Italian "file" doesn't change.
TEST(UndoLabel, NamesTheOperationOrFallsBackDisabled) {
    const year_month_day today{2026y, std::chrono::December, 14d};
    struct Row {
        std::uint32_t files;
        std::string_view it, en;
    };
    const Row rows[] = {
        {0, "Annulla: 0 file in Fatture/2024 (oggi 18:02)", "Undo: 0 files in Fatture/2024 (today 18:02)"},
        {1, "Annulla: 1 file in Fatture/2024 (oggi 18:02)", "Undo: 1 file in Fatture/2024 (today 18:02)"},
        {3, "Annulla: 3 file in Fatture/2024 (oggi 18:02)", "Undo: 3 files in Fatture/2024 (today 18:02)"},
    };
    for (const Row& r : rows) {
        const auto op = operation_with(r.files, "/home/u/Documenti/Fatture/2024", "2026-12-14 18:02:11");
        {
            LanguageOverride it(Language::it);
            // The flag says whether the item can be chosen. It is false only for the fallback
            // below, used when there is no operation to undo.
            EXPECT_EQ(undo_label_for(op, today), (UndoLabel{std::string(r.it), true}));
        }
        LanguageOverride en(Language::en);
        EXPECT_EQ(undo_label_for(op, today), (UndoLabel{std::string(r.en), true}));
    }
    LanguageOverride it(Language::it);
    EXPECT_EQ(undo_label_for(std::nullopt, today), (UndoLabel{"Annulla ultimo riordino", false}));
    LanguageOverride en(Language::en);
    EXPECT_EQ(undo_label_for(std::nullopt, today), (UndoLabel{"Undo last tidy-up", false}));
}

// The last folder's name is normally enough. A bare year says too little, so its parent goes in
// front: Fatture/2024. "2024a" isn't a year and stands alone, "/2024" has no named parent to add,
// a trailing slash is ignored, and the root stays "/" instead of becoming empty.
TEST(DisplayText, FolderNames) {
    EXPECT_EQ(path_for_display("/home/u/Fatture/2024"), "Fatture/2024");
    EXPECT_EQ(path_for_display("/home/u/Lavoro"), "Lavoro");
    EXPECT_EQ(path_for_display("/home/u/Lavoro/"), "Lavoro");
    EXPECT_EQ(path_for_display("/2024"), "2024");
    EXPECT_EQ(path_for_display("/"), "/");
    EXPECT_EQ(path_for_display("/x/2024a"), "2024a");
}

}  // namespace
}  // namespace norvik::desktop

// The per-window grants, checked before any name lookup.
#include <set>

#include <gtest/gtest.h>

#include "commands/command_id.h"
#include "shell/permissions.h"

namespace norvik::shell {
namespace {

// Checks the grant table from both sides: which window labels may call a command, and what a
// refused caller is told. The table cases ask about each label below in turn and compare the whole
// set of those let through, so a grant too many fails just as a missing one does. The other tests
// tie the table to the program's command list and check the page's origin, label matching and the
// texts built from command names.
const std::vector<std::string> kLabels{"wisp",     "bubble",    "chat",    "ask",     "preview",
                                       "settings", "reminders", "welcome", "pdftools"};

// Asks as one of the program's own pages, so only the label decides. A grant to a label not in
// kLabels would not show up here.
std::set<std::string> allowed_labels(const GrantTable& t, std::string_view command) {
    std::set<std::string> out;
    for (const auto& l : kLabels) {
        if (t.allows(command, l, true)) out.insert(l);
    }
    return out;
}

TEST(Grants, TableCases) {
    const auto t = GrantTable::standard();
    struct Case {
        std::string_view command;
        std::set<std::string> labels;
    };
    // An empty set means that none of the labels may call the command. Names match exactly:
    // save_setting and Get_ui_language get nothing, though save_settings and get_ui_language are
    // granted.
    const std::vector<Case> cases{
        {"get_ui_language", {kLabels.begin(), kLabels.end()}},
        {"chat_open", {}},
        {"save_settings", {"settings"}},
        {"open_data_folder", {"settings"}},
        {"open_document", {"settings", "reminders"}},
        {"reveal_document", {"settings", "reminders"}},
        {"get_hardware", {"settings", "welcome"}},
        {"set_model", {"settings", "welcome"}},
        {"drop_files", {"wisp"}},
        {"skin_drawn", {"wisp"}},
        {"bubble_hold", {"bubble"}},
        {"cancel_batch", {"preview"}},
        {"pdf_can_pick", {"pdftools"}},
        {"save_setting", {}},
        {"Get_ui_language", {}},
        {shell_command::click_through, {"bubble"}},
        {shell_command::log, {"wisp"}},
        {shell_command::start_dragging, {"wisp", "preview"}},
        {shell_command::listen, {kLabels.begin(), kLabels.end()}},
        {shell_command::unlisten, {kLabels.begin(), kLabels.end()}},
        {"shell:window|toggle_maximize", {}},
        {"shell:window|hide", {}},
        {"shell:window|close", {}},
        {"shell:window|set_size", {}},
        {"shell:event|emit", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(allowed_labels(t, c.command), c.labels) << c.command;
}

TEST(Grants, SixtyOneNamesEveryProgramCommandButChatOpen) {
    const auto t = GrantTable::standard();
    // The 56 program commands other than chat_open, plus the five shell commands granted in the
    // cases above.
    EXPECT_EQ(t.size(), 61u);
    for (auto id : commands::all_commands()) {
        const auto name = commands::command_name(id);
        // Compares two booleans, so it fails both when a command lacks a grant and when chat_open
        // gains one.
        EXPECT_EQ(t.labels_of(name).empty(), name == "chat_open") << name;
    }
}

TEST(Grants, OnlyOurOwnPagesAndOurOwnLabelsMatch) {
    const auto t = GrantTable::standard();
    EXPECT_FALSE(t.allows("get_ui_language", "wisp", false));
    EXPECT_FALSE(t.allows("get_ui_language", "notes", true));
    EXPECT_FALSE(t.allows("get_ui_language", "Wisp", true));
    EXPECT_FALSE(t.allows("get_ui_language", "", true));
}

TEST(Grants, RefusalTextAndIdentifiers) {
    EXPECT_EQ(not_allowed_text("save_settings"), "Command save_settings not allowed by ACL");
    // The name is the page's: a 50 MB one is quoted by its start only.
    EXPECT_EQ(not_allowed_text(std::string(50'000'000, 'x')), "Command " + std::string(64, 'x') + "… not allowed by ACL");
    EXPECT_EQ(permission_identifier("export_reminders_ics", true), "allow-export-reminders-ics");
    EXPECT_EQ(permission_identifier("add_reminder", false), "deny-add-reminder");
    std::set<std::string> ids;
    for (auto id : commands::all_commands()) {
        ids.insert(permission_identifier(commands::command_name(id), true));
        ids.insert(permission_identifier(commands::command_name(id), false));
    }
    // Two identifiers for each of 57 commands; two names giving the same identifier would shrink
    // the set.
    EXPECT_EQ(ids.size(), 114u);
}

}  // namespace
}  // namespace norvik::shell

/*
 * Keeps a table from each command to the windows that may call it, and answers whether a given
 * call is granted. `standard` fills it window by window through `grant`, which turns each list
 * around, so that `allows` needs one look-up by command. What no grant names is refused. The two
 * text helpers at the top stand apart from the table.
 */
#include "shell/permissions.h"

#include <algorithm>

#include "core/unicode_text.h"

namespace norvik::shell {

// Only underscores change, so `a_b` and `a-b` end up with the same identifier; it can't be turned
// back into the command's name.
std::string permission_identifier(std::string_view command, bool allow) {
    std::string id = allow ? "allow-" : "deny-";
    for (char c : command) id += c == '_' ? '-' : c;
    return id;
}

std::string not_allowed_text(std::string_view command) {
    // The name comes from the page, and may be megabytes long.
    std::string text = "Command ";
    text += error_excerpt(command);
    text += " not allowed by ACL";
    return text;
}

// Labels pile up in the order of the calls and are not checked for repeats: after `standard`,
// `set_model` holds settings, then welcome.
void GrantTable::grant(std::string_view label, std::initializer_list<std::string_view> commands) {
    for (auto c : commands) {
        auto& labels = grants_[std::string(c)];
        labels.emplace_back(label);
    }
}

GrantTable GrantTable::standard() {
    using namespace shell_command;
    GrantTable t;
    t.grant("wisp", {"drop_files", "wisp_input", "get_wisp_state", "load_skin", "skin_drawn", "get_ui_language",
                     listen, unlisten, log, start_dragging});
    t.grant("bubble", {"bubble_hold", "get_ui_language", listen, unlisten, click_through});
    t.grant("chat", {"chat_send", "chat_cancel", "chat_close", "chat_attach", "chat_detach", "chat_resize",
                     "chat_open_hit", "chat_reveal_hit", "chat_undo_hit", "get_ui_language", listen, unlisten});
    t.grant("ask", {"get_pending_ask", "answer_ask", "get_ui_language", listen, unlisten});
    t.grant("preview", {"get_pending_batch", "preview_destination", "reclassify_item", "confirm_batch",
                        "cancel_batch", "get_ui_language", listen, unlisten, start_dragging});
    t.grant("settings", {"get_settings", "save_settings", "pick_folder", "test_destination", "list_operations",
                         "undo_last", "clear_history", "list_amounts", "get_hardware", "set_model", "delete_model",
                         "set_autostart", "open_data_folder", "open_licenses", "open_project_page", "open_welcome", "open_document",
                         "reveal_document", "get_ui_language", listen, unlisten});
    t.grant("reminders", {"list_reminders", "add_reminder", "delete_reminder", "export_reminders_ics", "list_notes",
                          "add_note", "delete_note", "open_document", "reveal_document", "get_ui_language", listen,
                          unlisten});
    t.grant("welcome", {"get_hardware", "set_model", "finish_welcome", "get_ui_language", listen, unlisten});
    t.grant("pdftools", {"pdf_can_pick", "pdf_pick", "pdf_inspect", "pdf_combine", "pdf_extract", "pdf_show",
                         "pdf_undo", "get_ui_language", listen, unlisten});
    return t;
}

bool GrantTable::allows(std::string_view command, std::string_view label, bool own_origin) const {
    // A page the program did not serve matches no grant.
    if (!own_origin) return false;
    // The map's `std::less<>` compares a `string_view` with its keys directly, so even a huge name
    // is looked up without a copy.
    const auto it = grants_.find(command);
    if (it == grants_.end()) return false;
    // The whole label must match: a grant for `chat` does nothing for `chat2`.
    return std::ranges::find(it->second, label) != it->second.end();
}

// Gives a copy; a command without grants gives an empty list, not an error.
std::vector<std::string> GrantTable::labels_of(std::string_view command) const {
    const auto it = grants_.find(command);
    return it == grants_.end() ? std::vector<std::string>{} : it->second;
}

// In the map's sorted order, each command once however many windows hold it.
std::vector<std::string> GrantTable::commands() const {
    std::vector<std::string> out;
    for (const auto& [name, labels] : grants_) out.push_back(name);
    return out;
}

}  // namespace norvik::shell

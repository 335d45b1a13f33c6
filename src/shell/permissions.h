#pragma once
// Which window may call which command. Every call from a page is checked here,
// by the calling window's label and the page's origin, before its name is
// looked up anywhere; the table never changes after start.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace norvik::shell {

// The shell's own commands that pages may be granted.
namespace shell_command {
inline constexpr std::string_view listen = "shell:event|listen";
inline constexpr std::string_view unlisten = "shell:event|unlisten";
inline constexpr std::string_view log = "shell:log|log";
inline constexpr std::string_view click_through = "shell:window|set_ignore_cursor_events";
inline constexpr std::string_view start_dragging = "shell:window|start_dragging";
}  // namespace shell_command

// "allow-add-reminder" / "deny-add-reminder" for `add_reminder`.
std::string permission_identifier(std::string_view command, bool allow);

// "Command {name} not allowed by ACL".
std::string not_allowed_text(std::string_view command);

class GrantTable {
public:
    // The program's fixed grants, window by window.
    static GrantTable standard();

    // Allowed only when a grant of `command` names exactly `label` and the
    // page was served by the program itself.
    bool allows(std::string_view command, std::string_view label, bool own_origin) const;

    std::size_t size() const { return grants_.size(); }
    std::vector<std::string> labels_of(std::string_view command) const;
    std::vector<std::string> commands() const;

private:
    void grant(std::string_view label, std::initializer_list<std::string_view> commands);
    std::map<std::string, std::vector<std::string>, std::less<>> grants_;
};

}  // namespace norvik::shell

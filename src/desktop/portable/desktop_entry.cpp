/*
 * Takes the text of a desktop entry apart in two steps that chain: desktop_entry_exec finds the
 * Exec line and undoes the string escapes, and exec_program cuts the first word out of that value.
 * The order matters, because each step removes its own layer of backslashes. Neither keeps state,
 * and both answer nullopt when they find nothing to return.
 */
#include "desktop/portable/desktop_entry.h"

#include "core/ascii_text.h"

namespace norvik::desktop {
namespace {

// The escapes of a string value: \s \n \t \r \\.
std::string unescape_value(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const char c = v[++i];
        switch (c) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            // An unknown escape keeps its backslash, so a quoting escape reaches exec_program
            // whole. With the quotes included, "a\\$b" in the file becomes "a\$b" here and a$b
            // there.
            default:
                out += '\\';
                out += c;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> desktop_entry_exec(std::string_view text) {
    bool in_entry = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // On the last line end is text.size(), so start lands one past it and the loop stops.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view trimmed = trim_ascii_space(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        if (trimmed.front() == '[') {
            in_entry = trimmed == "[Desktop Entry]";
            continue;
        }
        if (!in_entry) continue;
        const auto eq = trimmed.find('=');
        if (eq == std::string_view::npos) continue;
        if (trim_ascii_space(trimmed.substr(0, eq)) != "Exec") continue;
        // The first Exec line of the group wins; later ones are not looked at.
        return unescape_value(trim_ascii_space(trimmed.substr(eq + 1)));
    }
    return std::nullopt;
}

std::optional<std::string> exec_program(std::string_view exec) {
    std::size_t i = 0;
    while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) ++i;
    if (i == exec.size()) return std::nullopt;
    std::string out;
    if (exec[i] == '"') {
        // Inside quotes a backslash escapes ", `, $ and itself.
        for (++i; i < exec.size(); ++i) {
            // What follows the closing quote is dropped. An empty pair of quotes gives an empty
            // string, not nullopt.
            if (exec[i] == '"') return out;
            if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
            out += exec[i];
        }
        return std::nullopt;  // unclosed quote
    }
    while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t') out += exec[i++];
    return out;
}

}  // namespace norvik::desktop

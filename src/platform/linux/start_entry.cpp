/*
 * Switches the program's start at login on and off through desktop entries in the autostart
 * folders, and tells which state is in force. Nothing is kept in memory: each call works out the
 * paths from the environment and looks at the files again. The user's own entry shadows the
 * machine-wide ones, so enabling writes that file, while disabling removes it and, if a machine
 * entry would then take over, writes a hidden one in its place. Text on its way to a file passes
 * through two layers of escaping, first for the Exec command line and then for the key file.
 */
#include "platform/start_entry.h"

#include <glib.h>

#include <cstdlib>
#include <fmt/format.h>
#include <memory>
#include <system_error>

#include "platform/durable_file.h"
#include "platform/file_removal.h"
#include "platform/locations.h"

namespace norvik::platform {
namespace fs = std::filesystem;
namespace {

// The group the reader looks in. entry_text writes the same name as literal text, so the two have
// to change together.
constexpr const char* kGroup = "Desktop Entry";

// An empty or relative XDG_CONFIG_HOME counts as unset. An empty HOME does too, and GLib's idea of
// the home folder then takes its place.
fs::path config_home() {
    if (const char* v = std::getenv("XDG_CONFIG_HOME"); v && *v && fs::path(v).is_absolute()) return v;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : g_get_home_dir()) / ".config";
}

// A link counts as present even when its target is gone. So does a name that cannot be examined,
// for instance for lack of rights: only a definite "not found" gives false.
bool exists_no_follow(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// The key file's own escaping of a string value: `\` doubled, and leading
// blanks, line breaks and tabs written as escapes.
std::string key_file_value(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else if (c == ' ' && i == 0) out += "\\s";
        else out += c;
    }
    return out;
}

// Gives the command before the key file's escaping, which entry_text adds on top. A program
// /opt/a$b becomes "/opt/a\$b" here and "/opt/a\\$b" in the file; a reader undoes the two layers
// in the opposite order.
std::string exec_line(const StartEntry& entry) {
    std::string exec = quote_exec_argument(entry.program.native());
    for (const auto& a : entry.arguments) exec += " " + quote_exec_argument(a);
    return exec;
}

// With `hidden` the text is a mask: it keeps the name and command, but both switches that
// entry_switched_on looks at say off.
std::string entry_text(const StartEntry& entry, bool hidden) {
    std::string out = "[Desktop Entry]\nType=Application\n";
    out += "Name=" + key_file_value(entry.name) + "\n";
    out += "Exec=" + key_file_value(exec_line(entry)) + "\n";
    // Once the program is gone (uninstalled) the session passes the entry
    // over. Never on a mask, which must hold whatever happens to the program.
    if (!hidden) out += "TryExec=" + key_file_value(entry.program.native()) + "\n";
    out += "Terminal=false\n";
    if (hidden) out += "Hidden=true\n";
    out += std::string("X-GNOME-Autostart-enabled=") + (hidden ? "false" : "true") + "\n";
    return out;
}

// Whether the entry at `file` is switched on; the reason when it is no entry.
std::expected<bool, std::string> entry_switched_on(const fs::path& file) {
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> keys(g_key_file_new(), g_key_file_free);
    GError* error = nullptr;
    if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, &error)) {
        std::string why = fmt::format("{}: {}", file.string(), error ? error->message : "?");
        if (error) g_error_free(error);
        return std::unexpected(why);
    }
    if (!g_key_file_has_group(keys.get(), kGroup)) {
        return std::unexpected(fmt::format("{}: manca il gruppo [{}]", file.string(), kGroup));
    }
    // A key that is absent counts as its default; one that is not a boolean
    // makes the file unreadable as an entry.
    auto flag = [&](const char* key, bool absent) -> std::expected<bool, std::string> {
        if (!g_key_file_has_key(keys.get(), kGroup, key, nullptr)) return absent;
        GError* e = nullptr;
        const gboolean v = g_key_file_get_boolean(keys.get(), kGroup, key, &e);
        if (e) {
            std::string why = fmt::format("{}: {}", file.string(), e->message);
            g_error_free(e);
            return std::unexpected(why);
        }
        return v != FALSE;
    };
    auto hidden = flag("Hidden", false);
    if (!hidden) return std::unexpected(hidden.error());
    auto on = flag("X-GNOME-Autostart-enabled", true);
    if (!on) return std::unexpected(on.error());
    // Either key alone can switch the entry off. With neither present the defaults make it on, as
    // for a plain entry written by hand.
    return !*hidden && *on;
}

// The list runs from the strongest folder to the weakest, so the first hit is the machine entry
// that counts.
std::optional<fs::path> first_machine_entry() {
    for (const auto& p : machine_start_entry_paths()) {
        if (exists_no_follow(p)) return p;
    }
    return std::nullopt;
}

// The autostart folder may not exist yet in a fresh profile; create_directories reports no error
// when it is already there.
std::expected<void, std::string> write_user_entry(const std::string& text) {
    const fs::path file = user_start_entry_path();
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return std::unexpected(os_error_text(ec));
    if (auto written = write_file_atomically(file, text); !written) return std::unexpected(os_error_text(written.error()));
    return {};
}

}  // namespace

fs::path user_start_entry_path() { return config_home() / "autostart" / std::string(kStartEntryFile); }

// Keeps the order of XDG_CONFIG_DIRS, which first_machine_entry relies on. Empty and relative
// pieces are dropped: ":/opt/x:rel" leaves only /opt/x. The default applies only to an unset or
// empty variable, so one with no absolute folder in it gives an empty list.
std::vector<fs::path> machine_start_entry_paths() {
    const char* v = std::getenv("XDG_CONFIG_DIRS");
    const std::string dirs = v && *v ? v : "/etc/xdg";
    std::vector<fs::path> out;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const auto colon = dirs.find(':', start);
        const fs::path dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (dir.is_absolute()) out.push_back(dir / "autostart" / std::string(kStartEntryFile));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return out;
}

// Quotes every argument, so blanks do not split it and an empty one survives as "". Inside the
// quotes four characters take a backslash, and % is doubled because a single one starts a field
// code in Exec: 5% $x becomes "5%% \$x".
std::string quote_exec_argument(std::string_view argument) {
    std::string out = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    return out;
}

std::string start_entry_text(const StartEntry& entry) { return entry_text(entry, false); }
std::string start_entry_mask_text(const StartEntry& entry) { return entry_text(entry, true); }

// Reads the one entry in force. An own entry that cannot be parsed is an error, not a reason to
// fall back on the machine's; with no entry at all the reading comes back with `present` false.
std::expected<StartEntryReading, std::string> read_start_entry(const StartEntry&) {
    StartEntryReading r;
    const fs::path own = user_start_entry_path();
    r.own_present = exists_no_follow(own);
    std::optional<fs::path> in_force = r.own_present ? std::optional(own) : first_machine_entry();
    r.present = in_force.has_value();
    if (!in_force) return r;
    auto on = entry_switched_on(*in_force);
    if (!on) return std::unexpected(on.error());
    r.enabled = *on;
    return r;
}

std::expected<void, std::string> enable_start_entry(const StartEntry& entry) {
    return write_user_entry(start_entry_text(entry));
}

// Removing the own entry is not enough when a machine entry exists, since that one would come back
// into force; the mask written afterwards shadows it. A link at the own path is removed itself,
// not its target.
std::expected<void, std::string> disable_start_entry(const StartEntry& entry) {
    const fs::path own = user_start_entry_path();
    std::error_code ec;
    fs::remove(own, ec);
    // An entry that was never there is already off, so its absence is no failure.
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(os_error_text(ec));
    if (ec) ec.clear();
    sync_parent_folder(own);
    if (first_machine_entry()) return write_user_entry(start_entry_mask_text(entry));
    return {};
}

std::optional<StartBlock> start_entry_blocked(const fs::path& program) {
    // An entry is UTF-8 text, one key a line: bytes that are not text, and
    // any control character (C0, DEL and C1 such as U+0085, a line break to
    // some readers), cannot be carried in it.
    const std::string& text = program.native();
    // The length is passed explicitly, so a NUL byte inside the path fails here too. The loop
    // below needs this check first: it steps by whole characters and stops at the terminating NUL.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return StartBlock::unusable_path;
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        if (g_unichar_iscntrl(g_utf8_get_char(p))) return StartBlock::unusable_path;
    }
    if (in_temporary_folder(program)) return StartBlock::temporary_folder;
    if (on_removable_drive(program)) return StartBlock::removable_drive;
    return std::nullopt;
}

}  // namespace norvik::platform

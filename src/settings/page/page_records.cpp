/*
 * Turns the settings page's JSON into records and the records back into JSON. Reading starts in
 * read_editable_settings, which hands each member to a typed reader; a reader returns an error
 * text or nothing, and the structured ones fill a local value that replaces the target only once
 * it has read whole. Writing goes through editable_json for both the bare values and the full
 * view, and a shared error slot travels down into the sections to report a path that is not text.
 * Section keys come from for_each_field in both directions, so reader and writer stay in step when
 * a section gains a field.
 */
#include "settings/page/page_records.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "commands/arg_reader.h"
#include "core/text_util.h"
#include "core/unicode_text.h"
#include "settings/config_fields.h"

namespace norvik {
namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using commands::type_mismatch;

namespace {

using Error = std::optional<std::string>;

// The branch is chosen at compile time by the exact type of the field, so a new field type needs a
// branch of its own here. The returned text is the error; nothing returned means `out` was set.
template <class T>
Error read_value(const json& v, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) return type_mismatch(v, "a boolean");
        out = v.get<bool>();
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return commands::read_u32(v, out);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return commands::read_u64(v, out);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return commands::read_text(v, out);
    } else if constexpr (std::is_same_v<T, float>) {
        // Whole numbers pass as well: is_number() accepts integers, which are widened to double
        // below.
        if (!v.is_number()) return type_mismatch(v, "f32");
        // Beyond the float range the value saturates (a plain conversion is
        // undefined there); the save then refuses it as out of range.
        const double d = v.get<double>();
        constexpr double kLargest = std::numeric_limits<float>::max();
        // For example 1e39 lies above the largest float, about 3.4e38, and becomes infinity, while
        // -1e39 becomes minus infinity.
        out = d > kLargest    ? std::numeric_limits<float>::infinity()
              : d < -kLargest ? -std::numeric_limits<float>::infinity()
                              : static_cast<float>(d);
    } else if constexpr (std::is_enum_v<T>) {
        if (!v.is_string()) return type_mismatch(v, "a string");
        // The result is dereferenced without a check, so an enum read here relies on its fallback
        // giving a value for whatever text arrives. Only a value that is not a string is an error
        // in this branch.
        out = *enum_from_text_or_fallback<T>(v.get_ref<const std::string&>());
    } else if constexpr (std::is_same_v<T, std::optional<fs::path>>) {
        // An explicit null clears the path. That differs from leaving the key out of a section,
        // which keeps the section's default.
        if (v.is_null()) {
            out.reset();
            return std::nullopt;
        }
        if (!v.is_string()) return type_mismatch(v, "a string");
        out = fs::path(v.get<std::string>());
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        if (!v.is_array()) return type_mismatch(v, "a sequence");
        // Collected aside, so that a bad element halfway through leaves `out` as it was.
        std::vector<std::string> list;
        for (const auto& e : v) {
            std::string s;
            if (auto err = commands::read_text(e, s)) return err;
            list.push_back(std::move(s));
        }
        out = std::move(list);
    } else {
        // The condition depends on T, so it fails only when this branch is really instantiated,
        // that is, for a type none of the branches above handles.
        static_assert(sizeof(T) == 0, "no page reading for this type");
    }
    return std::nullopt;
}

// A section object: every key optional, an absent one takes the section's
// default (never the stored value).
template <class S>
Error read_section(const json& v, std::string_view record, S& out) {
    if (!v.is_object()) return type_mismatch(v, "struct " + std::string(record));
    S section{};
    Error error;
    for_each_field(section, [&](std::string_view key, auto& field) {
        // for_each_field goes on to the remaining fields after a failure; this check skips them
        // and keeps the first message. The lookup runs from field to key, so keys the section
        // doesn't know are ignored and not reported.
        if (error) return;
        if (auto it = v.find(key); it != v.end()) error = read_value(*it, field);
    });
    if (error) return error;
    out = std::move(section);
    return std::nullopt;
}

// A present object without "roots" reads as an empty list, which is not the same as an absent or
// null "search": read_optional then leaves the whole member as none.
Error read_search(const json& v, SearchEditable& out) {
    if (!v.is_object()) return type_mismatch(v, "struct SearchEditable");
    SearchEditable s;
    if (auto it = v.find("roots"); it != v.end()) {
        if (auto e = read_value(*it, s.roots)) return e;
    }
    if (auto it = v.find("read_contents"); it != v.end()) {
        if (auto e = read_value(*it, s.read_contents)) return e;
    }
    out = std::move(s);
    return std::nullopt;
}

// One key that is no category, or one value that is not text, refuses the whole map. Should two
// keys parse to the same category, the one visited later wins.
Error read_destinations(const json& v, std::map<Category, std::string>& out) {
    if (!v.is_object()) return type_mismatch(v, "a map");
    std::map<Category, std::string> map;
    for (const auto& [key, value] : v.items()) {
        auto category = parse_category_key(key);
        if (!category) return category.error();
        std::string text;
        if (auto e = commands::read_text(value, text)) return e;
        map[*category] = std::move(text);
    }
    out = std::move(map);
    return std::nullopt;
}

// An optional member: absent or null reads as none.
template <class T, class Reader>
Error read_optional(const json& values, std::string_view key, std::optional<T>& out, Reader reader) {
    const auto it = values.find(key);
    // `out` is not touched here, so the result is none only because callers pass a member that is
    // still empty.
    if (it == values.end() || it->is_null()) return std::nullopt;
    T value{};
    if (auto e = reader(*it, value)) return e;
    out = std::move(value);
    return std::nullopt;
}

// Lossy on purpose of display: a caller that has to refuse a path that isn't UTF-8 must check
// before calling, as section_json does.
ordered_json path_text(const fs::path& p) { return utf8_lossy(p.native()); }

// Widening a float directly would show its rounding: 0.1f would be written as 0.10000000149011612.
// Going through the shortest text, "0.1", and reading that as a double writes 0.1. Infinity and
// NaN have no JSON number, so they become null.
ordered_json float_json(float v) {
    if (!std::isfinite(v)) return nullptr;
    // The shortest digits that give back this float, as a JSON number.
    char buf[32];
    // The shortest form of a float needs far fewer than 32 characters, so the buffer can't run
    // out.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    double d = 0;
    std::from_chars(buf, r.ptr, d);
    return d;
}

// With strict_paths a path that isn't UTF-8 sets `error`, but the object is still completed with
// null in its place. The caller has to look at `error` before using the result.
template <class S>
ordered_json section_json(const S& s, bool strict_paths, std::optional<std::string>& error) {
    ordered_json j = ordered_json::object();
    for_each_field(s, [&](std::string_view key, const auto& field) {
        using T = std::remove_cvref_t<decltype(field)>;
        if constexpr (std::is_same_v<T, float>) {
            j[std::string(key)] = float_json(field);
        } else if constexpr (std::is_enum_v<T>) {
            j[std::string(key)] = std::string(enum_text(field));
        } else if constexpr (std::is_same_v<T, std::optional<fs::path>>) {
            // Null is also what read_value takes as "no folder", so an unset path survives the
            // round trip.
            if (!field) {
                j[std::string(key)] = nullptr;
            } else if (strict_paths && !is_valid_utf8(field->native())) {
                if (!error) error = "path contains invalid UTF-8 characters";
                j[std::string(key)] = nullptr;
            } else {
                j[std::string(key)] = path_text(*field);
            }
        } else {
            j[std::string(key)] = field;
        }
    });
    return j;
}

template <class T>
ordered_json optional_json(const std::optional<T>& v) {
    return v ? ordered_json(*v) : ordered_json(nullptr);
}

// ordered_json keeps keys in the order they are inserted, so the order of these statements is the
// order of the output. Without strict_paths, `error` is never set and bad bytes in a path are
// converted lossily.
ordered_json editable_json(const EditableSettings& v, bool strict_paths, std::optional<std::string>& error) {
    ordered_json j = ordered_json::object();
    j["destination_root"] = optional_json(v.destination_root);
    // Created as an object explicitly: with no destinations it is written as {} and not null,
    // which read_destinations would refuse.
    ordered_json dests = ordered_json::object();
    for (const auto& [category, text] : v.destinations) dests[std::string(category_key(category))] = text;
    j["destinations"] = std::move(dests);
    j["move_files"] = v.move_files;
    j["watch"] = section_json(v.watch, strict_paths, error);
    j["reminders"] = section_json(v.reminders, strict_paths, error);
    j["pet"] = section_json(v.pet, strict_paths, error);
    j["dnd"] = v.dnd;
    j["personality"] = v.personality;
    if (v.search) {
        // A braced list whose elements are all pairs led by a string becomes a JSON object, not an
        // array.
        j["search"] = ordered_json{{"roots", v.search->roots}, {"read_contents", v.search->read_contents}};
    } else {
        j["search"] = nullptr;
    }
    j["focus"] = v.focus ? section_json(*v.focus, strict_paths, error) : ordered_json(nullptr);
    j["sound"] = v.sound ? section_json(*v.sound, strict_paths, error) : ordered_json(nullptr);
    j["ocr_enabled"] = optional_json(v.ocr_enabled);
    j["allow_low_ram"] = optional_json(v.allow_low_ram);
    j["pause"] = v.pause ? section_json(*v.pause, strict_paths, error) : ordered_json(nullptr);
    j["shortcut"] = v.shortcut ? section_json(*v.shortcut, strict_paths, error) : ordered_json(nullptr);
    j["language"] = v.language ? ordered_json(std::string(enum_text(*v.language))) : ordered_json(nullptr);
    return j;
}

constexpr std::string_view kItalianPersona = kDefaultPersonality;
// displayed_personality recognises a stored default by comparing it with these two texts. After a
// change of wording, a stored copy of the old text no longer matches and is shown as the user's
// own.
constexpr std::string_view kEnglishPersona =
    "You are Norvik, an adult red wisp who lives on the user's desktop and helps keep their documents in order. You "
    "speak English in a sober, friendly tone with a touch of irony, never childish. You answer in 2-4 short, useful "
    "sentences, without long lists, without markdown and without emoji. When you don't know something you say so "
    "plainly: you never make up facts, names, numbers, dates or links.";

}  // namespace

// Any language other than Italian gets the English text. The view points at constants, so it stays
// valid for the whole run.
std::string_view default_personality_text(Language lang) {
    return lang == Language::it ? kItalianPersona : kEnglishPersona;
}

// A wrong type outranks a missing member. With {"destinations": {}, "watch": 5}, the absent
// "move_files" is only noted; "watch" then fails as not being an object, and that is the message
// returned.
std::expected<EditableSettings, std::string> read_editable_settings(const json& values) {
    if (!values.is_object()) return std::unexpected(type_mismatch(values, "struct EditableSettings"));
    EditableSettings out;
    std::optional<std::string_view> missing;
    Error error;
    // The seven required members in the record's order; the first one that
    // is absent is named once nothing else was wrong.
    auto required = [&](std::string_view key, auto&& reader) {
        if (error) return;
        const auto it = values.find(key);
        if (it == values.end()) {
            if (!missing) missing = key;
            return;
        }
        error = reader(*it);
    };
    // Read first and returned at once, so a wrong type here comes before any other complaint.
    if (auto e = read_optional(values, "destination_root", out.destination_root,
                               [](const json& v, std::string& s) { return commands::read_text(v, s); })) {
        return std::unexpected(*e);
    }
    required("destinations", [&](const json& v) { return read_destinations(v, out.destinations); });
    required("move_files", [&](const json& v) { return read_value(v, out.move_files); });
    required("watch", [&](const json& v) { return read_section(v, "WatchConfig", out.watch); });
    required("reminders", [&](const json& v) { return read_section(v, "RemindersConfig", out.reminders); });
    required("pet", [&](const json& v) { return read_section(v, "PetConfig", out.pet); });
    required("dnd", [&](const json& v) { return read_value(v, out.dnd); });
    required("personality", [&](const json& v) { return read_value(v, out.personality); });
    // The optional members are read even when a required one is already known to be missing, since
    // a wrong type among them has to be reported first. Each line is skipped once an error is set.
    if (!error) error = read_optional(values, "search", out.search, read_search);
    if (!error) error = read_optional(values, "focus", out.focus, [](const json& v, FocusConfig& s) {
        return read_section(v, "FocusConfig", s);
    });
    if (!error) error = read_optional(values, "sound", out.sound, [](const json& v, SoundConfig& s) {
        return read_section(v, "SoundConfig", s);
    });
    if (!error) error = read_optional(values, "ocr_enabled", out.ocr_enabled, [](const json& v, bool& b) { return read_value(v, b); });
    if (!error) error = read_optional(values, "allow_low_ram", out.allow_low_ram, [](const json& v, bool& b) { return read_value(v, b); });
    if (!error) error = read_optional(values, "pause", out.pause, [](const json& v, PauseConfig& s) {
        return read_section(v, "PauseConfig", s);
    });
    if (!error) error = read_optional(values, "shortcut", out.shortcut, [](const json& v, ShortcutConfig& s) {
        return read_section(v, "ShortcutConfig", s);
    });
    if (!error) error = read_optional(values, "language", out.language, [](const json& v, UiLanguage& l) { return read_value(v, l); });
    if (error) return std::unexpected(*error);
    if (missing) return std::unexpected(fill("missing field `{}`", {*missing}));
    return out;
}

ordered_json write_editable_settings(const EditableSettings& values) {
    // Only fills the parameter: with strict_paths off nothing is ever stored in it.
    std::optional<std::string> ignored;
    return editable_json(values, false, ignored);
}

std::expected<ordered_json, std::string> write_settings_view(const SettingsView& view) {
    std::optional<std::string> error;
    ordered_json j = ordered_json::object();
    j["values"] = editable_json(view.values, true, error);
    // Checked right after the values because they hold the only paths still in path form. The
    // folders below were already made text when the view was built.
    if (error) return std::unexpected(*error);
    j["portable"] = view.portable;
    j["can_pick_folder"] = view.can_pick_folder;
    j["default_destination"] = optional_json(view.default_destination);
    j["downloads_dir"] = optional_json(view.downloads_dir);
    j["data_dir"] = view.data_dir;
    j["version"] = view.version;
    j["db_available"] = view.db_available;
    j["default_personality"] = view.default_personality;
    const SearchLimits& l = view.search_limits;
    j["search_limits"] = ordered_json{{"max_depth", l.max_depth},         {"max_files", l.max_files},
                                      {"max_seconds", l.max_seconds},     {"max_results", l.max_results},
                                      {"content_max_files", l.content_max_files}, {"content_max_mb", l.content_max_mb}};
    j["ocr"] = ordered_json{{"available", view.ocr.available}, {"languages", view.ocr.languages}, {"missing", view.ocr.missing}};
    j["autostart"] = write_autostart_status(view.autostart);
    j["shortcut_error"] = optional_json(view.shortcut_error);
    j["system_language"] = view.system_language;
    return j;
}

std::expected<std::string, std::string> serialize_settings_view(const SettingsView& view) {
    auto j = write_settings_view(view);
    if (!j) return std::unexpected(j.error());
    // -1 puts everything on one line and false leaves non-ASCII characters as they are. With
    // `replace`, a string holding invalid UTF-8 gets a replacement character, where the default
    // handler would throw.
    return j->dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace norvik

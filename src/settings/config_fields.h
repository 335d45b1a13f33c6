/*
 * Lets one generic callable visit the whole settings record: for_each_section hands over the
 * sections, for_each_field the fields of one, and the callable chooses what to do from the field's
 * type at compile time. Nesting the two reaches every listed field, which is how the start caps
 * large numbers. The EnumTexts tables turn enumerators into texts and back, each with its own rule
 * for an unknown text. A struct field that is not listed here still compiles, but such a walk
 * passes over it silently.
 */
#pragma once
// The shape of `Config` as config.json spells it: each section and each field
// with its JSON key, in declaration order, and the texts of the enumerations.
// The reader and the writer both walk these lists, so the order and the keys
// live in one place.
#include <array>
#include <optional>
#include <string_view>
#include <type_traits>

#include "settings/config.h"

namespace norvik {

// Calls f(key, record_name, section) for every section, in declaration order.
template <class C, class F>
    requires std::is_same_v<std::remove_const_t<C>, Config>
void for_each_section(C& c, F&& f) {
    // f is called by name and never forwarded, so one callable can keep state across all the
    // calls. The section's type changes from call to call, and is const when c is, so f must be
    // generic, such as a lambda taking auto&.
    f("model", "ModelConfig", c.model);
    f("llm", "LlmConfig", c.llm);
    f("extract", "ExtractConfig", c.extract);
    f("organizer", "OrganizerConfig", c.organizer);
    f("pet", "PetConfig", c.pet);
    f("chat", "ChatConfig", c.chat);
    f("watch", "WatchConfig", c.watch);
    f("reminders", "RemindersConfig", c.reminders);
    f("search", "SearchConfig", c.search);
    f("focus", "FocusConfig", c.focus);
    f("sound", "SoundConfig", c.sound);
    f("hardware", "HardwareConfig", c.hardware);
    f("ocr", "OcrConfig", c.ocr);
    f("system", "SystemConfig", c.system);
    f("pause", "PauseConfig", c.pause);
    f("shortcut", "ShortcutConfig", c.shortcut);
    f("ui", "UiConfig", c.ui);
}

// Depends on a template parameter so that the assertion below is judged only when a type reaches
// that branch, not when the template itself is parsed.
template <class>
inline constexpr bool kNotASection = false;

// Calls f(key, field) for every field of a section, in declaration order.
template <class S, class F>
void for_each_field(S& s, F&& f) {
    using T = std::remove_const_t<S>;
    // Constness is stripped from T only for this choice; s keeps it, so a const section yields
    // const fields and a mutable one can be changed in place.
    if constexpr (std::is_same_v<T, ModelConfig>) {
        f("url", s.url); f("sha256", s.sha256); f("size", s.size); f("file_name", s.file_name);
    } else if constexpr (std::is_same_v<T, LlmConfig>) {
        // The key is what ties a field to the user's file: after a rename the old key is unknown,
        // the field reads as absent, and the start's save writes its default over the user's
        // value.
        f("ctx_size", s.ctx_size); f("gpu", s.gpu); f("gpu_failed", s.gpu_failed);
        f("idle_shutdown_secs", s.idle_shutdown_secs); f("temperature", s.temperature); f("seed", s.seed);
        f("mmap", s.mmap); f("threads", s.threads);
    } else if constexpr (std::is_same_v<T, ExtractConfig>) {
        f("max_chars", s.max_chars); f("max_pages", s.max_pages);
    } else if constexpr (std::is_same_v<T, OrganizerConfig>) {
        // Optionals, maps and vectors are handed over whole, an absent optional included, so f has
        // to tell the field types apart itself.
        f("destination_root", s.destination_root); f("destinations", s.destinations);
        f("move_files", s.move_files); f("host_paths_machine", s.host_paths_machine);
        f("folder_language", s.folder_language);
    } else if constexpr (std::is_same_v<T, PetConfig>) {
        f("sleep_idle_minutes", s.sleep_idle_minutes); f("night_start", s.night_start); f("night_end", s.night_end);
        f("tricks", s.tricks); f("climb_windows", s.climb_windows); f("hide_edges", s.hide_edges);
        f("seasonal", s.seasonal); f("size", s.size); f("activity", s.activity);
    } else if constexpr (std::is_same_v<T, ChatConfig>) {
        f("personality", s.personality); f("max_tokens", s.max_tokens);
    } else if constexpr (std::is_same_v<T, WatchConfig>) {
        f("enabled", s.enabled); f("folder", s.folder); f("extensions", s.extensions);
    } else if constexpr (std::is_same_v<T, RemindersConfig>) {
        f("from_time", s.from_time); f("morning_brief", s.morning_brief);
    } else if constexpr (std::is_same_v<T, SearchConfig>) {
        f("roots", s.roots); f("read_contents", s.read_contents); f("max_depth", s.max_depth);
        f("max_files", s.max_files); f("max_seconds", s.max_seconds); f("max_results", s.max_results);
        f("content_max_files", s.content_max_files); f("content_max_bytes", s.content_max_bytes);
        f("roots_machine", s.roots_machine);
    } else if constexpr (std::is_same_v<T, FocusConfig>) {
        f("minutes", s.minutes); f("break_minutes", s.break_minutes);
    } else if constexpr (std::is_same_v<T, SoundConfig>) {
        f("enabled", s.enabled); f("volume", s.volume);
    } else if constexpr (std::is_same_v<T, HardwareConfig>) {
        f("allow_low_ram", s.allow_low_ram); f("model_proposed", s.model_proposed);
    } else if constexpr (std::is_same_v<T, OcrConfig>) {
        f("enabled", s.enabled); f("languages", s.languages);
    } else if constexpr (std::is_same_v<T, SystemConfig>) {
        f("autostart_proposed", s.autostart_proposed); f("autostart_wanted", s.autostart_wanted);
    } else if constexpr (std::is_same_v<T, PauseConfig>) {
        f("enabled", s.enabled); f("minutes", s.minutes);
    } else if constexpr (std::is_same_v<T, ShortcutConfig>) {
        f("enabled", s.enabled); f("keys", s.keys);
    } else if constexpr (std::is_same_v<T, UiConfig>) {
        f("language", s.language); f("welcome_done", s.welcome_done);
    } else {
        // A section added to for_each_section without a branch here stops the build as soon as its
        // fields are walked, instead of being skipped.
        static_assert(kNotASection<T>, "not a section of Config");
    }
}

// Spellings of an enumeration in config.json. `fallback` is the value that an
// unknown text reads as; without one an unknown text is an error.
template <class E>
struct EnumSpelling {
    E value;
    std::string_view text;
};

// Declared but not defined: using an enumeration without a table below is a compile error.
template <class E>
struct EnumTexts;

template <>
struct EnumTexts<GpuMode> {
    // The outer braces are for std::array and the array inside it, the inner ones for each row.
    // The count must grow with the enumeration.
    static constexpr std::array<EnumSpelling<GpuMode>, 2> values{{{GpuMode::automatic, "auto"}, {GpuMode::off, "off"}}};
    static constexpr std::optional<GpuMode> fallback{};
};

template <>
struct EnumTexts<Language> {
    static constexpr std::array<EnumSpelling<Language>, 2> values{{{Language::it, "it"}, {Language::en, "en"}}};
    // Strict: "fr" gives no value, so a language is never picked on the user's behalf.
    static constexpr std::optional<Language> fallback{};
};

template <>
struct EnumTexts<PetSize> {
    static constexpr std::array<EnumSpelling<PetSize>, 3> values{
        {{PetSize::piccola, "piccola"}, {PetSize::grande, "grande"}, {PetSize::normale, "normale"}}};
    // Lenient: an unknown size reads as normale, so one odd word does not make the text an error.
    static constexpr std::optional<PetSize> fallback{PetSize::normale};
};

template <>
struct EnumTexts<PetActivity> {
    static constexpr std::array<EnumSpelling<PetActivity>, 3> values{
        {{PetActivity::calma, "calma"}, {PetActivity::vivace, "vivace"}, {PetActivity::normale, "normale"}}};
    static constexpr std::optional<PetActivity> fallback{PetActivity::normale};
};

template <>
struct EnumTexts<UiLanguage> {
    static constexpr std::array<EnumSpelling<UiLanguage>, 3> values{
        {{UiLanguage::it, "it"}, {UiLanguage::en, "en"}, {UiLanguage::automatic, "auto"}}};
    // An unknown interface language falls back to automatic, unlike the strict Language table
    // above.
    static constexpr std::optional<UiLanguage> fallback{UiLanguage::automatic};
};

template <class E>
constexpr std::string_view enum_text(E value) {
    for (const auto& s : EnumTexts<E>::values) {
        // The view points at a string literal, so it stays valid for the whole run.
        if (s.value == value) return s.text;
    }
    // Reached only by a value that has no row; the caller sees an empty text, not an error.
    return {};
}

// Exact, case-sensitive match; no fallback applied.
template <class E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
    // "auto" gives GpuMode::automatic, while "Auto" and "auto " match no row.
    for (const auto& s : EnumTexts<E>::values) {
        if (s.text == text) return s.value;
    }
    return std::nullopt;
}

// What the settings page and config.json do with a text: the exact value,
// else the fallback of a lenient enumeration (absent for a strict one).
template <class E>
constexpr std::optional<E> enum_from_text_or_fallback(std::string_view text) {
    // "enorme" as a PetSize matches no row and becomes normale; as a GpuMode it comes back absent,
    // and the caller has to treat that as an error.
    if (auto v = enum_from_text<E>(text)) return v;
    return EnumTexts<E>::fallback;
}

}  // namespace norvik

/*
 * Keeps the UI and folder languages in two process-wide atomics and an optional override per
 * thread. The current_ functions ask the override first, so one override governs both languages.
 * LanguageOverride saves and restores the thread's value, so nested ones must end in reverse
 * order, on the thread that made them.
 */
#include "core/language.h"

#include <atomic>

namespace norvik {
namespace {

// Single small values read and written without a lock: a reader sees the old
// or the new language, never a mix.
std::atomic<Language> g_ui_language{Language::en};
std::atomic<Language> g_folder_language{Language::it};
thread_local std::optional<Language> t_override;

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string_view language_tag(Language lang) { return lang == Language::it ? "it" : "en"; }

Language detect_ui_language(std::string_view tag) {
    while (!tag.empty() && is_ascii_space(tag.front())) tag.remove_prefix(1);
    while (!tag.empty() && is_ascii_space(tag.back())) tag.remove_suffix(1);
    // Without a separator end is npos and the whole tag is taken: "it_CH.UTF-8" gives "it", while
    // "ita" fails the size test.
    const auto end = tag.find_first_of("-._@");
    const std::string_view first = tag.substr(0, end);
    if (first.size() == 2 && (first[0] == 'i' || first[0] == 'I') &&
        (first[1] == 't' || first[1] == 'T')) {
        return Language::it;
    }
    return Language::en;
}

void set_ui_language(Language lang) { g_ui_language.store(lang, std::memory_order_relaxed); }
Language ui_language() { return g_ui_language.load(std::memory_order_relaxed); }
void set_folder_language(Language lang) { g_folder_language.store(lang, std::memory_order_relaxed); }

Language current_language() { return t_override ? *t_override : ui_language(); }
Language current_folder_language() {
    return t_override ? *t_override : g_folder_language.load(std::memory_order_relaxed);
}

// saved_ is copied before the overwrite; passing no language suspends an outer override until this
// one ends.
LanguageOverride::LanguageOverride(std::optional<Language> lang) : saved_(t_override) {
    t_override = lang;
}
LanguageOverride::~LanguageOverride() { t_override = saved_; }

}  // namespace norvik

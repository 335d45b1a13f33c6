#pragma once
// The two languages of the program and the rule that picks the member of a
// bilingual text at the moment it is produced.
#include <optional>
#include <string>
#include <string_view>

namespace norvik {

enum class Language { it, en };

// The `ui.language` setting: a fixed language or the system's.
enum class UiLanguage { it, en, automatic };

std::string_view language_tag(Language lang);  // "it" / "en"

// First subtag of a locale-like tag ("it_CH.UTF-8", "it-IT", "IT") decides:
// exactly the two letters i,t (any case) give Italian, everything else English.
Language detect_ui_language(std::string_view tag);

// Process-wide UI language (written by start-up, setup and a settings save).
void set_ui_language(Language lang);
Language ui_language();

// Process-wide folder language, fixed once by the setup step.
void set_folder_language(Language lang);

// The calling thread's override when set, else the process-wide value.
Language current_language();
Language current_folder_language();

// Sets the calling thread's override for its lifetime and restores the
// previous value (which may be "none") when destroyed.
class LanguageOverride {
public:
    explicit LanguageOverride(std::optional<Language> lang);
    ~LanguageOverride();
    LanguageOverride(const LanguageOverride&) = delete;
    LanguageOverride& operator=(const LanguageOverride&) = delete;

private:
    std::optional<Language> saved_;
};

// A user-facing text in both languages.
struct BiText {
    std::string_view it;
    std::string_view en;

    std::string_view in(Language lang) const { return lang == Language::it ? it : en; }
    std::string_view pick() const { return in(current_language()); }
    std::string_view pick_folder() const { return in(current_folder_language()); }
};

inline std::string_view pick(std::string_view it, std::string_view en) {
    return current_language() == Language::it ? it : en;
}

}  // namespace norvik

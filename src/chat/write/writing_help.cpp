/*
 * Prepares two inputs for a writing prompt: a shortened view into the caller's text, which must
 * outlive it, and a language name looked up by its Italian form.
 */
#include "chat/write/writing_help.h"

#include "chat/intent/message_text.h"
#include "core/language.h"
#include "core/unicode_text.h"

namespace norvik::chat {

std::pair<std::string_view, bool> clip_writing_text(std::string_view text) {
    const std::string_view kept = utf8_prefix(text, kWritingTextChars);
    return {kept, kept.size() < text.size()};
}

std::string translation_language(std::string_view italian_name) {
    if (current_language() == Language::it) return std::string(italian_name);
    for (const auto& row : kLanguageNames) {
        if (row.it != italian_name) continue;
        // Split by character, not byte, so a multi-byte first letter stays whole.
        const std::string_view first = utf8_prefix(row.en, 1);
        return to_upper_unicode(first) + std::string(row.en.substr(first.size()));
    }
    return std::string(italian_name);
}

}  // namespace norvik::chat

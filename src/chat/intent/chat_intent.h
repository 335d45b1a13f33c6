#pragma once
// What a chat message asks for, as the keyword rules and the model's router
// decide it. The answer task dispatches on it and logs its log name.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace norvik::chat {

// Where a search is meant to look.
enum class SearchPlace { Archive, Pc, Unspecified };

// What is asked about the attached document.
struct DocumentQuestion {
    enum class Kind { Translate, Summary, Deadlines, Question };
    Kind kind = Kind::Question;
    std::string language;  // Translate: the Italian name of the target language
    bool operator==(const DocumentQuestion&) const = default;
};

// Start with the configured length, start for `minutes`, or stop.
struct FocusRequest {
    enum class Kind { StartConfigured, StartMinutes, Stop };
    Kind kind = Kind::StartConfigured;
    std::uint32_t minutes = 0;  // StartMinutes only, never 0
    bool operator==(const FocusRequest&) const = default;
};

// A request for help with the user's own text.
struct WritingRequest {
    enum class Kind { ComposeMail, ComposeMessage, Proofread, Rewrite, Summary, Translate };
    Kind kind = Kind::ComposeMessage;
    std::string text;    // may be empty: the answer task decides what it applies to
    std::string target;  // Rewrite: the style phrase; Translate: the language's Italian name
    bool operator==(const WritingRequest&) const = default;
};

namespace intent {
struct Conversation { bool operator==(const Conversation&) const = default; };
struct Search { SearchPlace place = SearchPlace::Unspecified; bool operator==(const Search&) const = default; };
struct Reminder { bool operator==(const Reminder&) const = default; };
struct Note { std::string text; bool operator==(const Note&) const = default; };
struct Spending { bool operator==(const Spending&) const = default; };
struct Document { DocumentQuestion question; bool operator==(const Document&) const = default; };
struct Focus { FocusRequest request; bool operator==(const Focus&) const = default; };
struct Calculation { bool operator==(const Calculation&) const = default; };
struct Writing { WritingRequest request; bool operator==(const Writing&) const = default; };
struct Help { bool operator==(const Help&) const = default; };
}  // namespace intent

using ChatIntent = std::variant<intent::Conversation, intent::Search, intent::Reminder, intent::Note, intent::Spending,
                                intent::Document, intent::Focus, intent::Calculation, intent::Writing, intent::Help>;

// "chiacchiera", "cerca nell'archivio", "cerca nel PC", "cerca", "promemoria", "nota",
// "spesa", "documento", "concentrazione", "calcolo", "scrittura", "aiuto".
std::string_view intent_log_name(const ChatIntent& intent);

}  // namespace norvik::chat

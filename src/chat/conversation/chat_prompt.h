#pragma once
// The chat's prompts to the model: the persona, the facts the pet knows about
// itself and the language rule; the conversation request with the recent
// exchanges that fit; the archive answer's request with its numbered context.
// Everything is chosen by the UI language of the moment; nothing in the system
// text changes from call to call, so the server's prompt cache can reuse it.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/conversation/chat_state.h"
#include "settings/config.h"
#include "store/records.h"

namespace norvik::chat {

inline constexpr std::size_t kHistoryChars = 4000;
inline constexpr float kConversationTemperature = 0.6f;
inline constexpr float kArchiveTemperature = 0.3f;

// The personality trimmed; the built-in persona of the UI language when it is
// empty or one of the two built-in texts.
std::string persona_prompt(std::string_view personality);

// What the pet does with dropped files (moved or copied, as the settings say)
// and in the chat, and that it works offline.
std::string_view persona_facts(bool move_files);

// "Se l'utente ti scrive in un'altra lingua, rispondi in quella lingua."
std::string_view language_rule();

// The newest exchanges (at most six) whose questions and answers fit in 4000
// characters together, oldest first.
std::vector<const ChatTurn*> history_that_fits(const std::deque<ChatTurn>& history);

// The whole conversation request: system text, the exchanges that fit, the
// user text; max_tokens from the chat settings, temperature 0.6.
nlohmann::json build_chat_messages(const Config& config, const std::deque<ChatTurn>& history,
                                   std::string_view user_text);

// One line per document ("[#12] Bolletta · Voltara · 2026-03-01 · cartella «/home/anna/Fatture/2026» — …")
// and per note ("Nota del 5/3: …"), joined by line feeds.
std::string archive_context_lines(const std::vector<StoredDocument>& documents, const std::vector<Note>& notes);

// The archive answer's request: persona, facts and rule, the citation
// instructions and the context lines; the question as the user message.
nlohmann::json archive_answer_body(const Config& config, const std::vector<StoredDocument>& documents,
                                   const std::vector<Note>& notes, std::string_view question);

}  // namespace norvik::chat

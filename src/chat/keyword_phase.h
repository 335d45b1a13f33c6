#pragma once
// The keyword phase of the chat's intent decision: the rules tried in order on
// a message before the model's router is asked. None means undecided: the
// message goes to the router.
#include <optional>
#include <string_view>

#include "chat/intent/chat_intent.h"
#include "chat/intent/keyword_matchers.h"

namespace norvik::chat {

// "basta", "stop reading", "ferma la lettura" ...: a request to stop the running
// document reading. The answer task tests it first and, when a reading was
// running, answers "Va bene, smetto di leggere." itself.
bool asks_to_stop_reading(const Words& w);

// The rules from the empty message on: reminders, notes, writing, help,
// spending, focus, calculations, documents, searches and small talk.
// `has_document` tells whether a document is attached to the chat.
std::optional<ChatIntent> keyword_intent(std::string_view message, bool has_document);

}  // namespace norvik::chat

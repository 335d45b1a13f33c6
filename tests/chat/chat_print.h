#pragma once
// Readable values in the chat tests' failure messages.
#include <ostream>

#include "chat/intent/intent_error.h"

namespace norvik::chat {

inline void PrintTo(const IntentError& e, std::ostream* os) { *os << "IntentError(" << e.display() << ")"; }

}  // namespace norvik::chat

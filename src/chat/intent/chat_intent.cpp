/*
 * Maps each alternative of ChatIntent to a fixed Italian name through a visitor; only a search
 * looks at its contents, to name the place. The returned views point at string literals, so they
 * stay valid after the intent is gone.
 */
#include "chat/intent/chat_intent.h"

namespace norvik::chat {

std::string_view intent_log_name(const ChatIntent& intent) {
    // One overload per alternative and no catch-all: an intent added to the variant without a
    // matching overload stops std::visit from compiling.
    struct Names {
        std::string_view operator()(const intent::Conversation&) const { return "chiacchiera"; }
        std::string_view operator()(const intent::Search& s) const {
            switch (s.place) {
            case SearchPlace::Archive: return "cerca nell'archivio";
            case SearchPlace::Pc: return "cerca nel PC";
            // Falls out of the switch to the plain name.
            case SearchPlace::Unspecified: break;
            }
            return "cerca";
        }
        std::string_view operator()(const intent::Reminder&) const { return "promemoria"; }
        std::string_view operator()(const intent::Note&) const { return "nota"; }
        std::string_view operator()(const intent::Spending&) const { return "spesa"; }
        std::string_view operator()(const intent::Document&) const { return "documento"; }
        std::string_view operator()(const intent::Focus&) const { return "concentrazione"; }
        std::string_view operator()(const intent::Calculation&) const { return "calcolo"; }
        std::string_view operator()(const intent::Writing&) const { return "scrittura"; }
        std::string_view operator()(const intent::Help&) const { return "aiuto"; }
    };
    return std::visit(Names{}, intent);
}

}  // namespace norvik::chat

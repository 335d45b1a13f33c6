#pragma once
// The once-a-minute look at the reminders: the morning briefing, or at most
// one reminder told (in the bubble, or through the question window when it
// has a document to open), with one repeat of an unconfirmed notice.
#include <asio/awaitable.hpp>

#include "companions/companion_env.h"
#include "companions/notices/briefing.h"

namespace norvik::companions {

// One run; blocking (the start-up loop awaits it on the blocking pool).
void check_reminders_and_brief(const std::shared_ptr<CompanionEnv>& env);

// Whether a run is worth the blocking pool; cheap, on the caller's thread.
// While the pet cannot speak nothing can be told, so only the user's idle
// time is noted (the briefing waits for a return after hours away) and the
// answer is false: an idle machine is not woken once a minute for nothing.
bool reminders_check_wanted(CompanionEnv& env);

void tell_reminder(const std::shared_ptr<CompanionEnv>& env, const DueReminder& reminder, ToldLevel level,
                   bool remember);

asio::awaitable<void> show_reminder_notice(std::shared_ptr<CompanionEnv> env, std::string line,
                                           std::int64_t document_id, std::int64_t reminder_id, bool remember);

}  // namespace norvik::companions

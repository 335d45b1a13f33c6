/*
 * Keeps two things in step: the wish stored in the settings and the entry held by the system. The
 * settings switch and the proposal both save the wish first, then change the entry on the blocking
 * pool, and undo the wish if the system refuses. The start-up repair works from what it finds: a
 * missing entry follows the settings, an existing one overrides them. The autostart_proposed flag,
 * set with each saved choice, stops the question from being asked again.
 */
#include "settings/autostart/autostart_choice.h"

#include <exception>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/log.h"
#include "core/text_util.h"
#include "settings/command_failure.h"
#include "settings/loggers.h"

namespace norvik {
std::string autostart_choice_subject() {
    return std::string(pick("la scelta dell'avvio con il computer", "your choice about starting with the computer"));
}

std::expected<Config, std::string> save_autostart_choice(SettingsStore& settings, bool wanted) {
    auto saved = settings.update(autostart_choice_subject(), [wanted](Config& c) {
        // Set for a no as well as a yes, and also when the choice comes from the settings switch,
        // so whoever has already decided is not asked.
        c.system.autostart_proposed = true;
        c.system.autostart_wanted = wanted;
    });
    if (!saved) return std::unexpected(saved.error().message);
    return *saved;
}

void repair_autostart(const AutostartHandle* handle, SettingsStore& settings) {
    if (!handle) return;
    const bool wanted = settings.current().system.autostart_wanted;
    auto reading = platform::read_start_entry(handle->entry);
    if (!reading) {
        log::get("norvik_lib::autostart")->warn("avvio con il sistema: lettura non riuscita: {}", reading.error());
        return;
    }
    // With no entry of its own to read, the setting decides. If putting the entry back fails,
    // autostart_wanted stays true and the next check tries again.
    if (!reading->own_present) {
        if (!wanted) return;
        if (auto put = set_autostart_entry(handle, true); !put) {
            settings::commands_log()->warn("avvio con il sistema non rimesso: {}", put.error().text());
        } else {
            settings::commands_log()->info("avvio con il sistema rimesso: la voce mancava (aggiornamento manuale)");
        }
        return;
    }
    // The entry exists, so its state wins over the setting: wanted true with a disabled entry
    // turns autostart_wanted to false instead of switching the entry on again.
    if (reading->enabled == wanted) return;
    const bool actual = reading->enabled;
    auto saved = settings.update(autostart_choice_subject(), [actual](Config& c) { c.system.autostart_wanted = actual; });
    if (!saved) settings::commands_log()->warn("{}", saved.error().message);
}

// The coroutine keeps the pointer and the references across its suspensions, so runtime, handle
// and settings must outlive it.
asio::awaitable<std::expected<AutostartStatus, std::string>> set_autostart(Runtime& runtime,
                                                                           const AutostartHandle* handle,
                                                                           SettingsStore& settings, bool enabled) {
    if (!handle) co_return std::unexpected(AutostartError{AutostartError::Kind::not_available, {}}.text());
    // Copied before the save, since the rollback needs the old autostart_proposed too; otherwise a
    // refused switch would count as an answered proposal.
    const SystemConfig before = settings.current().system;
    if (auto recorded = save_autostart_choice(settings, enabled); !recorded) co_return std::unexpected(recorded.error());

    std::string refusal;
    try {
        auto changed = co_await runtime.run_blocking([handle, enabled] { return set_autostart_entry(handle, enabled); });
        if (changed) {
            settings::commands_log()->info("avvio con il sistema: {}", enabled ? "attivo" : "spento");
            // The status is read back from the system rather than assumed from the request.
            co_return co_await runtime.run_blocking([handle] { return autostart_view(handle); });
        }
        refusal = changed.error().text();
        settings::commands_log()->error("avvio con il sistema: {}", refusal);
    } catch (...) {
        settings::commands_log()->error("avvio con il sistema interrotto: {}", failure_text(std::current_exception()));
        refusal = std::string(kInternalErrorText.pick());
    }
    // Both a refusal and an exception arrive here. If the rollback itself fails, that is only
    // logged, and the caller still gets the original refusal.
    auto restored = settings.update(autostart_choice_subject(), [before](Config& c) { c.system = before; });
    if (!restored) settings::commands_log()->warn("{}", restored.error().message);
    co_return std::unexpected(refusal);
}

bool should_propose_autostart(const AutostartHandle* handle, const Config& settings) {
    // The null test must come first, and the reading of the system entry is last, so it is skipped
    // when an earlier condition already says no. An unreadable entry counts as not enabled.
    return handle && !handle->reason && !settings.system.autostart_proposed && !autostart_enabled(handle);
}

std::expected<void, AutostartError> enable_autostart_blocking(const AutostartHandle* handle) {
    return set_autostart_entry(handle, true);
}

// Used when the answer could not be saved: autostart_proposed is then still unset, so the question
// can really come back.
void say_ask_again_later(const SettingsNeighbours& neighbours, const std::string& message) {
    const std::string text =
        fill(pick("{} Potrei richiedertelo la prossima volta.", "{} I might ask you again next time."), {message});
    neighbours.pet_sound(PetSoundName::error);
    neighbours.pet_say(text, PetMood::error, 7000);
}

asio::awaitable<void> propose_autostart(Runtime& runtime, const AutostartHandle* handle, SettingsStore& settings,
                                        SettingsNeighbours given, std::chrono::milliseconds delay) {
    const SettingsNeighbours n = given.with_fallbacks();
    // Waiting on the timer suspends only this coroutine and holds no thread.
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::use_awaitable);

    AskQuestion question;
    question.text = std::string(pick("Vuoi che mi svegli da sola quando accendi il computer? Puoi cambiare idea in "
                                     "Impostazioni, Sistema.",
                                     "Shall I wake up on my own when you turn on the computer? You can change your "
                                     "mind in Settings, System."));
    question.actions = {{"yes", std::string(pick("Sì", "Yes"))}, {"no", std::string(pick("No, grazie", "No, thanks"))}};
    const AskAnswer answer = co_await n.ask_question(std::move(question));
    // The answer has two layers: an error when the question could not be shown, and an empty value
    // when no choice was made. Neither saves anything, so a later tidy-up may ask again.
    if (!answer) {
        settings::commands_log()->warn("proposta dell'avvio con il sistema non mostrata: {}", answer.error());
        co_return;
    }
    if (!*answer) co_return;
    // Any action other than "yes" is stored as a no.
    const bool wanted = **answer == "yes";
    if (auto saved = save_autostart_choice(settings, wanted); !saved) {
        say_ask_again_later(n, saved.error());
        co_return;
    }
    if (!wanted) co_return;

    std::expected<void, AutostartError> enabled;
    try {
        enabled = co_await runtime.run_blocking([handle] { return enable_autostart_blocking(handle); });
    } catch (...) {
        settings::commands_log()->error("avvio con il sistema interrotto: {}", failure_text(std::current_exception()));
        co_return;
    }
    if (enabled) {
        n.pet_notify(std::string(pick("D'accordo: mi sveglio con il computer.", "All right: I'll wake up with the computer.")),
                     PetMood::success, 4000);
        co_return;
    }
    // Only the wish is taken back. autostart_proposed stays true, so the question does not return,
    // and with the wish at false repair_autostart will not try to add the entry at the next start.
    auto reverted = settings.update(autostart_choice_subject(), [](Config& c) { c.system.autostart_wanted = false; });
    if (!reverted) settings::commands_log()->warn("{}", reverted.error().message);
    n.pet_error(enabled.error().text());
}

}  // namespace norvik

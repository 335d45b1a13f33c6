#pragma once
// The focus session: one record behind one mutex, its clock, and every change
// of it as a pure step: start, stop, the end of a phase, and the answer to
// the question at a phase's end. Each change raises `generation` and yields
// the step the pet then performs, outside the lock.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/clock.h"

namespace norvik::desktop {

enum class PhaseKind : std::uint8_t { work, rest };

struct FocusSession {
    std::optional<PhaseKind> running;  // the phase that runs
    std::uint64_t phase_end = 0;       // session-clock second it ends; 0 when none runs
    std::uint64_t work_secs = 0;
    std::uint64_t break_secs = 0;
    std::uint64_t generation = 0;
    std::optional<PhaseKind> asking;   // the phase whose end is being asked about
    ClockOrigin clock_origin;

    bool active() const { return running.has_value() || asking.has_value(); }
};

// The record as a managed state of its own. A holder that failed while
// holding the lock never poisons it: the record is always used.
class FocusSessionCell {
public:
    explicit FocusSessionCell(ClockOrigin origin) { session_.clock_origin = origin; }
    FocusSessionCell(const FocusSessionCell&) = delete;
    FocusSessionCell& operator=(const FocusSessionCell&) = delete;

    template <class F>
    decltype(auto) with(F&& f) {
        std::lock_guard lock(mutex_);
        return f(session_);
    }
    // The session clock: read before locking.
    std::uint64_t now(DesktopClock& clock) const { return seconds_since(session_.clock_origin, clock); }

private:
    mutable std::mutex mutex_;
    FocusSession session_;  // clock_origin never changes after construction
};

// One step for the pet.
struct FocusPhase {
    enum class Kind : std::uint8_t { Work, Break, AskBreak, AskResume, Stopped };
    Kind kind = Kind::Work;
    std::uint32_t minutes = 0;  // Work, Break
    std::string text;           // AskBreak, AskResume, Stopped
    bool operator==(const FocusPhase&) const = default;
};
// "Work { minutes: 25 }", "AskBreak(\"Fatto: 25 minuti. Pausa di 5 minuti?\")".
std::string debug_form(const FocusPhase& p);

enum class FocusChoice : std::uint8_t { TakeBreak, Again, Resume, Stop };
std::string_view choice_name(FocusChoice c);
// "break", "again", "resume"; every other id, and none, is Stop.
FocusChoice focus_choice_of(const std::optional<std::string>& button_id);

// "1 minuto" / "1 minute", else "{} minuti" / "{} minutes".
std::string format_minutes(std::uint32_t minutes);
// Seconds as minutes: rounded up, at least 1, at most the largest u32.
std::uint32_t minutes_of(std::uint64_t secs);

struct Change {
    std::uint64_t generation = 0;
    std::optional<FocusPhase> step;
};

// Start (any state): work from `minutes` (capped at 180, 0 read as 1), break
// from `break_minutes` (capped at 60, 0 read as 1).
Change start_session(FocusSession& s, std::uint64_t now, std::uint32_t minutes, std::uint32_t break_minutes);
// Stop: none when the session is idle (nothing changes, not even generation).
std::optional<Change> stop_session(FocusSession& s);

struct TickResult {
    std::optional<Change> ended;    // the phase that ended, with its question
    bool active = false;            // a session runs after the tick
    bool work_running = false;      // a work phase runs and was not due
};
TickResult tick_session(FocusSession& s, std::uint64_t now);

// The answer of a question carried by `generation`; none when it no longer
// applies (another change came in between, or the choice does not fit).
std::optional<Change> apply_choice(FocusSession& s, std::uint64_t now, std::uint64_t generation, FocusChoice choice);

// The focus item's label: idle "Concentrazione {} min" with `minutes`, a
// question pending "Interrompi concentrazione", a phase running
// "Interrompi concentrazione ({} min)" with the minutes left.
std::string focus_item_label(const FocusSession& s, std::uint64_t now, std::uint32_t minutes);

}  // namespace norvik::desktop

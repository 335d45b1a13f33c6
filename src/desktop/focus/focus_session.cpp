/*
 * Implements the focus session as a small state machine, together with its texts. A running phase
 * turns into a pending question once the tick reaches its end, and the answer leads to the next
 * phase or to idle; start and stop can cut in at any point. The functions do no locking, so
 * callers run them inside the cell's with(), and times are seconds of the session's own clock. At
 * most one of running and asking is set, and each change raises the generation so that answers to
 * older questions can be told apart.
 */
#include "desktop/focus/focus_session.h"

#include <algorithm>
#include <limits>

#include "core/language.h"
#include "core/text_util.h"

namespace norvik::desktop {
namespace {

constexpr std::uint32_t kLongestWorkMinutes = 180;
constexpr std::uint32_t kLongestBreakMinutes = 60;

constexpr BiText kOneMinute{"1 minuto", "1 minute"};
constexpr BiText kFocusMinutes{"{} minuti", "{} minutes"};
constexpr BiText kAskBreak{"Fatto: {}. Pausa di {}?", "Done: {}. A {} break?"};
constexpr BiText kAskResume{"Si riparte?", "Back to it?"};
constexpr BiText kStoppedByAnswer{"Va bene, mi fermo qui.", "All right, I'll stop here."};
constexpr BiText kStoppedByUser{"Concentrazione interrotta.", "Focus stopped."};
constexpr BiText kIdleLabel{"Concentrazione {} min", "Focus {} min"};
constexpr BiText kAskingLabel{"Interrompi concentrazione", "Stop focus"};
constexpr BiText kRunningLabel{"Interrompi concentrazione ({} min)", "Stop focus ({} min)"};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Compares with the room left before adding, since a wrapped sum would be a small number and
    // the phase would be due at once.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t length_secs(std::uint32_t minutes, std::uint32_t longest) {
    // The product is formed in 64 bits after the cap: 200 minutes of work become 180 * 60 = 10800
    // seconds, and 0 becomes 60.
    return std::uint64_t{minutes == 0 ? 1 : std::min(minutes, longest)} * 60;
}

std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Only quotes and backslashes gain a backslash; other bytes pass unchanged.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

FocusPhase text_step(FocusPhase::Kind kind, std::string_view text) { return {kind, 0, std::string(text)}; }

}  // namespace

std::string debug_form(const FocusPhase& p) {
    switch (p.kind) {
        case FocusPhase::Kind::Work: return "Work { minutes: " + std::to_string(p.minutes) + " }";
        case FocusPhase::Kind::Break: return "Break { minutes: " + std::to_string(p.minutes) + " }";
        case FocusPhase::Kind::AskBreak: return "AskBreak(" + quoted_text(p.text) + ")";
        case FocusPhase::Kind::AskResume: return "AskResume(" + quoted_text(p.text) + ")";
        case FocusPhase::Kind::Stopped: return "Stopped(" + quoted_text(p.text) + ")";
    }
    return {};
}

std::string_view choice_name(FocusChoice c) {
    switch (c) {
        case FocusChoice::TakeBreak: return "TakeBreak";
        case FocusChoice::Again: return "Again";
        case FocusChoice::Resume: return "Resume";
        case FocusChoice::Stop: return "Stop";
    }
    return {};
}

FocusChoice focus_choice_of(const std::optional<std::string>& id) {
    if (!id) return FocusChoice::Stop;
    if (*id == "break") return FocusChoice::TakeBreak;
    if (*id == "again") return FocusChoice::Again;
    if (*id == "resume") return FocusChoice::Resume;
    return FocusChoice::Stop;
}

std::string format_minutes(std::uint32_t minutes) {
    if (minutes == 1) return std::string(kOneMinute.pick());
    return fill(kFocusMinutes.pick(), {std::to_string(minutes)});
}

std::uint32_t minutes_of(std::uint64_t secs) {
    // Dividing before rounding up avoids the overflow that adding 59 first could cause: 61 seconds
    // give 1 + 1 = 2. Zero seconds give 0, which the clamp lifts to 1 before the narrowing cast.
    const std::uint64_t up = secs / 60 + (secs % 60 != 0);
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(up, 1, std::numeric_limits<std::uint32_t>::max()));
}

Change start_session(FocusSession& s, std::uint64_t now, std::uint32_t minutes, std::uint32_t break_minutes) {
    s.work_secs = length_secs(minutes, kLongestWorkMinutes);
    s.break_secs = length_secs(break_minutes, kLongestBreakMinutes);
    s.running = PhaseKind::work;
    s.phase_end = saturating_add(now, s.work_secs);
    s.asking.reset();
    // A question left from the replaced session carries a smaller number, so its answer no longer
    // matches.
    ++s.generation;
    return {s.generation, FocusPhase{FocusPhase::Kind::Work, minutes_of(s.work_secs), {}}};
}

std::optional<Change> stop_session(FocusSession& s) {
    // A pending question counts as active too, so a session between phases can be stopped.
    if (!s.active()) return std::nullopt;
    s.running.reset();
    s.phase_end = 0;
    s.asking.reset();
    ++s.generation;
    return Change{s.generation, text_step(FocusPhase::Kind::Stopped, kStoppedByUser.pick())};
}

TickResult tick_session(FocusSession& s, std::uint64_t now) {
    TickResult r;
    // The end second itself is due: 1500 seconds of work started at 100 end on a tick at 1600.
    // However late the tick comes, it ends one phase only, because the next one starts with an
    // answer.
    if (s.running && now >= s.phase_end) {
        // Kept in a local because running is cleared before the question is chosen.
        const PhaseKind ended = *s.running;
        s.asking = ended;
        s.running.reset();
        s.phase_end = 0;
        ++s.generation;
        FocusPhase step =
            ended == PhaseKind::work
                ? text_step(FocusPhase::Kind::AskBreak, fill(kAskBreak.pick(), {format_minutes(minutes_of(s.work_secs)),
                                                                              format_minutes(minutes_of(s.break_secs))}))
                : text_step(FocusPhase::Kind::AskResume, kAskResume.pick());
        r.ended = Change{s.generation, std::move(step)};
    } else {
        // An empty optional never equals work, so idle and asking sessions give false, as a break
        // does.
        r.work_running = s.running == PhaseKind::work;
    }
    r.active = s.active();
    return r;
}

std::optional<Change> apply_choice(FocusSession& s, std::uint64_t now, std::uint64_t generation, FocusChoice choice) {
    // Every refusal, here and in the cases below, comes before the first write, so a rejected
    // answer leaves the session and its pending question untouched.
    if (s.generation != generation || !s.asking) return std::nullopt;
    FocusPhase step;
    switch (choice) {
        case FocusChoice::TakeBreak:
            if (s.asking != PhaseKind::work) return std::nullopt;
            s.running = PhaseKind::rest;
            s.phase_end = saturating_add(now, s.break_secs);
            step = {FocusPhase::Kind::Break, minutes_of(s.break_secs), {}};
            break;
        case FocusChoice::Again:
            if (s.asking != PhaseKind::work) return std::nullopt;
            [[fallthrough]];
        case FocusChoice::Resume:
            // Again falls through to here with asking at work, so the test must name Resume or it
            // would refuse Again as well.
            if (choice == FocusChoice::Resume && s.asking != PhaseKind::rest) return std::nullopt;
            s.running = PhaseKind::work;
            s.phase_end = saturating_add(now, s.work_secs);
            step = {FocusPhase::Kind::Work, minutes_of(s.work_secs), {}};
            break;
        // Fits after either phase. The tick has already cleared running and phase_end, so clearing
        // asking below leaves the session idle.
        case FocusChoice::Stop:
            step = text_step(FocusPhase::Kind::Stopped, kStoppedByAnswer.pick());
            break;
    }
    s.asking.reset();
    // Makes an answer count once: a start gives generation 1, its phase end 2, and the answer
    // carrying 2 moves it to 3, so a repeat is refused.
    ++s.generation;
    return Change{s.generation, std::move(step)};
}

std::string focus_item_label(const FocusSession& s, std::uint64_t now, std::uint32_t minutes) {
    if (s.running) {
        // Guards the unsigned subtraction while a phase is overdue but not yet ticked; the label
        // then shows 1, the least minutes_of returns.
        const std::uint64_t left = now >= s.phase_end ? 0 : s.phase_end - now;
        return fill(kRunningLabel.pick(), {std::to_string(minutes_of(left))});
    }
    if (s.asking) return std::string(kAskingLabel.pick());
    return fill(kIdleLabel.pick(), {std::to_string(minutes)});
}

}  // namespace norvik::desktop

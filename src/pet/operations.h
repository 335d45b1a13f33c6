#pragma once
// The pet is the program's voice: every other part of the program makes it
// speak, sound, dress, rest or show through these operations and never moves
// the pet window or drives its page itself. Each one takes the pet state's
// lock only for a few field reads or writes, reaches the engine only through
// its inbox, and leaves whatever must wait to a short delayed effect that
// acts only while the token it captured is still current. Callable from any
// thread; none waits for a page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/category.h"
#include "pet/pet_app.h"
// Animation orders, the pet window's rectangle and visibility, send_to_engine.
#include "pet/window_ops.h"

namespace norvik::pet {

// ---- Speech bubble ----

// The text in the bubble now, or once the pet has come out of its hiding
// place (at most 1.5 s later). `progress` is a fraction from 0 to 1.
void pet_say(PetApp& app, std::string text, BubbleMood mood, std::optional<std::uint64_t> ttl_ms,
             std::optional<float> progress = std::nullopt);
// The notify rule on a copy of the text: an error sounds and always shows;
// under Do not disturb other moods show only while the chat bar is open; a
// success sounds. No progress value.
void pet_notify_str(PetApp& app, std::string_view text, BubbleMood mood, std::optional<std::uint64_t> ttl_ms);
// The number of the latest text given to the bubble (every pet_say counts).
std::uint64_t last_bubble_line(PetApp& app);
// A progress line of long work said again with a new value (the notify
// rule), only while the bubble still shows that work's line numbered `line`,
// or shows nothing while the pet is visible: a newer message, a question or
// a chat answer, is never covered. The number of the line now shown; none
// when the bubble was left alone.
std::optional<std::uint64_t> renew_progress_line(PetApp& app, std::uint64_t line, std::string text, float progress);
// A streamed chat answer fills the bubble without a pet_say: it counts as the
// latest line, so progress lines of long work wait for it.
void bubble_taken_by_stream(PetApp& app);
// Places and shows the bubble window, sends the text to the bubble page and
// plans the hide `ttl_ms` + 220 ms later.
void show_bubble(PetApp& app, std::string text, BubbleMood mood, std::optional<std::uint64_t> ttl_ms,
                 std::optional<float> progress);
// Hides the bubble window unless another bubble, hold or hide came since
// `bubble_token` was taken.
void hide_bubble_if_current(PetApp& app, std::uint64_t bubble_token);
// The bubble page fades its text out at once; the window goes 220 ms later
// unless something newer was shown.
void hide_bubble_with_fade(PetApp& app);
// `bubble_hold` of the bubble page: while a bubble with a time to live is
// shown, renews the bubble token (no pending hide acts any more) and returns
// the new value; otherwise none.
std::optional<std::uint64_t> renew_timed_bubble(PetApp& app);
// After a released hold: hides the bubble 2720 ms later unless the token moved on.
void bubble_release_task(PetApp& app, std::uint64_t bubble_token);

// ---- Reaction sounds ----

// Plays the sound when sound is on, no focus work runs, Do not disturb is
// off, the pet is neither hidden for a full-screen program nor asleep, and
// 1.5 s have passed since the last sound that played.
void pet_sound(PetApp& app, PetSound sound);

// ---- Windows beside the pet ----

// The chat bar beside the pet and the bubble standing on it, both inside the
// work area. Nothing happens while the chat bar is closed.
void place_chat_beside_pet(PetApp& app);

// ---- Small operations ----

// Plays `anim` now and goes back to idle after `ms`, unless another
// animation was ordered or a reading holds the pet meanwhile.
void pet_play_for(PetApp& app, PetAnim anim, std::uint64_t ms);
// A message with its mood's sound, subject to Do not disturb.
void pet_notify(PetApp& app, std::string text, BubbleMood mood, std::optional<std::uint64_t> ttl_ms,
                std::optional<float> progress = std::nullopt);
// Confused for 4 s, the error sound, the text as an error for 6 s; always shown.
void pet_error(PetApp& app, std::string text);
void pet_error_str(PetApp& app, std::string_view text);
// A document reading ended: the reading flag goes, the tray item goes, the
// engine decides again.
void finish_reading(PetApp& app);
// Whether an unsolicited message may interrupt the pet now.
bool pet_interruptible(PetApp& app);
// pet_interruptible, and the pet is visible with neither the chat bar nor
// the question window open.
bool pet_free_for_notice(PetApp& app);
// Dresses the pet in a category's outfit (none: undressed) and tells the page.
void set_pet_outfit(PetApp& app, std::optional<Category> outfit);
// Stores Do not disturb, saves state.json at once and tells the engine.
void set_pet_dnd(PetApp& app, bool on);
// Hides a visible pet with its bubble, shows a hidden one.
void toggle_pet_visible(PetApp& app);
// Destroys the preview window if open; the engine decides again.
void close_preview_window(PetApp& app);
// The preview token of the batch shown now.
std::uint64_t current_preview_token(PetApp& app);
// After `ms`, closes the preview unless a newer batch's preview opened meanwhile.
void preview_autoclose_task(PetApp& app, std::uint64_t ms, std::uint64_t preview_token);
// The animation last ordered.
PetAnim current_pet_anim(PetApp& app);
// Opens the chat bar beside the pet in a task of its own; a failure is logged.
void open_chat_bar_soon(PetApp& app);

}  // namespace norvik::pet

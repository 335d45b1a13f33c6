#pragma once
// What the tidy-up asks of the pet and the tray: the pet is its only voice,
// the pet's reading flag keeps the program to one reading at a time, the
// preview opens beside the pet window, and the tray shows a stop-reading
// item while a reading runs. The application fills these with the pet's
// and the tray's own operations; until it does, the defaults log each line
// and keep a reading flag of their own.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/category.h"

namespace norvik::organizer {

enum class BubbleMood { info, progress, error, success };
// The pet's animations the tidy-up plays.
enum class PetAnim { idle, read, confused, happy };

// The pet window in physical pixels, with its scale (physical per logical).
struct PetWindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    double scale = 1.0;
};

struct PetServices {
    // A line in the bubble (pet_say): text, mood, display time in ms, progress 0..1.
    std::function<void(const std::string&, BubbleMood, std::optional<std::uint32_t>, std::optional<float>)> say;
    // The same with the mood's sound, held back under Do not disturb (pet_notify).
    std::function<void(const std::string&, BubbleMood, std::optional<std::uint32_t>, std::optional<float>)> notify;
    // The number of the latest line the bubble got (every say counts).
    std::function<std::uint64_t()> last_line;
    // A progress line said again with a new value (the notify rule) only while
    // the bubble still shows the line numbered by the first argument, or shows
    // nothing: the number of the line now shown, or none when a newer message
    // keeps the bubble.
    std::function<std::optional<std::uint64_t>(std::uint64_t, const std::string&, float)> renew_progress;
    // Confused for 4 s, the error sound and an error bubble for 6 s (pet_error).
    std::function<void(const std::string&)> error;
    // An animation for a while, then back to idle unless a reading holds the pet.
    std::function<void(PetAnim, std::uint32_t)> play_for;
    // An animation until the next one, facing kept.
    std::function<void(PetAnim)> set_anim;
    std::function<void(std::optional<Category>)> set_outfit;
    // Reads the reading flag and sets it in one step: true when this call took it.
    std::function<bool()> try_begin_reading;
    std::function<bool()> is_reading;
    // Clears the reading flag, hides the tray's stop-reading item, refreshes the pet.
    std::function<void()> finish_reading;
    // Adds one to the preview token: a close planned for an older preview lapses.
    std::function<void()> next_preview_token;
    std::function<std::uint64_t()> preview_token;
    // The error sound alone (pet_sound with the error reaction).
    std::function<void()> error_sound;
    std::function<void()> close_preview_window;
    std::function<std::optional<PetWindowRect>()> pet_window_rect;
    // Shows or hides the tray's "Interrompi la lettura" / "Stop reading" item.
    std::function<void(bool)> set_stop_reading_item;
};

// Logs every line (target norvik_lib::pet_state) and keeps its own reading flag.
PetServices logging_pet_services();

// Every unset member taken from logging_pet_services().
PetServices with_logging_defaults(PetServices services);

}  // namespace norvik::organizer

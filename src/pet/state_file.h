#pragma once
// state.json: the wisp's mood, energy and Do not disturb across runs, with
// the time of saving. Read once at start, with the time away made up for;
// written at exit, on every Do-not-disturb switch and by the engine.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "pet/pet_app.h"

namespace norvik::pet {

struct SavedPet {
    Vitals vitals;
    bool dnd = false;
    std::uint64_t saved_at = 0;  // seconds since 1970; 0: unknown
};

// The file's content: an object or an array of the three values; the error
// says why it is not valid.
std::expected<SavedPet, std::string> parse_saved_pet(std::string_view text);
// The pretty-printed file content, without a final line break.
std::string serialize_saved_pet(const SavedPet& saved);

// Mood drifts toward 60 and energy recovers as in sleep for the time away
// (at most 12 hours); both kept within 0..100.
Vitals catch_up(Vitals v, std::int64_t away_seconds);

// Reads `file` into the pet state with the catch-up and records it as the
// state file; missing file: fresh values silently; damaged: one warning.
void restore_pet_state(PetStateCell& state, const std::filesystem::path& file, std::int64_t now_unix,
                       std::optional<std::filesystem::path> skin_dir = std::nullopt);

// Writes the current values; failures are logged. Saves never interleave:
// one lock is held from copying the values to the rename.
void save_pet_state(PetApp& app);
void save_pet_state(PetStateCell& state, std::mutex& save_lock, std::int64_t now_unix);

}  // namespace norvik::pet

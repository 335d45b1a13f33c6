/*
 * Keeps the pet's mood, energy and dnd flag in a JSON file between runs. Restoring reads and
 * checks the file, falls back to default values when that fails, applies the time away and puts
 * the result into the shared state together with the file's path. Saving takes that path from the
 * state, so it writes nothing until a path is there. The values are copied out of the state first
 * and written to disk afterwards.
 */
#include "pet/state_file.h"

#include <cmath>

#include "core/log.h"
#include "core/pretty_json.h"
#include "core/strict_json.h"
#include "core/temporary_name.h"
#include "core/text_util.h"
#include "platform/durable_file.h"

namespace norvik::pet {
namespace {

using json = nlohmann::json;

// Twelve hours in seconds. Mood and energy have settled long before: at 4 points a minute, energy
// goes from 0 to 100 in 25 minutes.
constexpr std::int64_t kLongestAway = 43200;

std::expected<double, std::string> real_number(const json& v, std::string_view what) {
    // Whole numbers pass as well as fractions; null and quoted numbers do not.
    if (!v.is_number()) return std::unexpected("tipo non valido per " + std::string(what) + ": atteso un numero");
    return v.get<double>();
}

// Takes {"mood": 60, "energy": 80} or the positional form [60, 80]. Both values are required in
// either form, and the range is not checked here: restore_pet_state clamps later.
std::expected<Vitals, std::string> read_vitals(const json& v) {
    const json* mood = nullptr;
    const json* energy = nullptr;
    if (v.is_object()) {
        if (!v.contains("mood")) return std::unexpected(std::string("campo mancante: mood"));
        if (!v.contains("energy")) return std::unexpected(std::string("campo mancante: energy"));
        mood = &v.at("mood");
        energy = &v.at("energy");
    } else if (v.is_array()) {
        if (v.size() != 2) return std::unexpected(std::string("vitals: attesi 2 valori"));
        mood = &v[0];
        energy = &v[1];
    } else {
        return std::unexpected(std::string("tipo non valido per vitals: atteso un oggetto"));
    }
    auto m = real_number(*mood, "mood");
    if (!m) return std::unexpected(m.error());
    auto e = real_number(*energy, "energy");
    if (!e) return std::unexpected(e.error());
    return Vitals{*m, *e};
}

std::expected<bool, std::string> read_dnd(const json& v) {
    if (!v.is_boolean()) return std::unexpected(std::string("tipo non valido per dnd: atteso un booleano"));
    return v.get<bool>();
}

std::expected<std::uint64_t, std::string> read_saved_at(const json& v) {
    if (!v.is_number_unsigned()) {
        // A non-negative number may also be held as a signed integer, which is_number_unsigned()
        // does not cover. Negative numbers and fractions, even 5.0, are refused.
        if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
        return std::unexpected(std::string("tipo non valido per saved_at: atteso un intero senza segno"));
    }
    return v.get<std::uint64_t>();
}

// std::clamp lets NaN through, since every comparison with it is false, so callers must rule NaN
// out beforehand.
Vitals clamped(Vitals v) {
    v.mood = std::clamp(v.mood, 0.0, 100.0);
    v.energy = std::clamp(v.energy, 0.0, 100.0);
    return v;
}

}  // namespace

std::expected<SavedPet, std::string> parse_saved_pet(std::string_view text) {
    auto parsed = parse_strict_json(text);
    if (!parsed) return std::unexpected(parsed.error());
    const json& root = *parsed;
    SavedPet out;
    // In an object each of the three keys may be missing and then keeps its default, but a key
    // that is present with a wrong type fails the whole text. Other keys are not looked at.
    if (root.is_object()) {
        if (root.contains("vitals")) {
            auto v = read_vitals(root.at("vitals"));
            if (!v) return std::unexpected(v.error());
            out.vitals = *v;
        }
        if (root.contains("dnd")) {
            auto d = read_dnd(root.at("dnd"));
            if (!d) return std::unexpected(d.error());
            out.dnd = *d;
        }
        if (root.contains("saved_at")) {
            auto s = read_saved_at(root.at("saved_at"));
            if (!s) return std::unexpected(s.error());
            out.saved_at = *s;
        }
        return out;
    }
    if (root.is_array()) {
        // The array form has no names to go by, so all three values must be there, in this order.
        if (root.size() != 3) return std::unexpected(std::string("attesi 3 valori: vitals, dnd, saved_at"));
        auto v = read_vitals(root[0]);
        if (!v) return std::unexpected(v.error());
        auto d = read_dnd(root[1]);
        if (!d) return std::unexpected(d.error());
        auto s = read_saved_at(root[2]);
        if (!s) return std::unexpected(s.error());
        return SavedPet{*v, *d, *s};
    }
    return std::unexpected(std::string("tipo non valido: atteso un oggetto"));
}

std::string serialize_saved_pet(const SavedPet& saved) {
    PrettyJsonWriter w;
    auto real = [&](double v) {
        // JSON has no notation for NaN or infinity.
        if (std::isfinite(v)) w.f64(v);
        else w.null();
    };
    w.begin_object();
    w.key("vitals");
    w.begin_object();
    w.key("mood");
    real(saved.vitals.mood);
    w.key("energy");
    real(saved.vitals.energy);
    w.end_object();
    w.key("dnd");
    w.boolean(saved.dnd);
    w.key("saved_at");
    w.unsigned_integer(saved.saved_at);
    w.end_object();
    return w.take();
}

Vitals catch_up(Vitals v, std::int64_t away_seconds) {
    const std::int64_t away = std::clamp<std::int64_t>(away_seconds, 0, kLongestAway);
    const double m = static_cast<double>(away) / 60.0;
    // Mood closes a share of its gap to 60 that grows with time, from above as well as from below.
    // After 600 seconds m is 10 and the share about 0.28, so a mood of 30 becomes about 38.5,
    // while energy gains 40.
    v.mood += (1.0 - std::exp(-m / 30.0)) * (60.0 - v.mood);
    v.energy += 4.0 * m;
    return clamped(v);
}

void restore_pet_state(PetStateCell& state, const std::filesystem::path& file, std::int64_t now_unix,
                       std::optional<std::filesystem::path> skin_dir) {
    const auto brain = log::get("norvik_lib::pet_state::brain");
    SavedPet saved;
    auto bytes = platform::read_own_file(file);
    if (!bytes) {
        // A missing file is normal on a first run, so only other read errors are logged. Every
        // failing branch leaves `saved` at its defaults, whose saved_at of 0 also skips the
        // catch-up below.
        if (bytes.error() != std::errc::no_such_file_or_directory) {
            brain->warn("{} illeggibile: {}", file.string(), bytes.error().message());
        }
    } else if (!is_valid_utf8(*bytes)) {
        brain->warn("{} illeggibile: {}", file.string(), "il testo non è UTF-8 valido");
    } else if (auto parsed = parse_saved_pet(*bytes); !parsed) {
        brain->warn("{} non valido ({}): stato della zirla da capo", file.string(), parsed.error());
    } else {
        saved = *parsed;
    }
    // Must come before the arithmetic and the clamping, neither of which would remove a NaN. Both
    // values are reset even if only one is bad.
    if (!std::isfinite(saved.vitals.mood) || !std::isfinite(saved.vitals.energy)) saved.vitals = Vitals{};
    Vitals v = saved.vitals;
    if (saved.saved_at != 0) {
        // Converting a larger unsigned value directly would give a negative time and a huge
        // absence; capped, it counts as a save from the future.
        const std::int64_t at = saved.saved_at > static_cast<std::uint64_t>(INT64_MAX)
                                    ? INT64_MAX
                                    : static_cast<std::int64_t>(saved.saved_at);
        // A clock before 1970 or a save from the future counts as no time away.
        const std::int64_t away = now_unix <= 0 ? 0 : (at >= now_unix ? 0 : now_unix - at);
        v = catch_up(v, away);
    }
    // Needed here too, because catch_up does not run when the time of saving is unknown.
    v = clamped(v);
    log::get("norvik_lib::pet_state")
        ->info("zirla: umore {:.0f}, energia {:.0f}, non disturbare {}", v.mood, v.energy, saved.dnd);
    state.with([&](PetState& s) {
        s.mood = v.mood;
        s.energy = v.energy;
        s.dnd = saved.dnd;
        // The path is recorded even when reading failed, so the next successful save replaces a
        // damaged file.
        s.state_path = file;
        if (skin_dir) s.skin_dir = std::move(skin_dir);
    });
}

// `save_lock` is not recursive: a caller that already holds it must not call this.
void save_pet_state(PetStateCell& state, std::mutex& save_lock, std::int64_t now_unix) {
    // One save at a time, from the copy of the values to the rename, so an
    // older copy never lands after a newer one.
    std::lock_guard lock(save_lock);
    std::optional<std::filesystem::path> path;
    SavedPet saved;
    // Path and values are taken in one visit to the state, and the slow disk write happens outside
    // it.
    state.with([&](PetState& s) {
        path = s.state_path;
        saved.vitals = {s.mood, s.energy};
        saved.dnd = s.dnd;
    });
    // A clock at or before 1970 is stored as 0, which restore_pet_state reads as an unknown time.
    saved.saved_at = now_unix > 0 ? static_cast<std::uint64_t>(now_unix) : 0;
    if (!path) return;
    std::filesystem::path json = *path;
    json.replace_extension("json");
    const std::filesystem::path temp = temporary_path_beside(json, "", ".tmp");
    // The temporary file is made in the data folder itself: a folder that
    // vanished is not made again, the save fails.
    if (auto ok = platform::write_file_atomically(*path, serialize_saved_pet(saved), temp); !ok) {
        log::get("norvik_lib::pet_state")->warn("salvataggio di {}: {}", path->string(), ok.error().message());
    }
}

void save_pet_state(PetApp& app) { save_pet_state(app.state, app.save_lock, app.clock.unix_seconds()); }

}  // namespace norvik::pet

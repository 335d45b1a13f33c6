// state.json: reading every shape it may come in, writing it byte for byte,
// and saving so that a crash or a vanished folder never does harm.
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pet/fake_world.h"
#include "pet/state_file.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace norvik::test {
namespace {

// Fixed "now", in seconds, handed to restore_pet_state so that the time away is exact: the
// saved_at of 1699998200 used below lies 1800 seconds, or 30 minutes, before it.
constexpr std::int64_t kNow = 1'700'000'000;

struct ReadCase {
    const char* name;
    std::string text;
    bool valid;
    // The defaults are what a valid text must yield for whatever it leaves out, so "{}" is
    // expected to parse to mood 60, energy 70 and dnd off. Refused texts never get this far, and
    // their rows leave the defaults alone.
    double mood = 60, energy = 70;
    bool dnd = false;
};

TEST(PetStateFile, ReadsObjectsAndArraysAndRefusesEverythingElse) {
    // Vitals may be an object or a pair in the order mood, energy, and the outer value may be an
    // object or a three-element array. Missing top-level keys are fine, but vitals that are
    // present must be complete. The deeply nested row has to come back as an ordinary error: a
    // parser that recursed once per level without a limit could exhaust the stack and end the
    // whole test program.
    const ReadCase cases[] = {
        {"empty object", "{}", true},
        {"whole object", R"({"vitals":{"mood":20.5,"energy":10},"dnd":true,"saved_at":0})", true, 20.5, 10, true},
        {"array form", R"([{"mood":1,"energy":2},true,0])", true, 1, 2, true},
        {"vitals as an array", R"({"vitals":[3,4]})", true, 3, 4},
        {"unknown keys ignored", R"({"x":1,"vitals":{"mood":5,"energy":6,"y":[]}})", true, 5, 6},
        {"white space around", " \r\n\t{}\n ", true},
        {"garbage", "ciao", false},
        {"empty file", "", false},
        {"trailing text", "{} x", false},
        {"two values", "{}{}", false},
        {"repeated key", R"({"dnd":true,"dnd":false})", false},
        {"repeated key inside vitals", R"({"vitals":{"mood":1,"mood":2,"energy":3}})", false},
        {"mood as a string", R"({"vitals":{"mood":"20","energy":10}})", false},
        {"missing energy", R"({"vitals":{"mood":20}})", false},
        {"mood null", R"({"vitals":{"mood":null,"energy":10}})", false},
        {"number too large", R"({"vitals":{"mood":1e400,"energy":10}})", false},
        {"dnd as a number", R"({"dnd":1})", false},
        {"negative saved_at", R"({"saved_at":-1})", false},
        {"fractional saved_at", R"({"saved_at":1.5})", false},
        {"short array", R"([{"mood":1,"energy":2},true])", false},
        {"a bare number", "42", false},
        {"vitals nested 100000 levels", R"({"vitals":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
         false},
    };
    for (const auto& c : cases) {
        const auto parsed = pet::parse_saved_pet(c.text);
        // The error text is read only when parsing failed, because error() may not be called on a
        // result that holds a value. A mismatch ends the test here, so later rows are not tried.
        ASSERT_EQ(parsed.has_value(), c.valid) << c.name << (parsed ? "" : ": " + parsed.error());
        if (!parsed) continue;
        // Exact comparison is intended: the number read from the text must be the same double as
        // the literal in the table.
        EXPECT_EQ(parsed->vitals.mood, c.mood) << c.name;
        EXPECT_EQ(parsed->vitals.energy, c.energy) << c.name;
        EXPECT_EQ(parsed->dnd, c.dnd) << c.name;
    }
}

TEST(PetStateFile, WritesThePrettyLayout) {
    // Pins the exact bytes: two-space indentation, a whole double written with its ".0", and no
    // newline after the closing brace.
    EXPECT_EQ(pet::serialize_saved_pet({{60.0, 70.25}, true, 1234}),
              "{\n  \"vitals\": {\n    \"mood\": 60.0,\n    \"energy\": 70.25\n  },\n  \"dnd\": true,\n"
              "  \"saved_at\": 1234\n}");
    // A value that is not a number is written as null, which reads back as invalid.
    const std::string bad = pet::serialize_saved_pet({{std::nan(""), 1.0}, false, 0});
    EXPECT_NE(bad.find("\"mood\": null"), std::string::npos);
    EXPECT_FALSE(pet::parse_saved_pet(bad));
}

TEST(PetStateFile, RestoreGivesOneWarningAndFreshValuesForABadFile) {
    TempDir dir("norvik-pet-state");
    struct Case {
        const char* name;
        // nullopt means that no file is written at all, which must stay silent; a file with
        // unreadable content must warn instead.
        std::optional<std::string> content;
        const char* warning;  // nullptr: none
        // In the 30-minute row the mood closes 1 - 1/e of its gap to 60, going from 20 to about
        // 45.28, while the energy climbs from 10 to its ceiling of 100. Without a saved_at the
        // stored 20 and 10 come back untouched.
        double mood, energy;
        bool dnd;
    } const cases[] = {
        {"missing file", std::nullopt, nullptr, 60, 70, false},
        {"garbage", "{oops", "non valido", 60, 70, false},
        {"not UTF-8", "{\"x\":\"\xff\"}", "illeggibile", 60, 70, false},
        {"saved 30 minutes ago", R"({"vitals":{"mood":20,"energy":10},"dnd":true,"saved_at":1699998200})", nullptr,
         20 + (1 - std::exp(-1.0)) * 40, 100, true},
        {"no save time: no catch-up", R"({"vitals":{"mood":20,"energy":10}})", nullptr, 20, 10, false},
        {"out of range", R"({"vitals":{"mood":150,"energy":-5}})", nullptr, 100, 0, false},
    };
    for (const auto& c : cases) {
        const auto file = dir / "state.json";
        // The rows share one folder, so the previous row's file has to go or a row without content
        // would read it.
        std::filesystem::remove(file);
        if (c.content) write_file(file, *c.content);
        // Opened before the restore and anew for each row, so that the text checked below belongs
        // to this row alone.
        LogCapture log({"norvik_lib::pet_state::brain"});
        pet::PetStateCell cell;
        pet::restore_pet_state(cell, file, kNow);
        const auto s = cell.copy();
        EXPECT_NEAR(s.mood, c.mood, 1e-9) << c.name;
        EXPECT_NEAR(s.energy, c.energy, 1e-9) << c.name;
        EXPECT_EQ(s.dnd, c.dnd) << c.name;
        // The path is stored even when the file is missing or bad, so that later saves still have
        // a target.
        EXPECT_EQ(s.state_path, file) << c.name;
        const std::string text = log.text();
        if (c.warning) {
            EXPECT_NE(text.find(c.warning), std::string::npos) << c.name << ": " << text;
            // The first and the last newline coincide only if there is at most one, which limits
            // the warning to a single line.
            EXPECT_EQ(text.find('\n'), text.rfind('\n')) << c.name << ": more than one line\n" << text;
        } else {
            EXPECT_EQ(text, "") << c.name;
        }
    }
}

TEST(PetStateFile, SaveWritesBesideATemporaryFileAndReadsBack) {
    TempDir dir("norvik-pet-state");
    World w;
    // save_pet_state takes its target from state_path, so the path must be set before the call.
    w.state.with([&](pet::PetState& s) {
        s.state_path = dir / "state.json";
        s.mood = 33.5;
        s.dnd = true;
    });
    pet::save_pet_state(w.app);
    const auto back = pet::parse_saved_pet(read_file(dir / "state.json"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->vitals.mood, 33.5);
    EXPECT_TRUE(back->dnd);
    // The time stamp has to come from the world's own clock, the one the tests can move.
    EXPECT_EQ(static_cast<std::int64_t>(back->saved_at), w.clock.unix_seconds());
    // Once a save has succeeded, its temporary file must no longer be there.
    EXPECT_FALSE(std::filesystem::exists(dir / "state.json.tmp"));
}

TEST(PetStateFile, ASaveNeverRecreatesAVanishedDataFolder) {
    TempDir dir("norvik-pet-state");
    const auto data = dir / "data";
    std::filesystem::create_directories(data);
    World w;
    w.state.with([&](pet::PetState& s) { s.state_path = data / "state.json"; });
    // Removed only after the path is stored, so the save finds its parent folder gone. Creating
    // missing folders on the way would make the check below fail.
    std::filesystem::remove_all(data);
    LogCapture log({"norvik_lib::pet_state"});
    pet::save_pet_state(w.app);
    EXPECT_FALSE(std::filesystem::exists(data));
    // The failed save is reported in the log and does not throw out of the call.
    EXPECT_TRUE(log.contains("salvataggio di")) << log.text();
}

TEST(PetStateFile, NothingIsSavedWithoutAPath) {
    TempDir dir("norvik-pet-state");
    World w;
    pet::save_pet_state(w.app);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A save killed at any moment leaves the old file or the new one, whole.
TEST(PetStateFile, AKillDuringASaveLeavesTheOldOrTheNewFile) {
    TempDir dir("norvik-pet-state");
    const auto file = dir / "state.json";
    // Mood and saved_at both differ from what the child writes (11 and 1 against 44 and 2), so a
    // mixture of the two files would match neither.
    const std::string old_text = pet::serialize_saved_pet({{11.0, 22.0}, false, 1});
    write_file(file, old_text);
    // The file is not reset between rounds, so later rounds may start from the new content. The
    // kill comes after 200 + (round * 97 % 3000) microseconds: 200 in round 0, 3110 in round 30
    // and 207 in round 31, which spreads the kills over different moments of a save.
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child builds its own cell and mutex after the fork and shares only the file with
            // the parent.
            pet::PetStateCell cell;
            std::mutex lock;
            cell.with([&](pet::PetState& s) {
                s.state_path = file;
                s.mood = 44.0;
                s.energy = 55.0;
            });
            // Saves without end until the signal arrives, so the child never returns into the test
            // framework and runs the remaining tests a second time.
            for (;;) pet::save_pet_state(cell, lock, 2);
        }
        ::usleep(static_cast<useconds_t>(200 + round * 97 % 3000));
        ::kill(child, SIGKILL);
        // Waiting for the child ensures that it is gone before the file is read, and leaves no
        // zombie process behind.
        int status = 0;
        ::waitpid(child, &status, 0);
        const auto parsed = pet::parse_saved_pet(read_file(file));
        ASSERT_TRUE(parsed) << "round " << round << ": " << read_file(file);
        const bool is_old = parsed->vitals.mood == 11.0 && parsed->saved_at == 1;
        const bool is_new = parsed->vitals.mood == 44.0 && parsed->saved_at == 2;
        EXPECT_TRUE(is_old || is_new) << "round " << round;
    }
}

}  // namespace
}  // namespace norvik::test

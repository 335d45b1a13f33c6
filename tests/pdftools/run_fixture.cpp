/*
 * Builds a PdfTools whose neighbours are lambdas that write into the fixture's own fields: pet
 * operations become text lines, opened and revealed paths become strings, tidy-ups become pairs,
 * and questions go to the script. A test drives `tools` and then compares those records. The
 * lambdas hold `this`, so the fixture has to outlive any work the tools still have running.
 */
#include "pdftools/run_fixture.h"

#include <cstdlib>

namespace norvik::test {
namespace fs = std::filesystem;
using namespace pdftools;

namespace {

std::string_view mood_word(BubbleMood m) {
    switch (m) {
        case BubbleMood::info: return "info";
        case BubbleMood::progress: return "progress";
        case BubbleMood::error: return "error";
        case BubbleMood::success: return "success";
    }
    return "?";
}

std::string_view anim_word(PetAnim a) {
    switch (a) {
        case PetAnim::idle: return "idle";
        case PetAnim::read: return "read";
        case PetAnim::happy: return "happy";
        case PetAnim::confused: return "confused";
    }
    return "?";
}

// A message without a time to live is written "-", which keeps the recorded line's word positions
// the same in both cases.
std::string ttl_word(std::optional<std::uint32_t> ttl) { return ttl ? std::to_string(*ttl) : "-"; }

// The Trash lives under the data folder; the tests get a private one, set
// before GIO first looks it up, on the same file system as their files.
const fs::path& private_data_home() {
    // Both statics are set up once, on the first call, so all tests of the process share one Trash
    // and a test that leaves a file there can be seen by the next.
    static const fs::path home = [] {
        static TempDir data("norvik-trash-home");
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        return data.path();
    }();
    return home;
}

}  // namespace

fs::path PdfToolsFixture::trash_files() { return private_data_home() / "Trash" / "files"; }

PdfToolsFixture::PdfToolsFixture() {
    private_data_home();
    PdfToolsNeighbours n;
    n.pet.is_reading = [this] { return pet.reading; };
    n.pet.set_anim = [this](PetAnim a) {
        // Only set_anim moves `reading`, which is_reading hands back to the tools; play_for
        // records a line and leaves it alone.
        pet.reading = a == PetAnim::read;
        pet.add("anim " + std::string(anim_word(a)));
    };
    n.pet.play_for = [this](PetAnim a, std::uint32_t ms) {
        pet.add("play " + std::string(anim_word(a)) + " " + std::to_string(ms));
    };
    n.pet.say = [this](const std::string& text, BubbleMood m, std::optional<std::uint32_t> ttl) {
        pet.add("say " + std::string(mood_word(m)) + " " + ttl_word(ttl) + " " + text);
    };
    n.pet.notify = [this](const std::string& text, BubbleMood m, std::optional<std::uint32_t> ttl) {
        pet.add("notify " + std::string(mood_word(m)) + " " + ttl_word(ttl) + " " + text);
    };
    n.pet.sound = [this](PetSound s) { pet.add(s == PetSound::error ? "sound error" : "sound ask"); };
    n.pet.fade_out_bubble = [this] { pet.add("fade"); };
    n.questions = questions.window();
    n.tidy.begin_tidy_up = [this](std::vector<fs::path> paths, bool quiet) {
        tidy_ups.emplace_back(std::move(paths), quiet);
        return TidyStart::Started;
    };
    n.tidy.reveal_in_explorer = [this](const fs::path& p) -> std::expected<void, std::string> {
        revealed.push_back(p.string());
        return {};
    };
    // Opening never starts a program in the tests; a file that is gone fails.
    n.shell_open = [this](const fs::path& p) -> std::expected<void, std::string> {
        if (!fs::exists(p)) return std::unexpected("apertura non riuscita: " + p.string() + " non esiste");
        opened.push_back(p.string());
        return {};
    };
    tools = std::make_shared<PdfTools>(runtime, accepted, std::move(n));
    // Read through `this` at each call, so a test may set `portable` after the tools are built.
    tools->portable = [this] { return portable; };
}

}  // namespace norvik::test

// Showing a file or folder: the file manager first, then the default
// application on the folder, and both reasons when neither works.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/reveal_file.h"

namespace norvik::app {
namespace {
namespace fs = std::filesystem;

TEST(RevealOrOpen, TheFileManagerFirstThenTheFolderWithTheDefaultApplication) {
    // Builds a fake step that records its call before succeeding or failing, so refused attempts
    // are logged too. It holds `log` by reference, so the vector must outlive the step.
    const auto step = [](std::vector<std::string>& log, const char* name, bool works) -> PathStep {
        return [&log, name, works](const fs::path& p) -> std::expected<void, std::string> {
            log.push_back(std::string(name) + " " + p.string());
            if (works) return {};
            return std::unexpected(std::string(name) + " rifiutato");
        };
    };
    const struct {
        bool reveal_works, open_works;
        // Compared whole and in order: with `reveal_works` true, the single entry proves the
        // second step was not called, even though it would have worked.
        std::vector<std::string> steps;
        std::string error;  // empty: success
    } cases[] = {
        {true, true, {"reveal /d/Da riordinare"}, ""},
        {false, true, {"reveal /d/Da riordinare", "open /d/Da riordinare"}, ""},
        {false, false, {"reveal /d/Da riordinare", "open /d/Da riordinare"},
         "reveal rifiutato; nemmeno l'applicazione predefinita apre /d/Da riordinare: open rifiutato"},
    };
    for (const auto& c : cases) {
        // A new log for each case, shared by both steps so that it captures their relative order.
        std::vector<std::string> log;
        const auto r = reveal_or_open("/d/Da riordinare", "/d/Da riordinare", step(log, "reveal", c.reveal_works),
                                      step(log, "open", c.open_works));
        EXPECT_EQ(log, c.steps);
        // `error()` may only be read when `r` holds no value, so success is mapped to an empty
        // string first.
        EXPECT_EQ(r ? std::string() : r.error(), c.error);
    }
}

}  // namespace
}  // namespace norvik::app

#pragma once
// The program's watch over the pet page, held on the main loop: the
// deadline for the first drawing of each skin handed over, then the page's
// answers for the rest of its life. A skin that has not drawn by the
// deadline, or a page that stops answering, is set aside for the shipped
// skin and the page started afresh in a new process (its own may be stuck
// painting). The shipped skin is never set aside, and a skin is set aside
// once a run: a page with the shipped skin that stops answering is only
// started afresh, and one whose first drawing does not come is logged.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "pet/skin/first_drawing.h"
#include "pet/skin/page_answers.h"
#include "shell/main_thread.h"

namespace norvik::app {

class App;

class PetPageWatch : public std::enable_shared_from_this<PetPageWatch> {
public:
    explicit PetPageWatch(App& app) : app_(app) {}

    // From any thread; the work is done on the main loop.
    void served(std::filesystem::path folder);
    void drawn();

private:
    bool tick();
    void ask(std::uint64_t number);
    void first_drawing_late(const std::filesystem::path& folder);
    void stuck(const std::filesystem::path& folder);
    // Whether the folder holds the shipped skin, or the installed one after
    // it has already been set aside this run.
    bool shipped(const std::filesystem::path& folder) const;
    // The installed skin moved aside off the main loop, then the page
    // started afresh.
    void set_aside_and_restart();

    App& app_;
    pet::FirstDrawingDeadline deadline_;
    pet::PageAnswers answers_;
    std::optional<std::filesystem::path> serving_;  // the folder of the skin the page was handed last
    std::unique_ptr<shell::MainLoopTimer> timer_;
    bool set_aside_ = false;
};

}  // namespace norvik::app

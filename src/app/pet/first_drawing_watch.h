#pragma once
// The program's side of the pet page's first drawing: the deadline is held
// on the main loop, and a skin that has not drawn by then is set aside for
// the shipped one and the page started afresh in a new process (its own may
// be stuck painting). The shipped skin is never set aside, and the skin is
// set aside once a run: a shipped skin that did not draw either is logged.
#include <filesystem>
#include <memory>

#include "pet/skin/first_drawing.h"
#include "shell/main_thread.h"

namespace norvik::app {

class App;

class FirstDrawingWatch : public std::enable_shared_from_this<FirstDrawingWatch> {
public:
    explicit FirstDrawingWatch(App& app) : app_(app) {}

    // From any thread; the work is done on the main loop.
    void served(std::filesystem::path folder);
    void drawn();

private:
    bool tick();
    void give_up(const std::filesystem::path& folder);

    App& app_;
    pet::FirstDrawingDeadline deadline_;
    std::unique_ptr<shell::MainLoopTimer> timer_;
    bool set_aside_ = false;
};

}  // namespace norvik::app

#pragma once
// The pet's double click, which opens the chat bar, recognised from the pet
// window's own button events by the display's time stamps (see
// DoubleClickJudge), not by the page's word, which comes 400 ms after the
// second click and times the clicks by when the page handled them. The keys
// typed from the second press on are held for the bar; clicks that become
// a third click, a tease or a drag, or a press elsewhere meanwhile, give
// them back at once, to the window the user has chosen.
#include <memory>

#include "pet/input/double_click_judge.h"
#include "platform/display_time.h"
#include "shell/page_pointer.h"

namespace norvik::shell {
class Shell;
}

namespace norvik::pet {

struct PetApp;

class PetDoubleClicks {
public:
    // Takes the shell's page-pointer hook. Main thread; `shell` and `app`
    // outlive it.
    PetDoubleClicks(shell::Shell& shell, PetApp& app);
    ~PetDoubleClicks();
    PetDoubleClicks(const PetDoubleClicks&) = delete;
    PetDoubleClicks& operator=(const PetDoubleClicks&) = delete;

private:
    void on_pointer(const shell::PagePointer& pointer);
    void settle(platform::DisplayTime now);
    void act(const ClickVerdict& verdict);

    shell::Shell& shell_;
    PetApp& app_;
    DoubleClickJudge judge_;
    std::unique_ptr<platform::DisplayTimeWait> wait_;
};

}  // namespace norvik::pet

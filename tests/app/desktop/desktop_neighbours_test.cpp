// The desktop's links to its neighbours when a neighbour is there and when
// it is not.
#include <gtest/gtest.h>

#include "app/desktop/desktop_neighbours.h"
#include "companions/ask/ask_state.h"
#include "core/runtime.h"
#include "desktop/clock.h"
#include "desktop/desktop_app.h"

namespace norvik::app {
namespace {

class DesktopLinks : public ::testing::Test {
protected:
    void SetUp() override {
        wire_desktop_services(desktop, states);
    }
    // Puts a question with these buttons in the question window; its waiting side.
    std::shared_ptr<companions::AnswerBox> open_question(const std::vector<std::string>& ids) {
        auto box = std::make_shared<companions::AnswerBox>(runtime.executor());
        ask->with([&](companions::AskState::Open& o) {
            companions::AskQuestion q{1, "?", {}};
            for (const auto& id : ids) q.actions.push_back({id, id});
            o.pending = q;
            o.waiter = box;
        });
        return box;
    }
    bool still_waiting() {
        return ask->with([](companions::AskState::Open& o) { return o.waiter != nullptr; });
    }

    Runtime runtime;
    ManagedStates states;
    desktop::SystemDesktopClock clock;
    std::shared_ptr<desktop::DesktopApp> app =
        std::make_shared<desktop::DesktopApp>(runtime, clock, [](std::function<void()>) {});
    desktop::DesktopApp& desktop = *app;
    std::shared_ptr<companions::AskState> ask = std::make_shared<companions::AskState>(runtime.executor());
};

TEST_F(DesktopLinks, AStartOrStopOfFocusWithdrawsOnlyTheFocusQuestion) {
    const std::vector<std::string> focus_ids{"again", "resume"};
    // Without the question window nothing happens.
    desktop.questions.withdraw_if_has_action(focus_ids);
    states.manage(ask);
    desktop.questions.withdraw_if_has_action(focus_ids);  // no open question

    struct Row {
        std::vector<std::string> buttons;
        bool withdrawn;
    };
    const Row rows[] = {
        {{"break", "again", "stop"}, true},
        {{"resume", "stop"}, true},
        {{"yes", "later"}, false},        // the active-break question
        {{"undo", "keep"}, false},        // any other asker's
        {{"Again", "RESUME"}, false},     // ids compare exactly
    };
    for (const auto& row : rows) {
        const auto box = open_question(row.buttons);
        desktop.questions.withdraw_if_has_action(focus_ids);
        EXPECT_EQ(still_waiting(), !row.withdrawn) << row.buttons.front();
        // A withdrawn question ends without an answer: nothing can answer it any more.
        EXPECT_EQ(box->send("x"), !row.withdrawn) << row.buttons.front();
    }
}

TEST_F(DesktopLinks, WithoutThePetTheDesktopFindsItQuietAndInterruptsNothing) {
    EXPECT_FALSE(desktop.pet.dnd());
    EXPECT_FALSE(desktop.pet.reading());
    EXPECT_FALSE(desktop.pet.interruptible());
    EXPECT_EQ(desktop.pet.anim_and_reading().reading, 2);
    // The voice, the window and the chat bar's opening do nothing and do not fail.
    desktop.pet.notify("x", pet::BubbleMood::info, 1000);
    desktop.pet.say("x", pet::BubbleMood::error, 1000);
    desktop.pet.toggle_visible();
    desktop.pet.spawn_open_chat();
    desktop.tidy.stop_reading();
}

}  // namespace
}  // namespace norvik::app

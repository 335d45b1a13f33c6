/*
 * Feeds the pet window's pointer events to the judge and carries out its verdicts. Each event goes
 * through on_pointer to act, which may release or hold typed keys, open the chat bar, or start a
 * wait on the display's clock. When that wait ends, settle asks the judge again and passes the new
 * verdict back to act.
 */
#include "pet/window/pet_double_clicks.h"

#include "pet/loggers.h"
#include "pet/operations.h"
#include "pet/pet_app.h"
#include "pet/window_port.h"
#include "shell/shell.h"

namespace norvik::pet {

PetDoubleClicks::PetDoubleClicks(shell::Shell& shell, PetApp& app) : shell_(shell), app_(app) {
    shell_.on_page_pointer([this](const std::string& label, const shell::PagePointer& pointer) {
        if (label == label::wisp) on_pointer(pointer);
    });
}

// The hook's function captures this object, so it has to be taken off before the object goes.
PetDoubleClicks::~PetDoubleClicks() {
    // Keys still held go on when the shell, which holds them, ends.
    shell_.on_page_pointer(nullptr);
}

void PetDoubleClicks::on_pointer(const shell::PagePointer& pointer) {
    switch (pointer.kind) {
        case shell::PagePointer::Kind::press: act(judge_.press(pointer.time, pointer.x_root, pointer.y_root)); break;
        case shell::PagePointer::Kind::motion: act(judge_.motion(pointer.time, pointer.x_root, pointer.y_root)); break;
        case shell::PagePointer::Kind::release:
            act(judge_.release(pointer.time, pointer.x_root, pointer.y_root));
            break;
    }
}

void PetDoubleClicks::settle(platform::DisplayTime now) {
    wait_.reset();
    const auto since = judge_.holding_since();
    // A press elsewhere since the keys began to be held outranks the double click, so it is looked
    // for before the judge may settle.
    if (since && shell_.pressed_elsewhere_after(*since)) {
        pet_state_log()->info("zirla: doppio clic lasciato, l'utente ha cliccato altrove");
        act(judge_.chose_elsewhere());
        return;
    }
    act(judge_.settled(now));
}

void PetDoubleClicks::act(const ClickVerdict& verdict) {
    const auto& n = app_.neighbours;
    // Either neighbour function may be unset, and its step is then skipped. Keys are let go before
    // a new hold begins, so one verdict can end a hold and start another.
    if (verdict.let_keys_go && n.chat_typing_not_expected) n.chat_typing_not_expected();
    if (verdict.hold_keys && n.expect_chat_typing) n.expect_chat_typing(*judge_.holding_since());
    if (verdict.double_click) {
        pet_state_log()->debug("zirla: doppio clic, apro la chat");
        open_chat_bar_soon(app_);
    }
    if (verdict.settle_at) {
        // Assigning the new wait destroys the previous one, so at most one is kept.
        wait_ = platform::when_display_time_reaches(*verdict.settle_at, [this](platform::DisplayTime now) {
            settle(now);
        });
        // Without the display's clock (no X) the double click is taken as it is.
        if (!wait_) settle(*verdict.settle_at);
    }
}

}  // namespace norvik::pet

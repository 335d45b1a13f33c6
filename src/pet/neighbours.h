#pragma once
// What the pet asks of its neighbours: the chat bar opens beside it, the pet
// menu pops up, the tray shows the stop-reading item while a reading runs.
// The chat and the desktop integration fill these when they join; an empty
// member is logged by its caller and otherwise skipped.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace norvik::pet {

struct PetNeighbours {
    // open_chat_bar: creates or shows the chat window beside the pet and
    // starts its warm-up; the failure text otherwise. Runs on the task pool.
    std::function<std::expected<void, std::string>()> open_chat_bar;
    // expect_chat_typing: the keys typed from now on are the chat bar's,
    // though it opens later, asked for by the user's press at the display's
    // time `asked_at` (a later press into another window wins); from any
    // thread, at once.
    std::function<void(std::uint32_t asked_at)> expect_chat_typing;
    // chat_typing_not_expected: the bar expected will not come after all:
    // the keys held for it go on at once to the window with the focus.
    std::function<void()> chat_typing_not_expected;
    // show_pet_menu: pops up the pet's own menu at the pointer; it reports
    // its own failures. `closed` runs once when the menu has gone, or when
    // none opened; on any thread.
    std::function<void(std::function<void()> closed)> show_pet_menu;
    // set_stop_reading_item: shows or hides the tray's stop-reading item.
    std::function<void(bool shown)> set_stop_reading_item;
};

}  // namespace norvik::pet

#pragma once
// The page's values as a settings page shows a record: the required members
// from the record, the optional ones left out.
#include "settings/page/page_records.h"

namespace norvik::test {

inline EditableSettings page_of(const Config& c) {
    EditableSettings v;
    v.destination_root = c.organizer.destination_root ? std::optional(c.organizer.destination_root->string()) : std::nullopt;
    v.destinations = c.organizer.destinations;
    v.move_files = c.organizer.move_files;
    v.watch = c.watch;
    v.reminders = c.reminders;
    v.pet = c.pet;
    v.personality = c.chat.personality;
    return v;
}

}  // namespace norvik::test

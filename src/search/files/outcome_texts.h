#pragma once
// What the user reads about a search of the PC's folders: the card of each file
// found, the chat's answer, and the notes on why and how far the search went.
// Every text is chosen by the UI language at the moment of the call.
#include <cstdint>
#include <optional>
#include <string>

#include "search/hit.h"
#include "search/files/folder_walk.h"

namespace norvik::search {

// The card of a file: its name, its folder ("· trovato nel testo" for a text hit)
// and its local date.
Hit file_hit_detail(const FileHit& hit, std::int64_t card_id);

// The chat's answer when the search is over, found or not.
std::string file_search_answer(const WalkOutcome& outcome);

// Why the search stopped early, or none.
std::optional<std::string> file_search_stop_note(const WalkOutcome& outcome);

// How far the search inside the files went, or none when every candidate was read.
std::optional<std::string> file_search_content_note(std::uint32_t read, std::uint32_t unread);

}  // namespace norvik::search

#pragma once
// The tidy-up joined to its neighbours both ways: what the tidy-up asks of
// the question window, the tray's undo item and the proposal of starting
// with the computer, and what the companions and the PDF tools ask of the
// tidy-up. Neighbours start after the tidy-up's state exists, so each one is
// looked up among the managed states when it is needed, never kept.
#include <filesystem>
#include <vector>

#include "core/managed_states.h"
#include "core/runtime.h"
#include "organizer/tidy_start.h"

namespace norvik::companions { struct TidySeam; }
namespace norvik::organizer { struct TidyNeighbours; }

namespace norvik::app {

// ask_question, refresh_undo_item, autostart_proposable and propose_autostart;
// reveal_file falls back on open_folder with the file's folder.
void wire_neighbour_seams(ManagedStates& states, Runtime& runtime, organizer::TidyNeighbours& neighbours);

// A reading of `paths` through the tidy-up of this run (refused before the
// setup step has made it).
organizer::TidyStart start_tidy_up(ManagedStates& states, std::vector<std::filesystem::path> paths, bool quiet);

// The companions' side: arrivals accepted in the watched folder start a
// reading, archived documents open, files show in the file manager.
companions::TidySeam companions_tidy_seam(ManagedStates& states);

}  // namespace norvik::app

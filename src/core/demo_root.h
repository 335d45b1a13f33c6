#pragma once
// The folder of the demo documents: set once, when demo mode prepares it,
// and read by the tidy-up, the calendar export and the PC search. Unset in
// every run that is not a demo.
#include <filesystem>
#include <optional>

namespace norvik {

// The demo folder of this run, or none.
std::optional<std::filesystem::path> demo_documents_root();

// Records the demo folder; false (and nothing changes) when one is already set.
bool set_demo_documents_root(std::filesystem::path folder);

}  // namespace norvik

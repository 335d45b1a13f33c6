#pragma once
// The root of the sample documents of a demo run: a process-wide cell written
// once by the setup step. A set cell also tells its readers that this is a demo
// run, so they keep their work inside it.
#include <filesystem>
#include <optional>

namespace norvik {

// The stored root, or none in a normal run.
std::optional<std::filesystem::path> demo_documents_root();

// Stores the root; a second call keeps the first value and logs a warning.
void set_demo_documents_root(const std::filesystem::path& root);

}  // namespace norvik

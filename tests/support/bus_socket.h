#pragma once
// Whether a test's own bus daemon takes connections yet.
#include <filesystem>

namespace norvik::test {

// True once something listens at the Unix socket `socket`. The daemon binds
// the socket, which makes the file appear, a moment before it listens; on a
// busy machine that moment can be long, and a connection tried in it is
// refused, so the file's existence alone says nothing.
bool bus_listening(const std::filesystem::path& socket);

}  // namespace norvik::test

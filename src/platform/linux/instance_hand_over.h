#pragma once
// A later start handing itself over to the first copy through its socket,
// within one bound, and why it did not when it did not.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvik::platform {

struct HandOver {
    enum class Outcome { heard, busy, failed };
    Outcome outcome = Outcome::failed;
    // Why it was not heard, for the user; empty when it was.
    std::string why;
};

// Where the first listens: asked again at each try, since a first that holds
// its lock may not have said so yet.
using SocketOf = std::function<std::optional<std::filesystem::path>()>;

HandOver hand_over(const SocketOf& socket_of, const std::vector<std::string>& args);

}  // namespace norvik::platform

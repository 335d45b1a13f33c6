#pragma once
// The question window as the asking sequence uses it: created beside the
// pet, told when it goes, destroyed, and the events to the pages. The
// program's implementation carries each request to the main thread; tests
// use their own.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "companions/companion_env.h"

namespace norvik::companions {

struct AskWindowRequest {
    std::uint64_t id = 0;   // the question the window is for
    double height = 132;    // logical pixels; the width is 320
    std::optional<PetWindowRect> pet;  // none: centred
    bool focus = false;
};

struct AskCreateError {
    bool label_taken = false;  // a window labelled `ask` is still there
    std::string text;
};

class AskWindows {
public:
    virtual ~AskWindows() = default;
    using Created = std::expected<void, AskCreateError>;
    // Creates the `ask` window on ask.html, visible, without taking the
    // keyboard unless `focus`; `on_destroyed(id)` runs once when it goes (by
    // the user's hand or by destroy()). `done` runs once, on any thread.
    virtual void create(const AskWindowRequest& request, std::function<void(std::uint64_t id)> on_destroyed,
                        std::function<void(Created)> done) = 0;
    // Destroys the `ask` window when there is one; `done` (may be empty)
    // gets the failure text.
    virtual void destroy(std::function<void(std::expected<void, std::string>)> done) = 0;
    // Sends an event to every page that listens; any thread.
    virtual std::expected<void, std::string> emit(std::string_view event, const nlohmann::json& payload) = 0;
};

}  // namespace norvik::companions

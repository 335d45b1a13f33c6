#pragma once
// What the setup step hands to the start-up task.
#include <optional>
#include <string>

namespace norvik::app {

struct StartupTaskInputs {
    std::optional<std::string> archive_notice;  // said as an error line
    std::optional<std::string> model_notice;    // said as an information line
    bool config_damaged = false;
    std::optional<std::string> demo_notice;     // said once the demo greeting was read
};

}  // namespace norvik::app

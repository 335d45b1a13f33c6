#include "app/startup.h"

namespace norvik::app {

std::string joined_warnings(const std::vector<StartupNotice>& notices) {
    std::string out;
    for (const auto& n : notices) {
        if (n.level != StartupNotice::Level::warning) continue;
        out += "\n\n";
        out += n.text;
    }
    return out;
}

}  // namespace norvik::app

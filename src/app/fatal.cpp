#include "app/fatal.h"

#include <cstdlib>
#include <fstream>

#include "core/log.h"
#include "platform/message_box.h"

namespace norvik::app {

void write_startup_error_file(const std::filesystem::path& folder, const std::string& message) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::ofstream out(folder / kStartupErrorFile, std::ios::binary | std::ios::trunc);
    if (out) out << message << '\n';
}

void fatal_startup_error(const std::optional<std::filesystem::path>& folder, const std::string& message) {
    if (log::initialized()) {
        log::get("norvik_lib")->error("{}", message);
        log::flush();
    }
    if (folder) write_startup_error_file(*folder, message);
    platform::show_message_box("Norvik", message);
    std::exit(1);
}

}  // namespace norvik::app

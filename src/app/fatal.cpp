#include "app/fatal.h"

#include <cstdlib>

#include "core/log.h"
#include "platform/display.h"
#include "platform/durable_file.h"
#include "platform/message_box.h"
#include "shell/window_icon.h"

namespace norvik::app {

void write_startup_error_file(const std::filesystem::path& folder, const std::string& message) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Replaced whole by a new file: a FIFO at its name would hold the start,
    // and a link there would carry the message into someone else's file.
    (void)platform::write_file_atomically(folder / kStartupErrorFile, message + "\n");
}

void show_start_message(const std::string& text) {
    // The shell's windows take the squirrel the same way; a box may come
    // before the shell, or instead of it.
    if (platform::open_display()) shell::use_squirrel_window_icon();
    platform::show_message_box("Norvik", text);
}

void report_failed_start(const std::optional<std::filesystem::path>& folder, const std::string& message) {
    if (log::initialized()) {
        log::get("norvik_lib")->error("{}", message);
        log::flush();
    }
    if (folder) write_startup_error_file(*folder, message);
    show_start_message(message);
}

void fatal_startup_error(const std::optional<std::filesystem::path>& folder, const std::string& message) {
    report_failed_start(folder, message);
    std::exit(1);
}

}  // namespace norvik::app

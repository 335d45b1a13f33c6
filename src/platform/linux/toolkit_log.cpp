/*
 * Sends GLib's structured log records, and so those of the libraries that log through it, to the
 * application's own loggers, one name per log domain.
 */
#include "platform/toolkit_log.h"

#include <string>

#include <glib.h>

#include "core/log.h"

namespace norvik::platform {
namespace {

GLogWriterOutput write_to_log(GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer) {
    std::string domain = "glib";
    std::string message;
    for (gsize i = 0; i < n_fields; ++i) {
        const std::string_view key = fields[i].key;
        // A negative length marks a NUL-terminated string, the only form read here.
        if (fields[i].length >= 0) continue;  // binary field: not text
        if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
        else if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
    }
    auto lg = log::get(domain);
    // The level is a set of bits that may carry extra flags, so it is tested by mask, gravest
    // first.
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) lg->error("{}", message);
    else if (level & G_LOG_LEVEL_WARNING) lg->warn("{}", message);
    else if (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) lg->info("{}", message);
    else lg->debug("{}", message);
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_toolkit_log_to_file() { g_log_set_writer_func(write_to_log, nullptr, nullptr); }

}  // namespace norvik::platform

#pragma once
// Reading config.json into a `Config`: anything missing takes its default and
// unknown keys are skipped, but a wrong type, a number out of range, a
// repeated key or an unknown value of a strict enumeration makes the whole
// text unreadable.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "settings/config.h"

namespace norvik {

struct ConfigReadError {
    std::string message;  // the fault and where: "... at line 3 column 12"
    std::size_t line = 0;
    std::size_t column = 0;
};

// Reads a JSON text. Only spaces, tabs, line feeds and carriage returns may
// follow the value; a byte-order mark is not white space.
std::expected<Config, ConfigReadError> deserialize_config(std::string_view text);

// The same rules for the raw bytes of a file: bytes that are not valid UTF-8
// are a read error too.
std::expected<Config, ConfigReadError> deserialize_config_for_save(std::string_view bytes);

}  // namespace norvik

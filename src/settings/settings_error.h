#pragma once
#include <string>

namespace norvik {

struct SettingsError {
    enum class Kind {
        io,           // the disk refused: the message says why
        folder_gone,  // the folder that holds config.json no longer exists
    };
    Kind kind = Kind::io;
    std::string message;
};

}  // namespace norvik

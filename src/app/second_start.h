#pragma once
// A start that found another copy running on its data folder.
#include <optional>
#include <string>

#include "platform/single_instance.h"

namespace norvik::app {

// Why that start ends as a failed start, in the user's words: the copy was
// not reached, is busy, or runs on another computer. Nothing when the copy
// heard it and this start just ends.
std::optional<std::string> unreached_copy_text(const platform::InstanceClaim& claim);

}  // namespace norvik::app

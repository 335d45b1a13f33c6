#pragma once
// Whether a file with the same content was tidied before, and where that copy
// lies now: a copy on this computer counts while its file is present; a copy
// made on another computer cannot be checked from here and counts only when
// no present copy on this computer exists.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "organizer/batch.h"

namespace norvik {
class Store;
}

namespace norvik::organizer {

class ProbeSession;

// Digest (hexadecimal, any case) to the copy; never fails, blocks (archive
// query and file checks): call it from blocking work.
using ArchiveLookup = std::function<std::optional<DuplicateOf>(const std::string& digest)>;

ArchiveLookup find_archived_copies(std::shared_ptr<Store> store, std::string machine,
                                   std::shared_ptr<ProbeSession> probes);

}  // namespace norvik::organizer

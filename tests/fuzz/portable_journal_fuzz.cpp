// The portable clean-up's journal, found on the stick after a run that did
// not end well: any bytes read as a journal or a refusal, and a journal read
// writes out and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/portable/journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvik::desktop;
    const auto journal = read_journal(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!journal) return 0;
    const auto again = read_journal(journal_json(*journal));
    if (!again || !(*again == *journal)) std::abort();
    return 0;
}

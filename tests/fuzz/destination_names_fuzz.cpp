// Destination templates and file names from any text: nothing may crash, and
// every name made stays one harmless component that fits the byte limit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text_util.h"
#include "llm/classify/analysis.h"
#include "organizer/destinations/templates.h"
#include "organizer/naming/proposed_names.h"
#include "organizer/naming/safe_names.h"

namespace {

// Aborts unless the name could be one path component: not empty, not a dot entry, no slash or NUL,
// valid UTF-8 and within the byte limit.
void check_name(const std::string& name) {
    using norvik::organizer::kMaxNameBytes;
    if (name.empty() || name.size() > kMaxNameBytes || name == "." || name == ".." ||
        name.find('/') != std::string::npos || name.find('\0') != std::string::npos || !norvik::is_valid_utf8(name)) {
        std::abort();
    }
}

}  // namespace

// Uses the same bytes in every role: as a template, as a name to clean, and as the fields of an
// analysis from which names are proposed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    using namespace norvik::organizer;
    if (auto t = check_destination_template(text)) {
        // The values are fixed, so only the template varies from input to input.
        const PlaceholderValues values{"cartella", "2024", "03", norvik::Category::fatture};
        for (const auto segment : t->segments) (void)expand_placeholders(segment, &values);
    } else {
        (void)t.error().message();
    }
    const std::string safe = safe_file_name(text, 100);
    // An empty result is accepted here, while check_name refuses one.
    if (!safe.empty() && safe.size() > kMaxNameBytes) std::abort();
    norvik::classify::Analysis a;
    a.nuovo_nome = text;
    a.tipo = text;
    a.mittente = text;
    // Twelve bytes leave room for more than a ten-character date, and the cut may fall inside a
    // UTF-8 character.
    a.data_documento = text.substr(0, 12);
    check_name(proposed_file_name(a, text));
    check_name(to_check_file_name(text));
    return 0;
}

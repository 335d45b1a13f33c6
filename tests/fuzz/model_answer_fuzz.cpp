// The model's classification answer: whatever text comes back, reading it
// throws nothing, and what it yields keeps the limits the rest relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text_util.h"
#include "core/unicode_text.h"
#include "fuzz/fuzz_require.h"
#include "llm/classify/parse.h"

using norvik::fuzz::require;

namespace {

void require_text(std::string_view text) { require(norvik::is_valid_utf8(text)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvik;
    using namespace norvik::classify;
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    const auto got = parse_classification(answer, "documento.pdf");
    if (!got) {
        require_text(got.error().text);
        return 0;
    }
    const Analysis& a = got->analysis;
    require(a.originale == "documento.pdf");
    require(a.parole_chiave.size() <= kMaxKeywords);
    require(a.scadenze.size() <= kMaxDeadlines);
    require(utf8_length(a.riassunto) <= kSummaryChars);
    if (a.importo_centesimi) require(*a.importo_centesimi >= 1 && *a.importo_centesimi <= 100'000'000);
    if (a.data_documento) require(a.data_documento->size() == 10);
    for (const auto& d : a.scadenze) {
        require(d.data.size() == 10);
        require(!d.descrizione.empty());
        require_text(d.descrizione);
    }
    for (const auto& k : a.parole_chiave) require_text(k);
    require_text(a.nuovo_nome);
    require_text(a.riassunto);
    require_text(got->folder_name);
    if (a.tipo) require_text(*a.tipo);
    if (a.mittente) require_text(*a.mittente);
    // The preview page receives it as JSON: writing it must not throw either.
    (void)analysis_to_json(a).dump();
    return 0;
}

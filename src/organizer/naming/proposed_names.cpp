/*
 * Builds file names for tidied documents from the model's analysis or, when that gives nothing
 * usable, from the original name. A valid date with a type or a sender gives a dated name;
 * otherwise the model's own name is cleaned and used. Both ways end in assemble, which fits the
 * parts into the byte limit. The extension is taken from the original file, so a proposal cannot
 * change it.
 */
#include "organizer/naming/proposed_names.h"

#include <chrono>

#include "core/language.h"
#include "core/unicode_text.h"
#include "organizer/naming/safe_names.h"

namespace norvik::organizer {
namespace {

constexpr std::size_t kNameChars = 100;
constexpr std::size_t kExtensionChars = 16;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Expects digits only, which the caller has checked; at most four are passed, so the int cannot
// overflow.
int number(std::string_view digits) {
    int n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return n;
}

// The base cut so that prefix, base, dot and extension fit the byte limit
// of every name; a cut base that leaves nothing falls back to the fixed word.
std::string assemble(std::string_view prefix, std::string base, const std::string& extension) {
    const std::size_t tail = extension.empty() ? 0 : extension.size() + 1;
    // The sizes are unsigned, so the comparison comes first: a plain subtraction would wrap to a
    // huge room when prefix and extension fill the limit. With no prefix and "pdf", the room is
    // the limit minus 4, dot included.
    const std::size_t room = kMaxNameBytes > prefix.size() + tail ? kMaxNameBytes - prefix.size() - tail : 0;
    if (base.size() > room) {
        std::string_view cut = take_bytes(base, room);
        while (!cut.empty() && (cut.back() == '.' || cut.back() == ' ')) cut.remove_suffix(1);
        base = cut.empty() ? std::string(default_document_word()) : std::string(cut);
    }
    std::string name(prefix);
    name += base;
    if (!extension.empty()) {
        name += '.';
        name += extension;
    }
    return name;
}

std::string original_extension(std::string_view original_name) {
    const auto split = split_extension(original_name);
    return split.extension ? clean_extension(*split.extension) : std::string();
}

}  // namespace

// Splits at the last dot: "a.tar.gz" gives "a.tar" and "gz". A leading dot (".profile") or a
// trailing one ("note.") does not count, and the whole name is then the stem.
SplitName split_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {name, std::nullopt};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string clean_extension(std::string_view extension) {
    std::string kept;
    // Composing first lets a letter and its separate accent pass the filter as one character,
    // where the accent alone could be dropped.
    for_each_char(to_nfc(extension), [&](char32_t c) {
        if (is_unicode_alnum(c)) append_utf8(kept, c);
        return true;
    });
    // Lower-casing comes before the cut because it can change the number of characters.
    return std::string(take_chars(to_lower_unicode(kept), kExtensionChars));
}

std::string name_part(const std::optional<std::string>& value, bool lower_case) {
    if (!value) return {};
    std::string part = safe_file_name(*value, kNameChars);
    if (lower_case) part = to_lower_unicode(part);
    for (char& c : part) {
        // Hyphens inside a part leave the underscore free to separate the parts: "Comune di Roma"
        // becomes "Comune-di-Roma".
        if (c == ' ') c = '-';
    }
    return part;
}

std::optional<std::string> valid_document_date(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view t = trim_unicode(*text);
    // The length test comes first, so the fixed positions read below exist. Only the form
    // YYYY-MM-DD passes, with blanks around it allowed.
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!is_digit(t[i])) return std::nullopt;
    }
    const int year = number(t.substr(0, 4));
    const int month = number(t.substr(5, 2));
    const int day = number(t.substr(8, 2));
    if (year < 1900 || year > 2100 || month < 1 || month > 12 || day < 1) return std::nullopt;
    // The month's real last day settles leap years: 2024-02-29 is accepted, 2023-02-29 refused.
    // The month must already be in range here.
    const std::chrono::year_month_day_last last{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                                                std::chrono::last};
    if (static_cast<unsigned>(day) > static_cast<unsigned>(last.day())) return std::nullopt;
    return std::string(t);
}

std::string proposed_file_name(const classify::Analysis& analysis, std::string_view original_name) {
    const std::string extension = original_extension(original_name);
    const auto date = valid_document_date(analysis.data_documento);
    const std::string type = name_part(analysis.tipo, true);
    const std::string sender = name_part(analysis.mittente, false);

    std::string base;
    // A date alone says too little, so it needs a type or a sender beside it. With both, the base
    // reads "2024-03-05_fattura_Comune-di-Roma"; an empty part is skipped along with its
    // underscore.
    if (date && (!type.empty() || !sender.empty())) {
        std::string dated = *date;
        for (const std::string* part : {&type, &sender}) {
            if (part->empty()) continue;
            dated += '_';
            dated += *part;
        }
        base = safe_file_name(dated, kNameChars);
    } else {
        const std::string_view model_name = trim_unicode(analysis.nuovo_nome);
        const auto split = split_extension(model_name);
        // Only these endings are taken off, in either case: "bolletta.PDF" loses its ending, while
        // "Contratto v1.2" keeps ".2", which is part of the name.
        const bool known = split.extension && [&] {
            const std::string e = to_lower_unicode(*split.extension);
            return e == "pdf" || e == "docx" || e == "txt" || e == "md";
        }();
        base = safe_file_name(known ? split.stem : std::string_view(analysis.nuovo_nome), kNameChars);
    }
    // Cleaning can leave nothing, and then the original name's stem supplies the base.
    if (base.empty()) base = default_document_name(split_extension(original_name).stem, kNameChars);
    return assemble({}, std::move(base), extension);
}

std::string to_check_file_name(std::string_view original_name) {
    const std::string_view prefix = BiText{"da_verificare_", "to_check_"}.pick_folder();
    std::string base = default_document_name(split_extension(original_name).stem, kNameChars);
    // The prefix is passed on its own so that an overlong name is shortened in its base and the
    // mark at the front survives.
    return assemble(prefix, std::move(base), original_extension(original_name));
}

}  // namespace norvik::organizer

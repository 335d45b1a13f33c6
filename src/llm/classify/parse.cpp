/*
 * Reads the model's answer into a Classification, forgiving in the details and strict in the
 * frame. parse_classification cuts out the JSON object, parses it and passes each member through a
 * small cleaner for dates, amounts, senders or categories. Only unreadable JSON, a root that is no
 * object or a missing file analysis is an error, which classify_document answers with its retry;
 * other unusable members end up empty, absent or as `altro`. The helpers hand on pointers and
 * views into the parsed JSON, so it must outlive them.
 */
#include "llm/classify/parse.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/language.h"
#include "core/strict_json.h"
#include "core/unicode_text.h"
#include "llm/classify/prompt.h"

namespace norvik::classify {
namespace {

using nlohmann::json;

// Gives null for a missing key and also for a value that is no object, so callers can chain it
// with string_of without checking. A JSON null comes back as a valid pointer, which string_of then
// turns away.
const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string_view> string_of(const json* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return std::string_view(value->get_ref<const std::string&>());
}

// ASCII digits only, and an empty text fails; this is what refuses empty groups such as the middle
// of "1..2".
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> read_decimal(std::string_view digits) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number beyond 64 bits sets `ec`, and the end check refuses a partly read text.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// 2000 is a leap year, 1900 is not.
bool is_leap(std::uint64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::uint64_t days_in_month(std::uint64_t year, std::uint64_t month) {
    switch (month) {
    case 2: return is_leap(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    // Any other number also gets 31 days, so the month must be checked to be 1 to 12 before this
    // is called.
    default: return 31;
    }
}

// Compared with whole lower-case words, so the dotted spellings need entries of their own.
constexpr std::array<std::string_view, 17> kCompanyForms = {
    "spa", "srl", "snc", "sas", "ltd", "inc", "llc", "plc", "srls", "ltd.", "inc.", "gmbh",
    "s.p.a.", "s.r.l.", "s.n.c.", "s.a.s.", "s.r.l.s."};

bool strip_prefix(std::string& s, std::string_view prefix) {
    if (s.size() < prefix.size() || !s.starts_with(prefix)) return false;
    s.erase(0, prefix.size());
    return true;
}

bool strip_suffix(std::string& s, std::string_view suffix) {
    if (s.size() < suffix.size() || !s.ends_with(suffix)) return false;
    s.erase(s.size() - suffix.size());
    return true;
}

// Separators "," or "." between digit groups: "1.234.567" but never "12.34" or "1,234.567".
std::optional<std::uint64_t> integer_part(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const bool commas = text.find(',') != std::string_view::npos;
    const bool points = text.find('.') != std::string_view::npos;
    if (!commas && !points) return all_digits(text) ? read_decimal(text) : std::nullopt;
    // The caller has already cut off the decimals, so two kinds of separator left here cannot both
    // be grouping.
    if (commas && points) return std::nullopt;
    const char separator = commas ? ',' : '.';
    std::string digits;
    std::size_t start = 0;
    bool first = true;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        const std::string_view group = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!all_digits(group)) return std::nullopt;
        // The first group has one to three digits, each later one exactly three: "1.234.567" gives
        // 1234567, while "12.34" fails at "34".
        if (first ? group.size() > 3 : group.size() != 3) return std::nullopt;
        digits.append(group);
        first = false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return read_decimal(digits);
}

// With both signs present the rightmost one is decimal: ',' in "1.234,56", '.' in "1,234.56". A
// sign that occurs several times on its own is grouping. A single comma is decimal whatever
// follows, but a single point before exactly three digits is grouping, so "1.234" means 1234.
std::optional<char> decimal_separator(std::string_view text) {
    const std::size_t last_comma = text.rfind(',');
    const std::size_t last_point = text.rfind('.');
    const auto npos = std::string_view::npos;
    if (last_comma != npos && last_point != npos) return last_comma > last_point ? ',' : '.';
    if (last_comma != npos) return std::count(text.begin(), text.end(), ',') == 1 ? std::optional<char>(',') : std::nullopt;
    if (last_point != npos) {
        if (std::count(text.begin(), text.end(), '.') != 1) return std::nullopt;
        return text.size() - last_point - 1 == 3 ? std::nullopt : std::optional<char>('.');
    }
    return std::nullopt;
}

// The limits are in cents, so the largest accepted amount is 1,000,000.00.
std::optional<std::int64_t> within_amount_range(std::int64_t cents) {
    if (cents < 1 || cents > 100'000'000) return std::nullopt;
    return cents;
}

}  // namespace

// Missing text and text of white space alone both give none, so callers have a single empty case.
std::optional<std::string> clean_text(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string out = collapse_white_space(*text);
    if (out.empty()) return std::nullopt;
    return out;
}

bool is_placeholder_value(std::string_view lower_text) {
    static constexpr std::array<std::string_view, 12> kPlaceholders = {
        "-", "nd", "n/a", "n/d", "null", "none", "nessuno", "unknown", "sconosciuto", "non indicato", "not specified",
        "non specificato"};
    return std::find(kPlaceholders.begin(), kPlaceholders.end(), lower_text) != kPlaceholders.end();
}

// Used for the type and the sender, where a model tends to write a filler word for "unknown". The
// other texts pass through clean_text only and keep such words.
std::optional<std::string> optional_text(const json* value) {
    auto text = clean_text(string_of(value));
    if (!text || is_placeholder_value(to_lower_unicode(*text))) return std::nullopt;
    return text;
}

// The four-digit part decides the order: "2024-3-5" and "5/3/2024" both give "2024-03-05".
// Day-first is the only reading when the year comes last, so "03/25/2024" fails on month 25.
// Two-digit years are refused, and the separators may be mixed.
std::optional<std::string> normalize_date(std::string_view text) {
    const std::string_view trimmed = trim_unicode(text);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The loop runs one step past the end so that the last part is stored too.
    for (std::size_t i = 0; i <= trimmed.size(); ++i) {
        if (i == trimmed.size() || trimmed[i] == '.' || trimmed[i] == '-' || trimmed[i] == '/') {
            parts.push_back(trimmed.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() != 3 || !std::all_of(parts.begin(), parts.end(), all_digits)) return std::nullopt;
    std::string_view year_part, month_part, day_part;
    if (parts[0].size() == 4) {
        year_part = parts[0], month_part = parts[1], day_part = parts[2];
    } else if (parts[2].size() == 4) {
        day_part = parts[0], month_part = parts[1], year_part = parts[2];
    } else {
        return std::nullopt;
    }
    const auto year = read_decimal(year_part);
    const auto month = read_decimal(month_part);
    const auto day = read_decimal(day_part);
    if (!year || !month || !day) return std::nullopt;
    // The order matters: days_in_month is called only once year and month are known to be in
    // range.
    if (*year < 1900 || *year > 2100 || *month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) {
        return std::nullopt;
    }
    return fmt::format("{:04}-{:02}-{:02}", *year, *month, *day);
}

// A deadline without a valid date is dropped, one without a description gets a default in the
// folder language, which keeps `descrizione` from being empty.
std::optional<Deadline> parse_deadline(const json& element) {
    const auto date_text = string_of(member(element, "data"));
    if (!date_text) return std::nullopt;
    auto date = normalize_date(*date_text);
    if (!date) return std::nullopt;
    auto description = clean_text(string_of(member(element, "descrizione")));
    if (!description) description = std::string(BiText{"Scadenza", "Deadline"}.pick_folder());
    return Deadline{std::move(*date), std::move(*description)};
}

// "€ 1.234,56" loses its blank and its sign; the comma is decimal, so the fraction is 56 and
// "1.234" gives 1234 units: 123456 cents.
std::optional<std::int64_t> parse_amount_cents(std::string_view text) {
    std::string compact;
    // White space inside the number goes too, so "1 234,50" is read as 1234,50.
    for (const auto piece : split_unicode_white_space(text)) compact.append(piece);
    std::string s = to_lower_unicode(compact);

    const bool euro_sign_first = strip_prefix(s, "€");
    // "€" takes three bytes in UTF-8, as many as "eur", so a shorter rest has no further currency
    // mark to lose.
    if (!euro_sign_first || s.size() >= 3) {
        strip_suffix(s, "€");
        // "euro" must go before "eur": otherwise "euro100" would become "o100" and be refused
        // below.
        strip_prefix(s, "euro");
        strip_suffix(s, "euro");
        strip_prefix(s, "eur");
        strip_suffix(s, "eur");
    }
    // A minus sign or any other leftover character ends here, so negative amounts give none.
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == ',' || c == '.'; })) {
        return std::nullopt;
    }

    std::string_view integer_text = s;
    std::uint64_t fraction = 0;
    if (const auto separator = decimal_separator(s)) {
        const std::size_t at = s.rfind(*separator);
        const std::string_view fraction_text = std::string_view(s).substr(at + 1);
        // An empty fraction is allowed: "12," counts as 12.00. A single digit means tenths, so
        // "12,5" adds 50 cents.
        if (fraction_text.size() > 2 || (!fraction_text.empty() && !all_digits(fraction_text))) return std::nullopt;
        if (fraction_text.size() == 1) fraction = static_cast<std::uint64_t>(fraction_text[0] - '0') * 10;
        if (fraction_text.size() == 2) fraction = *read_decimal(fraction_text);
        integer_text = std::string_view(s).substr(0, at);
    }
    const auto units = integer_part(integer_text);
    if (!units) return std::nullopt;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Tested before the multiplication, so that units * 100 + fraction still fits a signed 64-bit
    // number.
    if (*units > (max - fraction) / 100) return std::nullopt;
    return within_amount_range(static_cast<std::int64_t>(*units * 100 + fraction));
}

std::optional<std::int64_t> amount_cents_of_number(double value) {
    // Checked before the cast below, because converting a NaN or a double too large for the
    // integer type is undefined.
    if (!std::isfinite(value) || value <= 0 || value > 1'000'000) return std::nullopt;
    // Rounding is needed because 19.99 * 100 falls just under 1999 in a double and a plain cast
    // would give 1998. A value such as 0.001 rounds to 0 and is refused.
    return within_amount_range(static_cast<std::int64_t>(std::round(value * 100)));
}

// Words of up to three characters stay as they are, since they are often initials or short
// particles. The cut follows the first character, not the first byte, so an accented capital stays
// whole.
std::string title_case_word(std::string_view word) {
    if (utf8_length(word) <= 3) return std::string(word);
    std::size_t first_end = 0;
    next_char(word, first_end);
    return std::string(word.substr(0, first_end)) + to_lower_unicode(word.substr(first_end));
}

// "ALFA BETA - S.R.L." loses "S.R.L.", then the lone "-", and becomes "Alfa Beta". Company forms
// are removed only from the end, one word after another; a sender made of nothing else gives none.
std::optional<std::string> clean_sender(std::string_view text) {
    std::vector<std::string_view> words = split_unicode_white_space(text);
    while (!words.empty()) {
        std::string_view last = words.back();
        while (!last.empty() && (last.front() == ',' || last.front() == '-')) last.remove_prefix(1);
        const std::string lower = to_lower_unicode(last);
        const bool company = std::find(kCompanyForms.begin(), kCompanyForms.end(), lower) != kCompanyForms.end();
        if (!lower.empty() && !company) break;
        words.pop_back();
    }
    std::string sender;
    for (const auto word : words) {
        if (!sender.empty()) sender += ' ';
        sender.append(word);
    }
    while (!sender.empty() && (sender.back() == ' ' || sender.back() == ',' || sender.back() == '-')) sender.pop_back();
    if (sender.empty()) return std::nullopt;
    // One lower-case letter is enough to keep the spelling as written; only text without any is
    // put into title case.
    if (has_lowercase_char(sender)) return sender;
    std::string titled;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = sender.find(' ', start);
        if (start > 0) titled += ' ';
        titled += title_case_word(std::string_view(sender).substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    return titled;
}

// Accepts Italian and English names, some in singular and plural, as whole words. A missing,
// non-text or unknown value falls back to `altro`.
Category category_from_answer(const json* value) {
    const auto text = string_of(value);
    if (!text) return Category::altro;
    const std::string key = to_lower_unicode(trim_unicode(*text));
    if (key == "lavoro" || key == "work") return Category::lavoro;
    if (key == "viaggio" || key == "viaggi" || key == "travel") return Category::viaggio;
    if (key == "scuola" || key == "school") return Category::scuola;
    if (key == "fatture" || key == "fattura" || key == "invoice" || key == "invoices") return Category::fatture;
    if (key == "personale" || key == "personal") return Category::personale;
    return Category::altro;
}

std::expected<Classification, ClassifyError> parse_classification(std::string_view answer, std::string_view file_name) {
    std::string_view body = trim_unicode(answer);
    // Keeps the span from the first '{' to the last '}', so prose or code fences around the object
    // do no harm. Without such a pair the text goes to the parser unchanged.
    if (const std::size_t open = body.find('{'); open != std::string_view::npos) {
        const std::size_t close = body.rfind('}');
        if (close != std::string_view::npos && close > open) body = body.substr(open, close - open + 1);
    }
    auto parsed = parse_json(body);
    // Also a number beyond a double ("1e400"). The description quotes the
    // bytes it read, which can end inside a character.
    if (!parsed) return std::unexpected(ClassifyError::json(utf8_lossy(parsed.error())));
    const json& root = *parsed;
    if (!root.is_object()) return std::unexpected(ClassifyError::json("la risposta non è un oggetto"));
    const json* file = member(root, "file");
    // The analysis may be an object or a list of them, of which only the first counts. An empty
    // list is treated like a missing member.
    if (file != nullptr && file->is_array()) file = file->empty() ? nullptr : &(*file)[0];
    if (file == nullptr || !file->is_object()) return std::unexpected(ClassifyError::json("manca l'analisi del file"));

    Classification result;
    result.category = category_from_answer(member(root, "categoria"));
    Analysis& a = result.analysis;

    if (const json* keywords = member(*file, "parole_chiave"); keywords != nullptr && keywords->is_array()) {
        for (const auto& element : *keywords) {
            if (!element.is_string()) continue;
            const std::string& text = element.get_ref<const std::string&>();
            std::size_t start = 0;
            // One element may hold several keywords: "Luce, gas;luce" gives "luce" and "gas". The
            // limit is tested per piece, and a trailing separator leaves only an empty piece,
            // which clean_text drops.
            while (start <= text.size() && a.parole_chiave.size() < kMaxKeywords) {
                const std::size_t end = text.find_first_of(",;", start);
                const std::string_view piece = std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
                if (auto cleaned = clean_text(piece)) {
                    std::string lower = to_lower_unicode(*cleaned);
                    if (std::find(a.parole_chiave.begin(), a.parole_chiave.end(), lower) == a.parole_chiave.end()) {
                        a.parole_chiave.push_back(std::move(lower));
                    }
                }
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
    }
    if (const json* deadlines = member(*file, "scadenze"); deadlines != nullptr && deadlines->is_array()) {
        for (const auto& element : *deadlines) {
            // Counts the deadlines kept, so invalid ones do not use up places.
            if (a.scadenze.size() >= kMaxDeadlines) break;
            if (auto deadline = parse_deadline(element)) a.scadenze.push_back(std::move(*deadline));
        }
    }
    result.folder_name = clean_text(string_of(member(root, "nome_cartella"))).value_or("");
    // Taken from the caller, not from the model's answer.
    a.originale = std::string(file_name);
    a.nuovo_nome = clean_text(string_of(member(*file, "nuovo_nome"))).value_or("");
    if (auto type = optional_text(member(*file, "tipo"))) a.tipo = to_lower_unicode(*type);
    // Needs no placeholder check, since normalize_date refuses anything that is not a date.
    if (const auto date = string_of(member(*file, "data_documento"))) a.data_documento = normalize_date(*date);
    if (auto sender = optional_text(member(*file, "mittente"))) a.mittente = clean_sender(*sender);
    a.riassunto = truncate_for_prompt(clean_text(string_of(member(*file, "riassunto"))).value_or(""), kSummaryChars);
    // The amount may come as text or as a number, each with its own reader; other types, null
    // included, leave it absent.
    if (const json* amount = member(*file, "importo"); amount != nullptr) {
        if (amount->is_string()) a.importo_centesimi = parse_amount_cents(amount->get_ref<const std::string&>());
        else if (amount->is_number()) a.importo_centesimi = amount_cents_of_number(amount->get<double>());
    }
    return result;
}

}  // namespace norvik::classify

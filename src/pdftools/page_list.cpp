/*
 * Turns a typed page list into checked ranges, or into the sentence that explains the refusal. The
 * text is trimmed, lowercased and given plain hyphens, loses one leading word, and is then split
 * at commas and semicolons; `parse_page_number` reads each number. The first bad item ends the
 * parse with its message. Ranges keep the typed order and are neither sorted nor merged, so a page
 * may appear twice. The limit on copied pages is a separate step that the parser doesn't run:
 * `check_pages_copied` takes the finished ranges.
 */
#include "pdftools/page_list.h"

#include <array>
#include <charconv>
#include <limits>

#include "core/language.h"
#include "core/text_util.h"
#include "core/unicode_text.h"

namespace norvik::pdftools {
namespace {

constexpr BiText kNotValid{"«{}» non è valido: scrivi le pagine come 2-5 oppure 1,3,6.",
                           "“{}” isn't valid: write the pages like 2-5 or 1,3,6."};
constexpr BiText kFromOne{"Le pagine si contano da 1.", "Pages start from 1."};
constexpr BiText kBackwards{"«{}»: scrivi prima la pagina più bassa.", "“{}”: write the lower page first."};
constexpr BiText kNoSuchPage{"Il PDF {}: la pagina {} non c'è.", "The PDF {}: there's no page {}."};
constexpr BiText kHasOnePage{"ha 1 pagina", "has 1 page"};
constexpr BiText kHasPages{"ha {} pagine", "has {} pages"};
constexpr BiText kNothingToKeep{"Scrivi le pagine da tenere, per esempio 2-5.",
                                "Write the pages to keep, for example 2-5."};
constexpr BiText kTooManyPages{"Sono troppe pagine da copiare ({}): al massimo {} per volta.",
                               "That's too many pages to copy ({}): {} at most each time."};

// Tried in this order; the first that begins the text is removed.
constexpr std::array<std::string_view, 10> kLeadWords{"pagine", "pagina", "pages", "page", "pag.",
                                                      "pag",    "pgs.",   "pg.",   "pp.",  "p."};

// `raw_count` only selects the singular wording; the number printed in the plural comes from
// `page_count`.
std::string no_such_page(std::uint64_t page_count, std::int64_t raw_count, std::uint32_t page) {
    const std::string has = raw_count == 1 ? std::string(kHasOnePage.pick())
                                           : fill(kHasPages.pick(), {std::to_string(page_count)});
    return fill(kNoSuchPage.pick(), {has, std::to_string(page)});
}

}  // namespace

std::string normalize_dashes(std::string_view text, char32_t a, char32_t b) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        // `next_char` moves `i` past the character it reads, so `start` to `i` spans its original
        // bytes and other characters are copied unchanged.
        const char32_t c = next_char(text, i);
        if (c == a || c == b) out += '-';
        else out.append(text.substr(start, i - start));
    }
    return out;
}

std::expected<std::uint32_t, std::string> parse_page_number(std::string_view text, std::string_view item) {
    std::string_view digits = trim_unicode(text);
    // Only one plus sign goes: "+5" is 5, while "++5" still holds a sign and fails the digit
    // check.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint32_t value = 0;
    const bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (all_digits) {
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // A number too big for 32 bits, such as 4294967296, makes `from_chars` report an error and
        // ends in the same not-valid message as letters do. Zero passes here; `parse_page_list`
        // refuses it.
        if (ec == std::errc() && end == digits.data() + digits.size()) return value;
    }
    return std::unexpected(fill(kNotValid.pick(), {error_excerpt(trim_unicode(item))}));
}

std::expected<std::vector<PageRange>, std::string> parse_page_list(std::string_view text, std::uint64_t page_count,
                                                                   std::int64_t raw_count) {
    // Lowercasing has to come before the lead words are compared, since they are all stored in
    // lowercase.
    std::string normal = normalize_dashes(to_lower_unicode(trim_unicode(text)), U'\u2013', U'\u2014');
    std::string_view rest = normal;
    // Longer words must come before their own beginnings: if "page" were tried before "pages",
    // "pages 2" would leave "s 2", which isn't a number. Only one word at the very start is
    // removed.
    for (const auto word : kLeadWords) {
        if (rest.starts_with(word)) {
            rest.remove_prefix(word.size());
            break;
        }
    }
    // The last page for an open range like "4-", capped because `PageRange` ends are filled with
    // 32-bit numbers here.
    const auto open_end = static_cast<std::uint32_t>(std::min<std::uint64_t>(page_count, UINT32_MAX));
    std::vector<PageRange> ranges;
    std::size_t start = 0;
    // With `<=` an empty text still gets one pass, and the final item sets `start` to size + 1,
    // which ends the loop.
    while (start <= rest.size()) {
        const std::size_t end = std::min(rest.find_first_of(",;", start), rest.size());
        const std::string_view item = rest.substr(start, end - start);
        start = end + 1;
        // Empty items are skipped, so "1,,3," means 1 and 3.
        if (trim_unicode(item).empty()) continue;
        PageRange range;
        // The split is at the first hyphen: "2-5-7" leaves "5-7" as the upper end, which
        // `parse_page_number` refuses. A missing end means the first or the last page, so "-"
        // alone is the whole document.
        if (const auto dash = item.find('-'); dash != std::string_view::npos) {
            const std::string_view before = trim_unicode(item.substr(0, dash));
            const std::string_view after = trim_unicode(item.substr(dash + 1));
            if (before.empty()) {
                range.first = 1;
            } else {
                auto n = parse_page_number(before, item);
                if (!n) return std::unexpected(n.error());
                range.first = *n;
            }
            if (after.empty()) {
                range.last = open_end;
            } else {
                auto n = parse_page_number(after, item);
                if (!n) return std::unexpected(n.error());
                range.last = *n;
            }
        } else {
            auto n = parse_page_number(item, item);
            if (!n) return std::unexpected(n.error());
            range.first = range.last = *n;
        }
        // Zero is refused first, then reversed ends. Past both checks `first` is at least 1 and at
        // most `last`, so comparing `last` with the page count is enough to cover the whole range.
        if (range.first == 0 || range.last == 0) return std::unexpected(std::string(kFromOne.pick()));
        if (range.first > range.last) return std::unexpected(fill(kBackwards.pick(), {error_excerpt(trim_unicode(item))}));
        if (range.last > page_count) return std::unexpected(no_such_page(page_count, raw_count, range.last));
        ranges.push_back(range);
    }
    // Reached when the text was empty, or held only a lead word or separators.
    if (ranges.empty()) return std::unexpected(std::string(kNothingToKeep.pick()));
    return ranges;
}

std::uint64_t pages_copied(const std::vector<PageRange>& ranges) {
    std::uint64_t total = 0;
    for (const auto& r : ranges) {
        // Both ends count, so 2-5 is 4 pages. Widening before the subtraction keeps the + 1 from
        // overflowing 32 bits; `first` must not exceed `last`, or the difference would wrap.
        const std::uint64_t n = static_cast<std::uint64_t>(r.last) - r.first + 1;
        // Each range is below 2^32 pages: the sum only stops growing near the top.
        total = total > std::numeric_limits<std::uint64_t>::max() - n ? std::numeric_limits<std::uint64_t>::max()
                                                                       : total + n;
    }
    return total;
}

std::expected<void, std::string> check_pages_copied(const std::vector<PageRange>& ranges, std::uint64_t page_count) {
    // A source of 12,000 pages raises the limit to 12,000, so copying it whole is still allowed;
    // "1-6000,1-6000" also fits there, but is refused for a source of 8,000 pages.
    const std::uint64_t most = std::max(kMostExtractedPages, page_count);
    const std::uint64_t total = pages_copied(ranges);
    if (total <= most) return {};
    return std::unexpected(fill(kTooManyPages.pick(), {std::to_string(total), std::to_string(most)}));
}

}  // namespace norvik::pdftools

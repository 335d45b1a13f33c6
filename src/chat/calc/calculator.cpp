#include "chat/calc/calculator.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "chat/calc/arithmetic.h"
#include "chat/calc/date_calculator.h"
#include "chat/calc/dates_in_words.h"
#include "chat/calc/number_format.h"
#include "chat/intent/message_text.h"
#include "core/language.h"
#include "core/money.h"
#include "core/text_util.h"
#include "core/unicode_text.h"

namespace norvik::chat {
namespace {

using namespace std::chrono_literals;

std::string too_big() { return std::string(pick("Il risultato è troppo grande per me.", "The result is too big for me.")); }

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = s.find(from, pos);
        out.append(s.substr(pos, hit == std::string_view::npos ? std::string_view::npos : hit - pos));
        if (hit == std::string_view::npos) return out;
        out.append(to);
        pos = hit + from.size();
    }
}

struct Normalised {
    std::string expression;
    std::vector<std::string> words;
};

std::optional<Normalised> normalise(std::string_view text) {
    std::string s = replace_all(text, "\u20AC", " euro ");
    s = replace_all(s, "\u00D7", "*");
    s = replace_all(s, "\u00F7", "/");
    s = normalize_dashes(s, U'\u2212', U'\u2013');
    // Trailing white space and the marks ! . = ? go, however they alternate.
    std::size_t keep = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const char32_t cp = next_char(s, i);
        if (!is_unicode_white_space(cp) && cp != U'!' && cp != U'.' && cp != U'=' && cp != U'?') keep = i;
    }
    s.resize(keep);
    Normalised n;
    n.expression = collapse_white_space(s);
    if (n.expression.empty()) return std::nullopt;
    std::string word_text;
    i = 0;
    while (i < n.expression.size()) {
        const std::size_t start = i;
        const char32_t cp = next_char(n.expression, i);
        if (cp == U'\u00AB' || cp == U'\u00BB' || cp == U'!' || cp == U'"' || cp == U'\'' || cp == U'(' || cp == U')' ||
            cp == U';' || cp == U'?' || cp == U'\u00B0') {
            word_text += ' ';
        } else {
            word_text.append(n.expression, start, i - start);
        }
    }
    for (auto piece : split_unicode_white_space(word_text)) {
        while (!piece.empty() && (piece.back() == ',' || piece.back() == '.' || piece.back() == ':')) piece.remove_suffix(1);
        if (!piece.empty()) n.words.emplace_back(piece);
    }
    return n;
}

// Stage 2: VAT added to or taken out of an amount.
std::optional<std::string> vat(const std::vector<std::string>& w) {
    if (!std::any_of(w.begin(), w.end(), [](const std::string& x) { return x == "iva" || x == "vat"; })) return std::nullopt;
    struct Number {
        double value;
        bool rate;
    };
    std::vector<Number> numbers;
    const auto at = [&](std::size_t i) { return i < w.size() ? std::string_view(w[i]) : std::string_view{}; };
    for (std::size_t i = 0; i < w.size(); ++i) {
        std::string_view word = w[i];
        const bool percent = word.ends_with('%');
        if (percent) word.remove_suffix(1);
        const auto value = parse_number_ui(word);
        if (!value) continue;
        const bool rate = percent || is_one_of(at(i + 1), {"%", "percent", "percento"}) ||
                          (at(i + 1) == "per" && at(i + 2) == "cento") ||
                          (i > 0 && is_one_of(w[i - 1], {"al", "at", "rate", "aliquota"}));
        numbers.push_back({*value, rate});
    }
    const auto amount_it = std::find_if(numbers.begin(), numbers.end(), [](const Number& n) { return !n.rate; });
    if (amount_it == numbers.end()) return std::nullopt;
    double amount = amount_it->value;
    double rate = 0;
    const bool italian = current_language() == Language::it;
    const auto italian_rate = [](double r) { return r == 4 || r == 5 || r == 10 || r == 22; };
    if (const auto rate_it = std::find_if(numbers.begin(), numbers.end(), [](const Number& n) { return n.rate; });
        rate_it != numbers.end()) {
        rate = rate_it->value;
    } else if (italian) {
        if (numbers.size() >= 2 && italian_rate(numbers[0].value)) {
            rate = numbers[0].value;
            amount = numbers[1].value;
        } else {
            rate = 22;
            amount = numbers[0].value;
        }
    } else {
        if (numbers.size() == 1 || !(numbers[0].value > 0 && numbers[0].value < 100)) {
            return std::string("Tell me the VAT rate too, for example \u201Cvat 20% on 1000\u201D.");
        }
        rate = numbers[0].value;
        amount = numbers[1].value;
    }
    if (italian && !italian_rate(rate)) {
        return fill("Le aliquote IVA italiane sono 4%, 5%, 10% e 22%: con il {}% non faccio il conto.", {format_decimal(rate)});
    }
    if (!italian && !(rate > 0 && rate < 100)) {
        return fill("A VAT rate is between 0% and 100%: I can't calculate with {}%.", {format_decimal(rate)});
    }
    if (!(amount > 0) || amount > kCalcLimit) {
        return std::string(pick("Dimmi un importo maggiore di zero, per esempio «iva 22% su 1000».",
                                "Tell me an amount greater than zero, for example \u201Cvat 20% on 1000\u201D."));
    }
    const bool taken_out = std::any_of(w.begin(), w.end(), [](const std::string& x) {
        for (const std::string_view stem : {"scorpor", "compres", "extract", "inclus", "includ", "ivat", "remov"}) {
            if (x.starts_with(stem)) return true;
        }
        return is_one_of(x, {"incl", "lordo", "lorda", "lordi", "gross"});
    });
    const auto cents = static_cast<std::int64_t>(std::llround(amount * 100));
    const std::string rate_text = format_decimal(rate);
    if (!taken_out) {
        const auto tax = static_cast<std::int64_t>(std::llround(static_cast<double>(cents) * rate / 100));
        return fill(pick("Imponibile {} + IVA {}% {} = totale {}.", "Net {} + VAT {}% {} = total {}."),
                    {format_cents(cents), rate_text, format_cents(tax), format_cents(cents + tax)});
    }
    const auto net = static_cast<std::int64_t>(std::llround(static_cast<double>(cents) * 100 / (100 + rate)));
    return fill(pick("Da {} IVA inclusa: imponibile {}, IVA {}% {}.", "From {} including VAT: net {}, VAT {}% {}."),
                {format_cents(cents), format_cents(net), rate_text, format_cents(cents - net)});
}

double round_hundredths(double v) { return std::round(v * 100) / 100; }

// Stage 4: percentage changes and shares.
std::optional<std::string> percentages(const std::vector<std::string>& all) {
    bool asked = false;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].starts_with("percent") || (all[i] == "per" && i + 1 < all.size() && all[i + 1] == "cento")) asked = true;
    }
    if (!asked) return std::nullopt;
    std::vector<std::string_view> w;
    for (const auto& x : all) {
        if (x != "out") w.push_back(x);
    }
    const auto at = [&](std::size_t i) { return i < w.size() ? w[i] : std::string_view{}; };
    const auto too_large = [](double x) { return std::fabs(x) > kCalcLimit; };
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (!is_one_of(w[i], {"da", "dal", "dai", "from"}) || !is_one_of(at(i + 2), {"a", "al", "ai", "to"})) continue;
        const auto x = parse_number_ui(at(i + 1));
        const auto y = parse_number_ui(at(i + 3));
        if (!x || !y) continue;
        if (*x == 0) {
            return std::string(pick("Partendo da zero la variazione percentuale non si calcola.",
                                    "Starting from zero, the percentage change can't be worked out."));
        }
        const double c = std::round((*y - *x) / std::fabs(*x) * 100 * 100) / 100;
        if (too_large(*x) || too_large(*y) || too_large(c) || !std::isfinite(c)) return too_big();
        const std::string xs = format_decimal(*x), ys = format_decimal(*y);
        if (c > 0) return fill(pick("Da {} a {} è un aumento del {}%.", "From {} to {} is an increase of {}%."), {xs, ys, format_decimal(c)});
        if (c < 0) return fill(pick("Da {} a {} è una diminuzione del {}%.", "From {} to {} is a decrease of {}%."), {xs, ys, format_decimal(-c)});
        return fill(pick("Da {} a {} non cambia niente: 0%.", "From {} to {} nothing changes: 0%."), {xs, ys});
    }
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (!is_one_of(at(i + 1), {"di", "su", "of", "over", "rispetto"})) continue;
        const auto x = parse_number_ui(w[i]);
        const auto y = parse_number_ui(at(i + 2));
        if (!x || !y) continue;
        if (*y == 0) return std::string(pick("Su zero non si calcola una percentuale.", "You can't work out a percentage of zero."));
        const double p = round_hundredths(*x / *y * 100);
        if (too_large(*x) || too_large(*y) || too_large(p) || !std::isfinite(p)) return too_big();
        return fill(pick("{} è il {}% di {}.", "{} is {}% of {}."), {format_decimal(*x), format_decimal(p), format_decimal(*y)});
    }
    return std::nullopt;
}

constexpr std::string_view kLeadIns[] = {
    "quanto fa", "quanto viene", "quanto e", "quant'e", "calcolami", "calcolare", "calcola", "fammi il calcolo di",
    "fammi il conto di", "fai il calcolo di", "fai il conto di", "il risultato di", "risultato di", "fa", "what is",
    "what's", "whats", "how much is", "calculate", "compute", "work out", "the result of", "result of"};

std::string_view strip_calc_lead_ins(std::string_view text) {
    for (;;) {
        while (!text.empty()) {
            std::size_t n = 0;
            const char32_t cp = next_char(text, n);
            if (cp != U':' && !is_unicode_white_space(cp)) break;
            text.remove_prefix(n);
        }
        bool removed = false;
        for (const auto phrase : kLeadIns) {
            if (!text.starts_with(phrase)) continue;
            std::size_t after = phrase.size();
            if (after < text.size() && is_unicode_alnum(next_char(text, after))) continue;
            text.remove_prefix(phrase.size());
            removed = true;
            break;
        }
        if (!removed) return text;
    }
}

bool is_word_char(char32_t cp) {
    return (cp < 0x80 && ((cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z') || cp == U'\'')) ||
           (cp >= 0x80 && is_unicode_alnum(cp) && !(cp >= U'0' && cp <= U'9'));
}

struct Tokens {
    std::vector<CalcToken> list;
    bool money = false;
};

std::optional<Tokens> tokenize(std::string_view expr) {
    Tokens out;
    auto& t = out.list;
    const auto last_is = [&](char op) {
        return !t.empty() && t.back().kind == CalcToken::Kind::Operator && t.back().op == op;
    };
    std::size_t opens = 0;
    std::size_t i = 0;
    while (i < expr.size()) {
        if (t.size() > kMaxCalcTokens) return std::nullopt;
        const std::size_t start = i;
        const char32_t cp = next_char(expr, i);
        if (is_unicode_white_space(cp)) continue;
        // A decimal mark right before a digit starts a number too: .5 is 0.5.
        const bool bare_fraction = (cp == U'.' || cp == U',') && i < expr.size() && expr[i] >= '0' && expr[i] <= '9';
        if ((cp >= U'0' && cp <= U'9') || bare_fraction) {
            std::size_t end = start;
            while (end < expr.size() && ((expr[end] >= '0' && expr[end] <= '9') || expr[end] == ',' || expr[end] == '.')) ++end;
            std::string_view number = expr.substr(start, end - start);
            while (number.ends_with(',') || number.ends_with('.')) number.remove_suffix(1);
            const auto value = parse_number_ui(bare_fraction ? "0" + std::string(number) : std::string(number));
            if (!value) return std::nullopt;
            t.push_back(CalcToken::number(*value));
            i = end;
            continue;
        }
        switch (cp) {
        case U'+': case U'-': case U'*': case U'/': case U'^': t.push_back(CalcToken::oper(static_cast<char>(cp))); continue;
        case U':': t.push_back(CalcToken::oper('/')); continue;
        case U'%': t.push_back(CalcToken::percent()); continue;
        case U'(': t.push_back(CalcToken::open()); ++opens; continue;
        case U')': t.push_back(CalcToken::close()); continue;
        default: break;
        }
        if (!is_word_char(cp)) return std::nullopt;
        std::size_t end = i;
        while (end < expr.size()) {
            std::size_t next = end;
            if (!is_word_char(next_char(expr, next))) break;
            end = next;
        }
        const std::string_view word = expr.substr(start, end - start);
        i = end;
        if (is_one_of(word, {"x", "volte", "times", "multiplied"})) {
            t.push_back(CalcToken::oper('*'));
        } else if (word == "per") {
            if (!last_is('/')) t.push_back(CalcToken::oper('*'));
        } else if (word == "piu" || word == "plus") {
            t.push_back(CalcToken::oper('+'));
        } else if (word == "meno" || word == "minus") {
            t.push_back(CalcToken::oper('-'));
        } else if (is_one_of(word, {"diviso", "fratto", "divided", "over"})) {
            t.push_back(CalcToken::oper('/'));
        } else if (word == "percent" || word == "percento") {
            t.push_back(CalcToken::percent());
        } else if (word == "cento" && last_is('*')) {
            t.back() = CalcToken::percent();
        } else if ((word == "di" || word == "of") && !t.empty() && t.back().kind == CalcToken::Kind::Percent) {
            t.push_back(CalcToken::oper('*'));
        } else if (word == "by" && (last_is('*') || last_is('/'))) {
            // "multiplied by", "divided by"
        } else if (is_one_of(word, {"il", "la", "lo", "l'", "the"}) && t.empty()) {
            // an article before the expression
        } else if (is_one_of(word, {"eur", "euro", "euros"})) {
            out.money = true;
        } else {
            return std::nullopt;
        }
    }
    if (opens > 30 || t.size() > kMaxCalcTokens) return std::nullopt;
    return out;
}

// Stage 5: arithmetic.
std::optional<std::string> arithmetic(std::string_view expression) {
    const std::string_view expr = strip_calc_lead_ins(expression);
    const auto tokens = tokenize(expr);
    if (!tokens) return std::nullopt;
    CalcCursor cursor{tokens->list};
    const auto value = eval_sum(cursor);
    if (!value) {
        if (value.error() == CalcError::DivisionByZero) {
            return std::string(pick("Non si può dividere per zero.", "You can't divide by zero."));
        }
        return std::nullopt;
    }
    if (cursor.position != tokens->list.size() || cursor.operators == 0) return std::nullopt;
    if (!std::isfinite(value->value) || std::fabs(value->value) > kCalcLimit) return too_big();
    const std::string result = tokens->money ? format_cents(static_cast<std::int64_t>(std::llround(value->value * 100)))
                                             : format_decimal(value->value);
    std::string echo;
    for (const auto piece : split_unicode_white_space(expr)) {
        if (is_one_of(piece, {"eur", "euro", "euros"})) continue;
        if (!echo.empty()) echo += ' ';
        echo.append(piece);
    }
    return capitalize_first(echo) + " = " + result;
}

}  // namespace

std::optional<std::string> evaluate_calculation(std::string_view text, const Date& today) {
    const auto n = normalise(text);
    if (!n) return std::nullopt;
    if (auto r = vat(n->words)) return r;
    if (auto r = date_calculation(n->words, today)) return r;
    if (auto r = percentages(n->words)) return r;
    return arithmetic(n->expression);
}

bool looks_like_calculation(std::string_view text) {
    using namespace std::chrono;
    return evaluate_calculation(text, Date{2026y, January, 1d}).has_value();
}

std::string calc_failed_reply(std::optional<std::string> reply) {
    if (reply) return std::move(*reply);
    return std::string(pick("Non sono riuscita a fare il conto: prova a scriverlo in un altro modo, per esempio «12*3+4».",
                            "I couldn't do the sum: try writing it another way, for example \u201C12*3+4\u201D."));
}

}  // namespace norvik::chat

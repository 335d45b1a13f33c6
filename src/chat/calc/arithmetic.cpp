#include "chat/calc/arithmetic.h"

#include <cmath>

namespace norvik::chat {
namespace {

const CalcToken* peek(const CalcCursor& c) { return c.position < c.tokens.size() ? &c.tokens[c.position] : nullptr; }

bool is_op(const CalcToken* t, char op) { return t && t->kind == CalcToken::Kind::Operator && t->op == op; }

// Counts one level of nesting for the life of a call.
class Depth {
public:
    explicit Depth(CalcCursor& c) : c_(c) { ++c_.depth; }
    ~Depth() { --c_.depth; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;
    bool too_deep() const { return c_.depth > kMaxCalcDepth; }

private:
    CalcCursor& c_;
};

// Applies "*" or "/" tokens that follow to `value`; false when none did.
std::expected<bool, CalcError> apply_products(CalcCursor& c, double& value) {
    bool any = false;
    for (;;) {
        const CalcToken* t = peek(c);
        if (!is_op(t, '*') && !is_op(t, '/')) return any;
        const char op = t->op;
        ++c.position;
        ++c.operators;
        const auto right = eval_factor(c);
        if (!right) return std::unexpected(right.error());
        if (op == '/') {
            if (right->value == 0) return std::unexpected(CalcError::DivisionByZero);
            value /= right->value;
        } else {
            value *= right->value;
        }
        any = true;
    }
}

}  // namespace

std::expected<CalcValue, CalcError> eval_factor(CalcCursor& c) {
    const Depth depth(c);
    if (depth.too_deep()) return std::unexpected(CalcError::Malformed);
    while (is_op(peek(c), '+')) ++c.position;
    const CalcToken* t = peek(c);
    if (!t) return std::unexpected(CalcError::Malformed);
    if (is_op(t, '-')) {
        ++c.position;
        auto inner = eval_factor(c);
        if (!inner) return inner;
        inner->value = -inner->value;
        return inner;
    }
    double base = 0;
    if (t->kind == CalcToken::Kind::Number) {
        base = t->value;
        ++c.position;
    } else if (t->kind == CalcToken::Kind::Open) {
        ++c.position;
        const auto inner = eval_sum(c);
        if (!inner) return inner;
        const CalcToken* close = peek(c);
        if (!close || close->kind != CalcToken::Kind::Close) return std::unexpected(CalcError::Malformed);
        ++c.position;
        base = inner->value;
    } else {
        return std::unexpected(CalcError::Malformed);
    }
    bool percentage = false;
    if (const CalcToken* p = peek(c); p && p->kind == CalcToken::Kind::Percent) {
        ++c.position;
        ++c.operators;
        base /= 100;
        percentage = true;
    }
    if (is_op(peek(c), '^')) {
        ++c.position;
        ++c.operators;
        const auto exponent = eval_factor(c);
        if (!exponent) return exponent;
        return CalcValue{std::pow(base, exponent->value), false};
    }
    return CalcValue{base, percentage};
}

std::expected<CalcValue, CalcError> eval_sum(CalcCursor& c) {
    const Depth depth(c);
    if (depth.too_deep()) return std::unexpected(CalcError::Malformed);
    const auto first = eval_factor(c);
    if (!first) return first;
    double a = first->value;
    bool p = first->percentage;
    const auto products = apply_products(c, a);
    if (!products) return std::unexpected(products.error());
    if (*products) p = false;
    for (;;) {
        const CalcToken* t = peek(c);
        if (!is_op(t, '+') && !is_op(t, '-')) break;
        const char op = t->op;
        ++c.position;
        ++c.operators;
        const auto term = eval_factor(c);
        if (!term) return term;
        double value = term->value;
        bool q = term->percentage;
        const auto term_products = apply_products(c, value);
        if (!term_products) return std::unexpected(term_products.error());
        if (*term_products) q = false;
        if (op == '-') value = -value;
        a = !p && q ? a * (1 + value) : a + value;
        p = false;
    }
    return CalcValue{a, p};
}

}  // namespace norvik::chat

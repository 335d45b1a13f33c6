#pragma once
// The calculator's evaluator: sums, products, powers, parentheses and
// percentages over a list of tokens, with the usual precedence. "100 + 22%" is
// 122 and "20% di 300" is 60.
#include <cstdint>
#include <expected>
#include <span>

namespace norvik::chat {

struct CalcToken {
    enum class Kind { Number, Operator, Percent, Open, Close };
    Kind kind = Kind::Number;
    double value = 0;  // Number
    char op = 0;       // Operator: + - * / ^

    static CalcToken number(double v) { return {Kind::Number, v, 0}; }
    static CalcToken oper(char c) { return {Kind::Operator, 0, c}; }
    static CalcToken percent() { return {Kind::Percent, 0, 0}; }
    static CalcToken open() { return {Kind::Open, 0, 0}; }
    static CalcToken close() { return {Kind::Close, 0, 0}; }
};

// Nesting deeper than this (parentheses, signs, powers) is no expression: a
// pasted chain of signs ends in Malformed instead of exhausting the stack.
inline constexpr std::uint32_t kMaxCalcDepth = 100;

struct CalcCursor {
    std::span<const CalcToken> tokens;
    std::size_t position = 0;
    std::uint32_t operators = 0;  // two-operand operators, percent signs and powers consumed
    std::uint32_t depth = 0;
};

struct CalcValue {
    double value = 0;
    bool percentage = false;  // already divided by 100
};

enum class CalcError { Malformed, DivisionByZero };

// The longest sum from the cursor's position; stops at the first token that cannot continue it.
std::expected<CalcValue, CalcError> eval_sum(CalcCursor& cursor);

// One factor: signs, a number or a parenthesis, a percent sign, a power.
std::expected<CalcValue, CalcError> eval_factor(CalcCursor& cursor);

}  // namespace norvik::chat

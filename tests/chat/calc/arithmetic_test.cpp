/*
 * Checks the expression evaluator directly on token lists, with no chat message involved. A short
 * string is split into tokens, a cursor is set over them, and the result of eval_sum is kept
 * together with where the cursor stopped and what it counted. The tests then compare values, error
 * kinds, unread input and the nesting limit.
 */
#include <gtest/gtest.h>

#include "chat/calc/arithmetic.h"

namespace norvik::chat {
namespace {

// A small reader for the tests: digits, + - * / ^ % ( ) and blanks.
std::vector<CalcToken> lex(std::string_view s) {
    std::vector<CalcToken> out;
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            double v = 0;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
            out.push_back(CalcToken::number(v));
            continue;
        }
        ++i;
        // A minus becomes an operator token even in front of a number, so telling a sign from a
        // subtraction is left to the evaluator.
        if (c == '%') out.push_back(CalcToken::percent());
        else if (c == '(') out.push_back(CalcToken::open());
        else if (c == ')') out.push_back(CalcToken::close());
        else if (c != ' ') out.push_back(CalcToken::oper(c));
    }
    return out;
}

struct Evaluated {
    // Holds the error kind when the sum could not be read or computed.
    std::expected<CalcValue, CalcError> value;
    // Counts tokens, not characters: "2 3" stops at 1 because the blank produced no token.
    std::size_t position;
    std::uint32_t operators;
};

Evaluated run(std::string_view s) {
    const auto tokens = lex(s);
    CalcCursor c{tokens};
    // The call advances the cursor, so position and operators are read only after it.
    auto v = eval_sum(c);
    return {v, c.position, c.operators};
}

TEST(EvalSum, PrecedencePowersAndPercentages) {
    struct Case {
        const char* expr;
        double value;
        bool percentage;
    };
    // A percentage after + or - is taken of the running total: 100+10%+10% goes 100, 110, 121.
    // Once multiplied it is a plain factor, so 100+2*10% is 100.2. Brackets keep the value but
    // clear the flag.
    for (const auto& c : std::initializer_list<Case>{
             {"2+3*4", 14, false},     {"(2+3)*4", 20, false},   {"2*3+4", 10, false},   {"7-2-1", 4, false},
             {"8/2/2", 2, false},      {"100+22%", 122, false},  {"100-20%", 80, false}, {"100+10%+10%", 121, false},
             {"22%+100", 100.22, false}, {"10%*200", 20, false}, {"100+2*10%", 100.2, false}, {"50%", 0.5, true},
             {"2^3^2", 512, false},    {"-2^2", -4, false},      {"2^-1", 0.5, false},   {"50%^2", 0.25, false},
             {"0/5", 0, false},        {"++2", 2, false},        {"-(2+3)", -5, false},  {"(50%)", 0.5, false},
         }) {
        const auto r = run(c.expr);
        ASSERT_TRUE(r.value) << c.expr;
        EXPECT_NEAR(r.value->value, c.value, 1e-9) << c.expr;
        EXPECT_EQ(r.value->percentage, c.percentage) << c.expr;
    }
}

TEST(EvalSum, ErrorsAndWhatIsLeftUnread) {
    for (const char* div : {"5/0", "5/(2-2)", "1/-0"}) EXPECT_EQ(run(div).value.error(), CalcError::DivisionByZero) << div;
    for (const char* bad : {"(2+3", "2+", "*3", ")", "", "2+*3", "%"}) EXPECT_EQ(run(bad).value.error(), CalcError::Malformed) << bad;
    // A second number is no error: evaluation stops before it, and the position reveals the
    // remainder.
    const auto two = run("2 3");
    EXPECT_EQ(two.value->value, 2);
    EXPECT_EQ(two.position, 1u);
    EXPECT_EQ(run("2+3").operators, 1u);
    EXPECT_EQ(run("50%").operators, 1u);
    EXPECT_EQ(run("-5").operators, 0u);
}

TEST(EvalSum, DepthIsBounded) {
    std::string signs(100000, '-');
    signs += "5";
    EXPECT_EQ(run(signs).value.error(), CalcError::Malformed);
    std::string powers;
    // Powers group from the right, so the chain nests one level deeper with each "2^".
    for (int i = 0; i < 5000; ++i) powers += "2^";
    powers += "1";
    EXPECT_EQ(run(powers).value.error(), CalcError::Malformed);
    std::string parens(5000, '(');
    parens += "1";
    parens += std::string(5000, ')');
    EXPECT_EQ(run(parens).value.error(), CalcError::Malformed);
    EXPECT_EQ(run(std::string(40, '-') + "5").value->value, 5);  // a modest chain still reads
}

}  // namespace
}  // namespace norvik::chat

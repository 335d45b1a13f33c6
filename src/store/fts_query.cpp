#include "store/fts_query.h"

#include <optional>
#include <vector>

namespace norvik {
namespace {

enum class Token { term, op, open, close };

// The engine's own separators: a form feed or vertical tab is not one.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::optional<std::vector<Token>> tokenize(std::string_view q) {
    // The engine reads the expression as a C string: a NUL would cut it short
    // wherever it stands, even inside quotes.
    if (q.find('\0') != std::string_view::npos) return std::nullopt;
    std::vector<Token> tokens;
    std::size_t terms = 0;
    std::size_t i = 0;
    while (i < q.size()) {
        const char c = q[i];
        if (is_space(c)) {
            ++i;
        } else if (c == '"') {
            ++i;
            for (;;) {
                if (i >= q.size()) return std::nullopt;  // unterminated
                if (q[i] == '"') {
                    if (i + 1 < q.size() && q[i + 1] == '"') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            if (i < q.size() && q[i] == '*') ++i;
            if (++terms > kMaxFtsTerms) return std::nullopt;
            tokens.push_back(Token::term);
        } else if (c == '(' || c == ')') {
            tokens.push_back(c == '(' ? Token::open : Token::close);
            ++i;
        } else {
            std::size_t end = i;
            while (end < q.size() && !is_space(q[end]) && q[end] != '"' && q[end] != '(' && q[end] != ')') ++end;
            const auto word = q.substr(i, end - i);
            if (word != "AND" && word != "OR" && word != "NOT") return std::nullopt;
            tokens.push_back(Token::op);
            i = end;
        }
    }
    return tokens;
}

// expr := operand (op operand)* ; operand := term+ | "(" expr ")"
// Terms side by side mean AND, but only between terms: the engine refuses a
// group next to a term or to another group.
class Parser {
public:
    explicit Parser(const std::vector<Token>& tokens) : t_(tokens) {}

    bool whole() { return expr() && pos_ == t_.size(); }

private:
    bool at(Token k) const { return pos_ < t_.size() && t_[pos_] == k; }

    bool operand() {
        if (at(Token::term)) {
            while (at(Token::term)) ++pos_;
            return true;
        }
        if (!at(Token::open)) return false;
        // Each level is a recursion here: a bound keeps a hostile query from
        // exhausting the stack.
        if (depth_ == kMaxFtsNesting) return false;
        ++pos_;
        ++depth_;
        if (!expr() || !at(Token::close)) return false;
        --depth_;
        ++pos_;
        return true;
    }

    bool expr() {
        if (!operand()) return false;
        while (at(Token::op)) {
            ++pos_;
            if (!operand()) return false;
        }
        return true;
    }

    const std::vector<Token>& t_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
};

}  // namespace

std::string fts_quoted_term(std::string_view word, bool prefix) {
    std::string term = "\"";
    for (char c : word) {
        term += c;
        if (c == '"') term += '"';
    }
    term += '"';
    if (prefix) term += '*';
    return term;
}

bool is_quoted_term_query(std::string_view query) {
    const auto tokens = tokenize(query);
    if (!tokens || tokens->empty()) return false;
    return Parser(*tokens).whole();
}

StoreError invalid_search() { return StoreError::message(BiText{"Ricerca non valida.", "Invalid search."}); }

StoreError map_search_error(StoreError error) {
    if (error.kind() != StoreError::Kind::sqlite) return error;
    // FTS5 names itself in most of its complaints, but not in these three.
    const auto& text = error.text();
    for (std::string_view mark : {"fts5", "no such column", "unterminated string", "unknown special query"}) {
        if (text.find(mark) != std::string::npos) return invalid_search();
    }
    return error;
}

}  // namespace norvik

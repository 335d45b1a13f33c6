#pragma once
// A text made at run time (a reason with a file name in it, a notice with a
// path) kept in both languages until it is shown, so that it is said in the
// language of that moment; its Italian member is also what the log says.
#include <compare>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/language.h"

namespace norvik {

struct BiString {
    std::string it;
    std::string en;

    static BiString of(const BiText& text) { return {std::string(text.it), std::string(text.en)}; }

    std::string_view in(Language lang) const { return lang == Language::it ? it : en; }
    std::string_view pick() const { return in(current_language()); }
    auto operator<=>(const BiString&) const = default;
};

// One piece put into a bilingual pattern: a name, a number or an element
// the same in both languages, or a text of its own in each.
struct BiPiece {
    std::string_view it;
    std::string_view en;

    BiPiece(std::string_view both) : it(both), en(both) {}
    BiPiece(const std::string& both) : it(both), en(both) {}
    BiPiece(const char* both) : it(both), en(both) {}
    BiPiece(const BiString& text) : it(text.it), en(text.en) {}
    BiPiece(const BiText& text) : it(text.it), en(text.en) {}
};

// Each member of `pattern` with its "{}" filled in order by the same
// member of each piece.
BiString fill_both(const BiText& pattern, std::initializer_list<BiPiece> pieces);

}  // namespace norvik

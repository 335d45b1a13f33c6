/*
 * Splits the pieces into an Italian and an English list of views, then fills each member of the
 * pattern from its own list.
 */
#include "core/bi_string.h"

#include <vector>

#include "core/text_util.h"

namespace norvik {

BiString fill_both(const BiText& pattern, std::initializer_list<BiPiece> pieces) {
    std::vector<std::string_view> it, en;
    it.reserve(pieces.size());
    en.reserve(pieces.size());
    for (const BiPiece& p : pieces) {
        it.push_back(p.it);
        en.push_back(p.en);
    }
    return {fill(pattern.it, it), fill(pattern.en, en)};
}

}  // namespace norvik

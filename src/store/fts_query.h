#pragma once
// Full-text query texts as the archive accepts them: quoted terms only, so a
// user's words can never act as FTS5 syntax (column filters, NEAR, a lone *).
#include <cstddef>
#include <string>
#include <string_view>

#include "store/store_error.h"

namespace norvik {

// One word as an FTS5 term: between double quotes with inner quotes doubled,
// followed by "*" for a prefix term.
std::string fts_quoted_term(std::string_view word, bool prefix);

// Deepest nesting of parentheses a query may have.
inline constexpr std::size_t kMaxFtsNesting = 32;
// Most terms a query may have: the engine goes down a chain of operators
// recursively (NOT chains are never flattened), so a long one would end the
// program. The program's own queries have a dozen.
inline constexpr std::size_t kMaxFtsTerms = 256;

// True when `query` is made only of quoted terms (each optionally followed by
// "*"), the operators AND, OR and NOT, and parentheses, in a valid order,
// within both bounds.
bool is_quoted_term_query(std::string_view query);

// A malformed full-text query becomes "Ricerca non valida." / "Invalid search."
// in the current UI language; any other error is returned unchanged.
StoreError map_search_error(StoreError error);

// The same message, for a query refused before it reaches the engine.
StoreError invalid_search();

}  // namespace norvik

/*
 * Runs a document query and appends one StoredDocument per row, converted by document_from_row; as
 * a template it sits in a header, so that each source file calling it can instantiate it.
 */
#pragma once
// The document query pattern shared by the history reads and the search.
#include "store/query_helpers.h"
#include "store/store.h"

namespace norvik {

template <class... Args>
StoreResult<void> Store::append_documents(sqlite::Connection& conn, std::string_view sql,
                                          std::optional<std::string_view> current_machine,
                                          std::vector<StoredDocument>& out, const Args&... args) {
    return sqlite::query_rows(
        conn, sql,
        [&](sqlite::Row row) -> StoreResult<void> {
            auto doc = document_from_row(row, current_machine);
            // The first row that fails ends the walk; documents appended before it stay in `out`.
            if (!doc) return std::unexpected(doc.error());
            out.push_back(std::move(*doc));
            return {};
        },
        args...);
}

}  // namespace norvik

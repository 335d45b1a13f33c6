#pragma once
// Short forms of the statement patterns the archive operations repeat.
#include <cstdint>
#include <string_view>

#include "store/sqlite_db.h"

namespace norvik::sqlite {

// Prepares (through the cache), binds ?1.. and runs a statement without rows;
// returns the number of rows it changed.
template <class... Args>
Result<std::int64_t> execute(Connection& conn, std::string_view sql, const Args&... args) {
    auto stmt = conn.cached(sql);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = (*stmt)->bind_all(args...); !b) return std::unexpected(b.error());
    if (auto r = (*stmt)->run(); !r) return std::unexpected(r.error());
    return conn.changes();
}

// Calls `on_row(Row)` for every row; `on_row` returns Result<void> and its
// first failure ends the walk.
template <class OnRow>
Result<void> for_each_row(Statement& stmt, OnRow&& on_row) {
    for (;;) {
        auto more = stmt.step();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        if (auto r = on_row(stmt.row()); !r) return r;
    }
}

// Prepares, binds and walks every row of a query.
template <class OnRow, class... Args>
Result<void> query_rows(Connection& conn, std::string_view sql, OnRow&& on_row, const Args&... args) {
    auto stmt = conn.cached(sql);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = (*stmt)->bind_all(args...); !b) return std::unexpected(b.error());
    return for_each_row(**stmt, std::forward<OnRow>(on_row));
}

// The first column of the first row as an integer, or none without a row.
template <class... Args>
Result<std::optional<std::int64_t>> query_i64(Connection& conn, std::string_view sql, const Args&... args) {
    std::optional<std::int64_t> value;
    auto r = query_rows(
        conn, sql,
        [&](Row row) -> Result<void> {
            if (!value) value = row.i64(0);
            return row.check();
        },
        args...);
    if (!r) return std::unexpected(r.error());
    return value;
}

}  // namespace norvik::sqlite

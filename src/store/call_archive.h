#pragma once
// How commands and the chat run one archive query: on the blocking pool, with
// the answer reduced to a value or a user-ready message.
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>

#include "core/language.h"
#include "core/log.h"
#include "core/runtime.h"
#include "store/store.h"

namespace norvik {

// The messages of an archive query that could not give its value.
inline constexpr BiText kArchiveUnavailable{"Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti.",
                                            "My archive isn't available: history, undo and reminders are off."};
inline constexpr BiText kArchiveProblem{"Il mio archivio ha avuto un problema: riprova.",
                                        "My archive had a problem: try again."};

namespace detail {

template <class R>
struct store_value;
template <class T>
struct store_value<std::expected<T, StoreError>> {
    using type = T;
};

// What the blocking job gave: the query's result, or the text of the
// failure that kept it from giving one.
template <class T>
struct ArchiveOutcome {
    std::optional<StoreResult<T>> result;
    std::string failure;
};

template <class T>
std::expected<T, std::string> archive_answer(ArchiveOutcome<T> outcome) {
    const auto logger = log::get("norvik_lib::commands");
    if (!outcome.result) {
        logger->error("archivio: {}", outcome.failure);
        return std::unexpected(std::string(kArchiveProblem.pick()));
    }
    auto& result = *outcome.result;
    if (result) {
        if constexpr (std::is_void_v<T>) {
            return {};
        } else {
            return std::move(*result);
        }
    }
    if (result.error().kind() == StoreError::Kind::message) return std::unexpected(result.error().text());
    logger->error("{}", result.error().display());
    return std::unexpected(std::string(kArchiveProblem.pick()));
}

}  // namespace detail

// `query` is called as query(Store&) and returns StoreResult<T>. Without an
// archive the answer is kArchiveUnavailable; a plain-message error is passed
// on as it is; any other failure is logged under norvik_lib::commands and
// answered with kArchiveProblem.
template <class Query,
          class Value = typename detail::store_value<std::invoke_result_t<Query&, Store&>>::type>
asio::awaitable<std::expected<Value, std::string>> call_archive(Runtime& runtime, std::shared_ptr<Store> store,
                                                                Query query) {
    if (!store) co_return std::expected<Value, std::string>(std::unexpect, std::string(kArchiveUnavailable.pick()));
    auto job = [store = std::move(store), query = std::move(query)]() mutable {
        detail::ArchiveOutcome<Value> outcome;
        try {
            outcome.result.emplace(query(*store));
        } catch (const std::exception& e) {
            outcome.failure = e.what();
        } catch (...) {
            outcome.failure = "errore sconosciuto";
        }
        return outcome;
    };
    auto outcome = co_await runtime.run_blocking(std::move(job));
    co_return detail::archive_answer<Value>(std::move(outcome));
}

}  // namespace norvik

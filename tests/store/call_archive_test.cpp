// Commands reach the archive through call_archive: values come back, and
// every failure becomes a message the user can read.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "store/call_archive.h"
#include "store/store_fixture.h"

namespace norvik::test {
namespace {

// Each test hands run a store and a query. The coroutine is started on the runtime while the test
// thread waits for its result, so the tests themselves read like plain synchronous calls.
class CallArchiveTest : public StoreTest {
protected:
    // The coroutine and the blocking job run on the runtime's threads, which
    // follow the process-wide language.
    void SetUp() override {
        StoreTest::SetUp();
        saved_ = ui_language();
        set_ui_language(Language::it);
    }
    // The language belongs to the whole process, so leaving Italian set would change the messages
    // seen by later tests.
    void TearDown() override { set_ui_language(saved_); }

    template <class Query>
    auto run(std::shared_ptr<Store> store, Query query) {
        auto future = asio::co_spawn(runtime_.io(), call_archive(runtime_, std::move(store), std::move(query)),
                                     asio::use_future);
        // Blocks until the coroutine ends. An exception escaping from call_archive would be thrown
        // again here, so the test with the throwing query also proves that it was caught and
        // turned into an error.
        return future.get();
    }
    Runtime runtime_{1, 1};
    Language saved_ = Language::en;
};

TEST_F(CallArchiveTest, ValueComesBackFromTheBlockingPool) {
    auto id = run(store_, [](Store& s) { return s.insert_note("dal pool"); });
    ASSERT_TRUE(id) << id.error();
    auto none = run(store_, [](Store& s) { return s.checkpoint_store(); });
    EXPECT_TRUE(none);
}

TEST_F(CallArchiveTest, EveryFailureBecomesAUserMessage) {
    auto absent = run(nullptr, [](Store& s) { return s.insert_note("x"); });
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), "Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti.");

    // A refusal meant for the user passes through word for word, unlike the SQLite error below,
    // whose detail goes to the log while the user gets a general sentence.
    auto refused = run(store_, [](Store& s) { return s.insert_note(""); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "La nota deve avere da 1 a 1000 caratteri.");

    // Must exist before the failing queries run; it collects the log lines of both cases that
    // follow.
    StoreLogCapture log("norvik_lib::commands");
    auto broken = run(store_, [](Store&) -> StoreResult<std::int64_t> {
        return std::unexpected(StoreError::sqlite(SQLITE_CORRUPT, "database disk image is malformed"));
    });
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "Il mio archivio ha avuto un problema: riprova.");
    EXPECT_TRUE(log.contains("archivio: database disk image is malformed"));

    // An exception ends like a SQLite error: the same general sentence for the user, and the text
    // of what() in the log.
    auto thrown = run(store_, [](Store&) -> StoreResult<void> { throw std::runtime_error("crollo"); });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error(), "Il mio archivio ha avuto un problema: riprova.");
    EXPECT_TRUE(log.contains("archivio: crollo"));
}

}  // namespace
}  // namespace norvik::test

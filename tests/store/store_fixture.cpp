/*
 * Opens an archive in a fresh file for each test and supplies what the tests share: sample
 * records, log capture, and two ways to query the file. SetUp must run before the other fixture
 * methods that use the store, because it opens it. count() reads through the store's own
 * connection under its lock, while raw_count() and raw_text() open a separate read-only connection
 * to the file. Failed reads are reported to the test and leave a fallback value.
 */
#include "store/store_fixture.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "core/log.h"
#include "store/query_helpers.h"

namespace norvik::test {

// The buffer holds the last 256 messages; older ones are dropped and no longer counted.
StoreLogCapture::StoreLogCapture(std::string_view target)
    : logger_(log::get(target)), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
    sink_->set_pattern("%v");
    logger_->sinks().push_back(sink_);
}

StoreLogCapture::~StoreLogCapture() {
    auto& sinks = logger_->sinks();
    // The logger may outlive this object, so the sink must come off or it would go on collecting.
    std::erase(sinks, sink_);
}

std::vector<std::string> StoreLogCapture::lines() const { return sink_->last_formatted(); }

// Counts matching lines, not occurrences.
std::size_t StoreLogCapture::count(std::string_view text) const {
    std::size_t n = 0;
    for (const auto& line : lines()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

bool StoreLogCapture::contains(std::string_view text) const { return count(text) > 0; }

// Pads the seed to 64 hexadecimal digits: 26 ends in 1a after 62 zeros.
std::string digest(int seed) { return fmt::format("{:064x}", seed); }

NewDocument make_document(std::string dest_name, int seed) {
    NewDocument d;
    // Built before dest_name is moved from on the next line.
    d.source_path = "/home/ada/Scaricati/" + dest_name;
    d.dest_name = std::move(dest_name);
    d.sha256 = digest(seed);
    d.size = 1000 + seed;
    d.category = Category::fatture;
    d.summary = "documento di prova";
    return d;
}

NewOperation make_operation(std::vector<NewDocument> documents, std::string machine) {
    NewOperation op;
    op.kind = OperationKind::copy;
    op.category = Category::fatture;
    op.dest_dir = "/home/ada/Scrivania/Fatture";
    op.machine = std::move(machine);
    op.documents = std::move(documents);
    return op;
}

namespace {

// Runs `read` on the first row of `sql`, over a second connection to the file.
template <class Read>
void raw_first_row(const std::filesystem::path& db, const std::string& sql, Read read) {
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    if (sqlite3_step(stmt) == SQLITE_ROW) read(stmt);
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(stmt);
    sqlite3_close(raw);
}

}  // namespace

std::int64_t raw_count(const std::filesystem::path& db, const std::string& sql) {
    std::int64_t value = -1;
    raw_first_row(db, sql, [&](sqlite3_stmt* stmt) { value = sqlite3_column_int64(stmt, 0); });
    return value;
}

std::string raw_text(const std::filesystem::path& db, const std::string& sql) {
    std::string value;
    raw_first_row(db, sql, [&](sqlite3_stmt* stmt) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        // A NULL column and a missing row both read as an empty text.
        value = text != nullptr ? text : "";
    });
    return value;
}

void StoreTest::SetUp() {
    auto opened = open_store(db_path());
    ASSERT_TRUE(opened) << opened.error().display();
    store_ = std::move(*opened);
}

void StoreTest::reopen(std::optional<std::filesystem::path> portable_base) {
    // Lets go of the old store before the same file is opened again.
    store_.reset();
    auto opened = open_store(db_path(), std::move(portable_base));
    ASSERT_TRUE(opened) << opened.error().display();
    store_ = std::move(*opened);
}

std::int64_t StoreTest::record(const NewOperation& op, std::string_view today) {
    auto id = store_->record_tidy_operation(op, today);
    EXPECT_TRUE(id) << id.error().display();
    return id.value_or(-1);
}

std::int64_t StoreTest::count(const std::string& sql) {
    auto db = store_->lock();
    auto v = sqlite::query_i64(db.connection(), sql);
    EXPECT_TRUE(v) << v.error().display();
    return v && *v ? **v : -1;
}

}  // namespace norvik::test

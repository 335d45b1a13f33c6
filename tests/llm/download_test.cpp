// Model file transfers from a local server that cuts, stalls, lies about
// ranges, sends the wrong bytes or redirects.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "download_fixture.h"
#include "llm/download/model_transfer.h"
#include "llm_test_support.h"

namespace norvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::run_task;

// That is 3145851 bytes, a number that also stands in the expected error texts of the status test,
// so both change together. The odd 123 bytes keep the size off a checkpoint boundary.
constexpr std::size_t kSize = 3 * 1024 * 1024 + 123;

// Gives each test a fresh folder, its own local server and a runtime. The server's request log
// grows through a whole test, so ranges() lists the requests of all downloads made so far in it,
// while progress_ holds the steps of the latest one.
class DownloadTest : public ::testing::Test {
protected:
    DownloadTest() : server_(dir_, kSize) {
        // The file spans twelve steps of this size plus 123 bytes, so a transfer stopped part way
        // can already have a recorded count.
        tuning_.checkpoint_bytes = 256 * 1024;
        // A busy machine can keep the local server, or a checkpoint's fsync,
        // quiet for seconds; only the silent-server case wants a short limit,
        // and sets its own.
        tuning_.read_timeout = 60s;
        tuning_.connect_timeout = 60s;
    }

    // Runs one transfer to its end before returning. tuning_ is handed over at the call, so a test
    // that changes it must do so first. An empty free or a null cancel is what the ordinary cases
    // pass.
    std::expected<fs::path, DownloadError> download(const ModelConfig& model, FreeSpaceQuery free = {},
                                                    const std::atomic<bool>* cancel = nullptr) {
        // Without this, the steps of an earlier download in the same test would precede the new
        // ones and break the checks on the first step.
        progress_.clear();
        return run_task(rt_, download_model(rt_, model, models_, std::move(free),
                                             [this](std::uint64_t done, std::uint64_t total) {
                                                 // Guards against steps reported from a thread other
                                                 // than the test's. The tests read progress_ without
                                                 // the lock, which is sound because download() has
                                                 // returned by then.
                                                 std::lock_guard lock(progress_mutex_);
                                                 progress_.emplace_back(done, total);
                                             },
                                             cancel, tuning_));
    }

    // The bytes arrive under the .part name, and the .part.ok marker holds, as decimal text, how
    // many of them may be relied on after a stop. After a success the final name alone remains.
    fs::path final_path() const { return models_ / "test-model.gguf"; }
    fs::path part() const { return models_ / "test-model.gguf.part"; }
    fs::path marker() const { return models_ / "test-model.gguf.part.ok"; }

    // Declaration order matters: the server and models_ are built from dir_, and the server keeps
    // a reference to it. Members are destroyed in reverse, so the folder goes last.
    test::TempDir dir_;
    test::DownloadServer server_;
    // Not created here. Tests that plant files make it themselves; in the others the download has
    // to create both levels.
    fs::path models_ = dir_ / "data" / "models";
    Runtime rt_{2, 4};
    TransferTuning tuning_;
    std::mutex progress_mutex_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress_;
};

TEST_F(DownloadTest, FetchesVerifiesAndNamesTheFile) {
    const auto result = download(server_.model());
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, final_path());
    EXPECT_EQ(test::read_file(final_path()), server_.content());
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_FALSE(fs::exists(marker()));
    ASSERT_FALSE(progress_.empty());
    using Step = std::pair<std::uint64_t, std::uint64_t>;
    // A fresh transfer reports 0 before the first bytes, and the total is the size from the
    // model's configuration.
    EXPECT_EQ(progress_.front(), Step(0, kSize));
    EXPECT_EQ(progress_.back(), Step(kSize, kSize));
    // Pairs compare by their first part and the total stays the same, so sorted means that
    // progress did not go back; repeated steps are allowed.
    EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
    // One request, without a Range header.
    EXPECT_EQ(server_.ranges(), std::vector<std::string>{""});

    // Present: no request, progress at 100 % at once.
    ASSERT_TRUE(download(server_.model()));
    EXPECT_EQ(server_.ranges().size(), 1u);
    EXPECT_EQ(progress_, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{kSize, kSize}}));
}

TEST_F(DownloadTest, ACutConnectionKeepsWhatArrivedAndTheNextAttemptResumes) {
    auto cut = download(server_.model("mode=cut&at=1000000"));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, DownloadError::Kind::Network) << cut.error().message();
    EXPECT_EQ(fs::file_size(part()), 1000000u);
    // With checkpoints of 262144 bytes, the last full one before the cut would be near 786432. The
    // exact 1000000 shows that the tail was recorded as well.
    EXPECT_EQ(read_marker(marker()), 1000000u) << "the end of a cut body is forced to disk and recorded";

    const auto resumed = download(server_.model());
    ASSERT_TRUE(resumed) << resumed.error().message();
    // The log holds both attempts: the first asked for the whole file, the second for the rest
    // from the recorded count.
    EXPECT_EQ(server_.ranges(), (std::vector<std::string>{"", "bytes=1000000-"}));
    EXPECT_EQ(test::read_file(final_path()), server_.content());
}

TEST_F(DownloadTest, ResumesFromTheMarkerNotFromTheFileLength) {
    fs::create_directories(models_);
    // The file is 150000 bytes long, but the last 50000 are zeros, like space that was allocated
    // and not written. Resuming from the length would ask from 150000 and leave those zeros in the
    // result.
    std::string kept = server_.content().substr(0, 100000) + std::string(50000, '\0');
    test::write_file(part(), kept);
    test::write_file(marker(), "100000");
    ASSERT_TRUE(download(server_.model()));
    EXPECT_EQ(server_.ranges(), std::vector<std::string>{"bytes=100000-"});
    EXPECT_EQ(test::read_file(final_path()), server_.content()) << "bytes past the marker were dropped";

    // A marker larger than the file: the file's length is trusted.
    fs::remove(final_path());
    test::write_file(part(), server_.content().substr(0, 2000));
    test::write_file(marker(), "999999");
    ASSERT_TRUE(download(server_.model()));
    EXPECT_EQ(server_.ranges().back(), "bytes=2000-");
}

// The partial download and its marker are the program's own files: a FIFO at
// a marker's name held the download in its open for good, one at the
// partial's name failed every attempt, and a link had the model's bytes
// written into its target.
TEST_F(DownloadTest, AnythingButAFileAtThePartialsNamesIsReplacedNotFollowed) {
    // Serves as the target of the links. It holds the first 100000 bytes of the real content, so a
    // download that followed a link would find a believable start.
    const fs::path elsewhere = dir_ / "elsewhere";
    // ASSERT_EQ returns from the lambda alone, so the test goes on to its own checks after a
    // failed mkfifo.
    const auto fifo = [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); };
    const auto link = [&](const fs::path& p) { fs::create_symlink(elsewhere, p); };
    struct Case {
        const char* name;
        std::function<void()> place;
    };
    // The partial link comes with a marker of 100000, matching the target's length, so that
    // resuming through it would show as a Range header.
    const Case cases[] = {
        {"partial FIFO", [&] { fifo(part()); }},
        {"partial link", [&] { link(part()); test::write_file(marker(), "100000"); }},
        {"marker FIFO", [&] { fifo(marker()); }},
        {"marker link", [&] { link(marker()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove takes away a link itself, not its target, and accepts a missing file, so each
        // case starts without leftovers of the one before.
        for (const auto& p : {final_path(), part(), marker()}) fs::remove(p);
        fs::create_directories(models_);
        test::write_file(elsewhere, server_.content().substr(0, 100000));
        c.place();
        // Runs on its own thread so that the test can notice a download stuck in an open, which
        // has no timeout.
        auto downloading = std::async(std::launch::async, [&] { return download(server_.model()); });
        if (downloading.wait_for(120s) != std::future_status::ready) {
            // Lets an open held by the FIFO go on, so the test ends.
            std::vector<int> readers;
            for (const auto& p : {part(), marker()}) {
                // Opening a FIFO for reading with O_NONBLOCK returns at once, and a writer blocked
                // in its own open can then go on. A missing path gives -1, which the closing loop
                // skips.
                readers.push_back(::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            }
            // The readers stay open until the download has ended; closing them earlier would make
            // a write to the FIFO fail with a broken pipe.
            downloading.wait();
            for (const int reader : readers) {
                if (reader >= 0) ::close(reader);
            }
            ADD_FAILURE() << "the download waited on a FIFO";
            continue;
        }
        const auto result = downloading.get();
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(test::read_file(final_path()), server_.content());
        EXPECT_EQ(test::read_file(elsewhere), server_.content().substr(0, 100000)) << "a link's target was written";
        EXPECT_EQ(server_.ranges().back(), "") << "bytes not in a file of ours were trusted";
    }
}

// The request asks for the bytes from 500000, but the answer carries the whole file. Appending it
// would spoil the content, so the partial has to be written again from its beginning.
TEST_F(DownloadTest, AServerThatIgnoresTheRangeStartsOver) {
    fs::create_directories(models_);
    test::write_file(part(), server_.content().substr(0, 500000));
    test::write_file(marker(), "500000");
    ASSERT_TRUE(download(server_.model("mode=ignore_range")));
    EXPECT_EQ(server_.ranges(), std::vector<std::string>{"bytes=500000-"});
    EXPECT_EQ(test::read_file(final_path()), server_.content());
    // Makes sure that the step read below exists.
    ASSERT_GE(progress_.size(), 2u);
    EXPECT_EQ(progress_[0].first, 0u) << "progress goes back to 0";
}

TEST_F(DownloadTest, AWrongPartialAnswerDiscardsThePartialFile) {
    for (const char* kind : {"start", "star", "length"}) {
        SCOPED_TRACE(kind);
        fs::create_directories(models_);
        // Planted again in each round, because the refused answer of the round before removed both
        // files.
        test::write_file(part(), server_.content().substr(0, 4096));
        test::write_file(marker(), "4096");
        const auto r = download(server_.model(std::string("mode=bad_range&kind=") + kind));
        ASSERT_FALSE(r);
        // The kind is Network although the server did answer, and with both files gone a later
        // attempt begins at 0.
        EXPECT_EQ(r.error().kind, DownloadError::Kind::Network);
        EXPECT_EQ(r.error().text, "il server ha risposto 206 Partial Content");
        EXPECT_FALSE(fs::exists(part()));
        EXPECT_FALSE(fs::exists(marker()));
    }
}

// Timeouts, rate limits and server failures count as Network, while 403 and 404 are BadResponse. A
// 299 is not reported by its status: it fails on the announced length, 2 bytes against 3145851.
TEST_F(DownloadTest, StatusCodesDecideWhetherToRetry) {
    const struct {
        int code;
        DownloadError::Kind kind;
        const char* text;
    } cases[] = {
        {503, DownloadError::Kind::Network, "il server ha risposto 503 Service Unavailable"},
        {500, DownloadError::Kind::Network, "il server ha risposto 500 Internal Server Error"},
        {429, DownloadError::Kind::Network, "il server ha risposto 429 Too Many Requests"},
        {408, DownloadError::Kind::Network, "il server ha risposto 408 Request Timeout"},
        {404, DownloadError::Kind::BadResponse, "il server ha risposto 404 Not Found"},
        {403, DownloadError::Kind::BadResponse, "il server ha risposto 403 Forbidden"},
        {299, DownloadError::Kind::BadResponse, "risposta inattesa: Some(2) byte invece di 3145851"},
    };
    for (const auto& c : cases) {
        const auto r = download(server_.model("mode=status&code=" + std::to_string(c.code)));
        ASSERT_FALSE(r) << c.code;
        EXPECT_EQ(r.error().kind, c.kind) << c.code;
        EXPECT_EQ(r.error().text, c.text);
    }
    // With no announced length there is nothing to compare with the model's size, and the text
    // says None in place of a number.
    const auto unannounced = download(server_.model("mode=no_length"));
    ASSERT_FALSE(unannounced);
    EXPECT_EQ(unannounced.error().kind, DownloadError::Kind::BadResponse);
    EXPECT_EQ(unannounced.error().text, "risposta inattesa: None byte invece di 3145851");
}

TEST_F(DownloadTest, DamagedBytesAreThrownAwayAndShortOnesResumed) {
    // The length is right and the digest is not, so no byte can be relied on and nothing is kept
    // to resume from.
    const auto wrong = download(server_.model("mode=wrong"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, DownloadError::Kind::Sha256Mismatch);
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_FALSE(fs::exists(final_path()));

    ModelConfig upper = server_.model();
    // toupper needs a value in the range of unsigned char, hence the inner cast. Digits stay as
    // they are.
    for (char& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper.sha256 = "  " + upper.sha256 + "\n";
    ASSERT_TRUE(download(upper)) << "the digest is compared trimmed and ignoring case";
}

TEST_F(DownloadTest, ASilentServerIsANetworkError) {
    // The server goes quiet for good before the first checkpoint, so the only
    // pause the transfer meets is the server's: the download ends only
    // through its own read limit, and keeps what came.
    tuning_.read_timeout = 5s;
    const auto r = download(server_.model("mode=stall&at=100000&secs=3600"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DownloadError::Kind::Network);
    // No checkpoint was reached, so this count can come only from the way out after the read timed
    // out.
    EXPECT_EQ(read_marker(marker()), 100000u);
}

TEST_F(DownloadTest, FollowsOnlySafeRedirects) {
    const auto to_local = download(server_.model("mode=redirect&to=" + server_.url()));
    ASSERT_TRUE(to_local) << to_local.error().message();
    // The redirecting answer and its target are on the same server, so one download logs two
    // requests.
    EXPECT_EQ(server_.ranges().size(), 2u);
    // A file already under its final name would end the next download without a request, and the
    // redirect would not be met.
    fs::remove(final_path());

    // Plain HTTP was accepted above for the local address; for another host it is refused, and the
    // error names the target.
    const auto to_plain = download(server_.model("mode=redirect&to=http://example.invalid/model.gguf"));
    ASSERT_FALSE(to_plain);
    EXPECT_EQ(to_plain.error().kind, DownloadError::Kind::BadResponse);
    EXPECT_EQ(to_plain.error().text, "reindirizzamento non HTTPS rifiutato: http://example.invalid/model.gguf");

    // An HTTPS target is followed (here it finds nobody listening).
    const auto to_https = download(server_.model("mode=redirect&to=https://127.0.0.1:1/model.gguf"));
    ASSERT_FALSE(to_https);
    EXPECT_EQ(to_https.error().kind, DownloadError::Kind::NoConnection) << to_https.error().message();

    const std::size_t before = server_.ranges().size();
    ModelConfig elsewhere = server_.model();
    elsewhere.url = "http://localhost" + server_.url().substr(server_.url().find(':', 5));
    const auto refused = download(elsewhere);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, DownloadError::Kind::BadResponse);
    EXPECT_EQ(server_.ranges().size(), before) << "refused before any connection";
}

TEST_F(DownloadTest, ChecksFreeSpaceWithAMargin) {
    // The space asked for is the bytes still to fetch plus a fixed margin; one byte less is
    // refused, and the error carries both figures.
    const std::uint64_t needed = kSize + kDownloadMargin;
    std::uint64_t free = needed - 1;
    // Captures free by reference, so the assignment further down changes the answer of the same
    // query.
    const auto query = [&](const fs::path&) -> std::expected<std::uint64_t, IoError> { return free; };
    const auto r = download(server_.model(), query);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DownloadError::Kind::NoSpace);
    EXPECT_EQ(r.error().needed, needed);
    EXPECT_EQ(r.error().free, needed - 1);
    // The check comes before the first request, so a full disk costs no traffic.
    EXPECT_TRUE(server_.ranges().empty());

    free = needed;
    ASSERT_TRUE(download(server_.model(), query)) << "exactly enough passes";

    fs::remove(final_path());
    const auto broken = [](const fs::path&) -> std::expected<std::uint64_t, IoError> {
        return std::unexpected(IoError::from_errno(EIO));
    };
    ASSERT_TRUE(download(server_.model(), broken)) << "an unreadable figure skips the test";
}

TEST_F(DownloadTest, ACompletePartialFileIsOnlyChecked) {
    fs::create_directories(models_);
    test::write_file(part(), server_.content());
    test::write_file(marker(), std::to_string(kSize));
    std::uint64_t asked = 0;
    const auto query = [&](const fs::path&) -> std::expected<std::uint64_t, IoError> {
        // Offers exactly the margin. Counting the model's size again would end in NoSpace, and
        // asked would stay 0 if the query were not made.
        return asked = kDownloadMargin;
    };
    ASSERT_TRUE(download(server_.model(), query));
    EXPECT_EQ(asked, kDownloadMargin) << "only the margin is needed";
    // The bytes are already there, so checking the digest and renaming take no request.
    EXPECT_TRUE(server_.ranges().empty());

    // An offset beyond the model's size: both files go and the transfer starts at 0.
    fs::remove(final_path());
    test::write_file(part(), server_.content() + "extra");
    test::write_file(marker(), std::to_string(kSize + 5));
    ASSERT_TRUE(download(server_.model()));
    // The first download of this test sent nothing, so this single entry without a Range belongs
    // to the second.
    EXPECT_EQ(server_.ranges(), std::vector<std::string>{""});
}

TEST_F(DownloadTest, ACancelledTransferStopsAndKeepsItsFiles) {
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        // If the partial does not grow in 20 seconds, the wait ends and cancel is set all the
        // same, so join cannot hang.
        test::wait_until([&] { return fs::exists(part()) && fs::file_size(part()) > 100000; }, 20s);
        cancel = true;
    });
    const auto started = std::chrono::steady_clock::now();
    const auto r = download(server_.model("rate=400000"), {}, &cancel);
    canceller.join();
    ASSERT_FALSE(r);
    // At 400000 bytes a second the whole file would take about 7.9 seconds, so an end within 6
    // means that the transfer was stopped.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
    ASSERT_TRUE(fs::exists(part()));
    // The marker may lag behind the file but must not promise more bytes than it holds.
    EXPECT_LE(read_marker(marker()), fs::file_size(part()));
    EXPECT_GT(read_marker(marker()), 0u);
}

// The program is killed in the middle of a transfer; the next run resumes at
// the last count that was forced to disk.
TEST_F(DownloadTest, ResumesAcrossAKilledProgram) {
    const fs::path tool = fs::path(NORVIK_DOWNLOAD_TOOL_PATH);
    const ModelConfig model = server_.model("rate=1000000");
    // The arguments are the address, digest, size, file name, folder and checkpoint size, here
    // 131072 bytes.
    const std::vector<std::string> argv = {tool.string(), model.url, model.sha256, std::to_string(model.size),
                                           model.file_name, models_.string(), std::to_string(128 * 1024)};
    {
        test::ChildProcess first(argv);
        // Waits for at least four checkpoints' worth of recorded bytes, well short of the full
        // size.
        ASSERT_TRUE(test::wait_until([&] { return read_marker(marker()) >= 512 * 1024; }, 30s));
        // SIGKILL cannot be caught, so the program gets no chance to flush or record anything on
        // its way out.
        first.signal(SIGKILL);
        first.wait(10s);
    }
    // Applies the same rule as the download, the smaller of marker and length. It is read after
    // the process was waited for, when the files no longer change.
    const std::uint64_t trusted = std::min<std::uint64_t>(read_marker(marker()), fs::file_size(part()));
    ASSERT_GT(trusted, 0u);
    ASSERT_LT(trusted, kSize);

    // Uses the address without the rate limit, so the rest arrives at full speed.
    test::ChildProcess second({tool.string(), server_.url(), model.sha256, std::to_string(model.size),
                               model.file_name, models_.string(), std::to_string(128 * 1024)});
    ASSERT_EQ(second.wait(60s), 0) << second.stderr_text();
    // The second process knew the offset only from the files on disk, so the exact number shows
    // that it resumed from them.
    EXPECT_EQ(server_.ranges(), (std::vector<std::string>{"", "bytes=" + std::to_string(trusted) + "-"}));
    EXPECT_EQ(test::read_file(final_path()), server_.content());
}

}  // namespace
}  // namespace norvik

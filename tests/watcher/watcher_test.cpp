/*
 * Tests the folder listing, the watcher thread and the mapping of archive answers, using real
 * files in temporary folders. The watcher calls back from its own thread into a Recorder, which
 * answers for the archive and notes what it was asked, given and told. Tests wait for a recorded
 * event or for a number of further passes, counted by how often the thread has slept, rather than
 * for a fixed time. They stop the watcher before reading the recorder without its lock.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fstream>
#include <mutex>
#include <optional>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "watcher/folder_scan.h"
#include "watcher/watch_records.h"
#include "watcher/watcher.h"

namespace norvik::watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_aged(const fs::path& path, const std::string& content, std::chrono::seconds age = 3600s) {
    test::write_file(path, content);
    // The time is set after the content, since writing would move it back to now. An hour by
    // default puts a file well past the 5 s that a fresh one must wait.
    const auto when = fs::file_time_type::clock::now() - age;
    fs::last_write_time(path, when);
}

std::vector<std::string> names(const std::vector<ScannedFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.name);
    // A directory is listed in no particular order, so the names are sorted to compare them. The
    // order is by bytes: "REPORT.PDF" comes before "a.pdf".
    std::sort(out.begin(), out.end());
    return out;
}

class FolderScan : public ::testing::Test {
protected:
    test::TempDir dir{"norvik-watch"};
};

TEST_F(FolderScan, KeepsVisibleRegularFilesWithAWantedExtension) {
    for (const char* name : {"a.pdf", "REPORT.PDF", "b.txt", "c.docx", "report.pdf.part", "Report.PDF.CRDOWNLOAD",
                             "x.pdf.download", "~$lettera.pdf", ".hidden.pdf", "pdf", ".pdf"}) {
        test::write_file(dir / name, "x");
    }
    // From here on the names end in a wanted extension but must be left out for another reason: a
    // folder, a file inside it, a symbolic link, a pipe, and a name that is not valid UTF-8.
    fs::create_directory(dir / "cartella.pdf");
    test::write_file(dir / "cartella.pdf" / "dentro.pdf", "x");
    fs::create_symlink(dir / "a.pdf", dir / "link.pdf");
    ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
    test::write_file(dir / "bad\xFF.pdf", "x");

    const auto got = scan_watched_folder(dir.path(), {"pdf", " .TXT "});
    ASSERT_TRUE(got);
    EXPECT_EQ(names(*got), (std::vector<std::string>{"REPORT.PDF", "a.pdf", "b.txt"}));
}

TEST_F(FolderScan, SizeAndTimeComeFromTheListing) {
    write_aged(dir / "a.pdf", "12345", 100s);
    const auto got = scan_watched_folder(dir.path(), {"pdf"});
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].size, 5u);
    // The file clock may count from another epoch than the system clock, so the time is converted
    // before it is cut to whole Unix seconds.
    const auto expected = std::chrono::duration_cast<std::chrono::seconds>(
                              fs::file_time_type::clock::to_sys(fs::last_write_time(dir / "a.pdf")).time_since_epoch()).count();
    EXPECT_EQ((*got)[0].modified, static_cast<std::uint64_t>(expected));
}

TEST_F(FolderScan, AMissingFolderFails) {
    const auto got = scan_watched_folder(dir / "nope", {"pdf"});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), std::errc::no_such_file_or_directory);
}

TEST(PrepareExtensions, TrimsDotsAndCase) {
    // The last one is a capital E with a grave accent in UTF-8, which must become its small form,
    // so lowering only ASCII letters would not do. Entries that end up equal are kept, not merged.
    EXPECT_EQ(prepare_extensions({"PDF", ".pdf", " pdf ", "..Txt", "\xC3\x88XT"}),
              (std::vector<std::string>{"pdf", "pdf", "pdf", "txt", "\xC3\xA8xt"}));
}

// The archive as the watcher sees it, scripted.
struct Recorder {
    // Guards the fields below, which the watcher thread fills while the test thread looks at them.
    std::mutex mutex;
    std::vector<std::string> checked;
    std::vector<std::vector<std::string>> delivered;
    std::vector<std::error_code> errors;
    // What to answer for a file, by its bare name. A name not listed here counts as New.
    std::map<std::string, FileCheck> answers;

    WatcherCallbacks callbacks() {
        return {
            [this](const fs::path& p, std::uint64_t, std::uint64_t) {
                std::lock_guard lock(mutex);
                checked.push_back(p.filename().string());
                const auto it = answers.find(p.filename().string());
                return it == answers.end() ? FileCheck::New : it->second;
            },
            [this](std::vector<fs::path> paths) {
                std::lock_guard lock(mutex);
                std::vector<std::string> batch;
                for (const auto& p : paths) batch.push_back(p.filename().string());
                delivered.push_back(batch);
            },
            [this](std::error_code ec) {
                std::lock_guard lock(mutex);
                errors.push_back(ec);
            },
        };
    }
    // Runs f with the lock held and returns its result. The mutex is not recursive, so f must not
    // call with_lock again.
    template <class F>
    auto with_lock(F f) {
        std::lock_guard lock(mutex);
        return f();
    }
};

// Counts the watcher's passes from outside. The thread sleeps once at the end of
// every pass and the kernel counts each time a thread blocks of its own accord, so
// "it has slept n more times" means "n more passes ran", however busy the machine is.
class WatcherSleeps {
public:
    // Finds the running watcher thread by its name.
    WatcherSleeps() {
        // The thread may not have taken its name yet when start returns, so the search is
        // repeated. If it fails the test is marked failed, and count() then stays at 0.
        EXPECT_TRUE(test::wait_until([&] { return (tid_ = find_thread("norvik-watch")).has_value(); }, 20s))
            << "no thread norvik-watch";
    }

    // Reads the total since the thread began, not since this object was made. It is 0 when the
    // thread has no entry any more, so a wait on a thread that ended times out.
    std::uint64_t count() const {
        if (!tid_) return 0;
        std::ifstream status("/proc/self/task/" + std::to_string(*tid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:")) return std::stoull(line.substr(line.find(':') + 1));
        }
        return 0;
    }

    // Waits until the thread has slept n more times than `since`.
    bool wait_for(std::uint64_t since, std::uint64_t n) const {
        return test::wait_until([&] { return count() >= since + n; }, 20s);
    }

private:
    static std::optional<int> find_thread(const std::string& name) {
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string line;
            // The kernel keeps at most 15 characters of a thread's name; "norvik-watch" has 12 and
            // so compares whole.
            if (std::getline(comm, line) && line == name) return std::stoi(task.path().filename().string());
        }
        return std::nullopt;
    }

    std::optional<int> tid_;
};

class Watcher : public ::testing::Test {
protected:
    test::TempDir dir{"norvik-watch"};
    Recorder recorder;

    WatcherHandle start(std::chrono::milliseconds period = 40ms) {
        // The callbacks point into this fixture's recorder, so a test has to stop the watcher
        // before the fixture goes away.
        auto handle = start_folder_watcher({dir.path(), {"pdf"}, period}, recorder.callbacks());
        EXPECT_TRUE(handle);
        return std::move(*handle);
    }
    std::size_t checks() { return recorder.with_lock([&] { return recorder.checked.size(); }); }
};

TEST_F(Watcher, DeliversSettledNewFilesInNameOrder) {
    write_aged(dir / "b.pdf", "bb");
    write_aged(dir / "a.pdf", "aa");
    write_aged(dir / "vuoto.pdf", "");
    auto handle = start();
    const WatcherSleeps sleeps;
    ASSERT_TRUE(test::wait_until([&] { return recorder.with_lock([&] { return !recorder.delivered.empty(); }); }, 20s));
    // The count is taken now, after the delivery, so the three sleeps waited for are later ones.
    ASSERT_TRUE(sleeps.wait_for(sleeps.count(), 3));  // more passes: nothing is offered twice
    stop_folder_watcher(std::move(handle));
    // Both files in a single batch. The empty vuoto.pdf is neither delivered nor, as the next line
    // shows, even asked about.
    EXPECT_EQ(recorder.delivered, (std::vector<std::vector<std::string>>{{"a.pdf", "b.pdf"}}));
    EXPECT_EQ(recorder.checked, (std::vector<std::string>{"a.pdf", "b.pdf"}));
}

TEST_F(Watcher, KnownFilesAreNotAskedAgainAndRetriesAreAskedEachPass) {
    write_aged(dir / "noto.pdf", "x");
    write_aged(dir / "riprova.pdf", "x");
    recorder.answers = {{"noto.pdf", FileCheck::Known}, {"riprova.pdf", FileCheck::Retry}};
    auto handle = start();
    ASSERT_TRUE(test::wait_until([&] {
        // Three questions about the Retry file prove that several passes ran, which gives the
        // single question about the Known one its meaning.
        return recorder.with_lock([&] { return std::count(recorder.checked.begin(), recorder.checked.end(), "riprova.pdf") >= 3; });
    }, 20s));
    stop_folder_watcher(std::move(handle));
    EXPECT_EQ(std::count(recorder.checked.begin(), recorder.checked.end(), "noto.pdf"), 1);
    EXPECT_TRUE(recorder.delivered.empty());
}

// Swaps two names in one step, so the watcher never sees the path missing
// in between (a pass at that moment would report a failure of its own).
void exchange(const fs::path& a, const fs::path& b) {
    // Both paths must exist and lie on the same file system for an exchange. A failed assertion
    // here returns from this helper only, not from the test that called it.
    ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0) << std::strerror(errno);
}

TEST_F(Watcher, ReportsAFailureOncePerKind) {
    const fs::path folder = dir / "sorvegliata";
    fs::create_directory(folder);
    auto handle = start_folder_watcher({folder, {"pdf"}, 30ms}, recorder.callbacks());
    ASSERT_TRUE(handle);
    const auto errors = [&] { return recorder.with_lock([&] { return recorder.errors.size(); }); };
    const WatcherSleeps sleeps;
    // Counting from 0 also accepts a sleep that happened before this line, so a quick first pass
    // is not missed.
    ASSERT_TRUE(sleeps.wait_for(0, 1));  // a good pass first
    fs::remove(folder);
    ASSERT_TRUE(test::wait_until([&] { return errors() == 1; }, 20s));
    ASSERT_TRUE(sleeps.wait_for(sleeps.count(), 3));  // the same failure, pass after pass
    EXPECT_EQ(errors(), 1u);

    // The path now exists but is a plain file, so the error changes from "no such file" to "not a
    // directory".
    test::write_file(folder, "ora è un file");  // another kind of failure
    ASSERT_TRUE(test::wait_until([&] { return errors() == 2; }, 20s));

    // A folder again: good passes clear the memory of the last failure.
    const fs::path good = dir / "di nuovo una cartella";
    fs::create_directory(good);
    write_aged(good / "segno.pdf", "x");
    // Known keeps segno.pdf from being asked about again, so the number of checks stays at 1
    // however many passes follow.
    recorder.with_lock([&] { recorder.answers = {{"segno.pdf", FileCheck::Known}}; });
    exchange(good, folder);
    // A file is offered on its second unchanged sighting at the earliest, so one check means that
    // two passes have read the folder.
    ASSERT_TRUE(test::wait_until([&] { return checks() == 1; }, 20s));  // two good passes
    // The same kind of failure as before those passes is reported again.
    exchange(good, folder);
    ASSERT_TRUE(test::wait_until([&] { return errors() == 3; }, 20s));
    ASSERT_TRUE(sleeps.wait_for(sleeps.count(), 3));
    stop_folder_watcher(std::move(*handle));
    ASSERT_EQ(recorder.errors.size(), 3u);
    EXPECT_EQ(recorder.errors[0], std::errc::no_such_file_or_directory);
    EXPECT_EQ(recorder.errors[1], std::errc::not_a_directory);
    EXPECT_EQ(recorder.errors[2], std::errc::not_a_directory);
}

TEST_F(Watcher, StoppingDuringTheSleepReturnsAtOnce) {
    write_aged(dir / "a.pdf", "x");
    // With 10 s between passes, a stop that waited for the sleep to end would go far beyond the 2
    // s allowed below.
    auto handle = start(10s);
    const WatcherSleeps sleeps;
    ASSERT_TRUE(sleeps.wait_for(0, 1));  // the first pass is done, the thread sleeps
    const auto before = std::chrono::steady_clock::now();
    stop_folder_watcher(std::move(handle));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_EQ(checks(), 0u);  // a file is never offered on the first pass
    EXPECT_TRUE(recorder.delivered.empty());
}

TEST_F(Watcher, TheThreadIsNamed) {
    std::mutex mutex;
    std::optional<std::string> name;
    WatcherCallbacks callbacks{
        [&](const fs::path&, std::uint64_t, std::uint64_t) { return FileCheck::Known; }, [](std::vector<fs::path>) {},
        [&](std::error_code) {
            // 16 bytes is the longest thread name on Linux with its closing null;
            // pthread_getname_np fails on a smaller buffer if the name does not fit.
            char buf[16] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            std::lock_guard lock(mutex);
            name = buf;
        }};
    // A missing folder makes the very first pass call the failure callback, which is how test code
    // gets to run on the watcher thread without a file having to settle. The callbacks refer to
    // locals, so the watcher is stopped before they go.
    auto handle = start_folder_watcher({dir / "nope", {"pdf"}, 10s}, callbacks);
    ASSERT_TRUE(handle);
    const auto reported = [&] {
        std::lock_guard lock(mutex);
        return name.has_value();
    };
    ASSERT_TRUE(test::wait_until(reported, 20s));  // the missing folder is reported from the watcher thread
    stop_folder_watcher(std::move(*handle));
    EXPECT_EQ(name, "norvik-watch");
}

struct FakeRecords : WatchSeenRecords {
    // The test changes this between calls. The check shares the same object, so it sees the new
    // answer without being made again.
    std::expected<bool, std::string> answer = false;
    std::expected<bool, std::string> seen_unchanged(const fs::path&, std::uint64_t, std::uint64_t) override { return answer; }
    std::expected<void, std::string> record_baseline(const fs::path&, const std::vector<ScannedFile>&) override { return {}; }
};

TEST(CheckFileWith, MapsTheArchiveAnswer) {
    auto records = std::make_shared<FakeRecords>();
    const auto check = check_file_with(records);
    EXPECT_EQ(check("/d/a.pdf", 1, 1), FileCheck::New);
    records->answer = true;
    EXPECT_EQ(check("/d/a.pdf", 1, 1), FileCheck::Known);
    // An archive that cannot answer must not pass for New or Known: Retry has the file asked about
    // again on a later pass.
    records->answer = std::unexpected(std::string("database is locked"));
    EXPECT_EQ(check("/d/a.pdf", 1, 1), FileCheck::Retry);
}

}  // namespace
}  // namespace norvik::watcher

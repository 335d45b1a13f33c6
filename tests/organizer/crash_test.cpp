// A move and an undo killed with SIGKILL at random moments: afterwards every
// document is whole somewhere (its original place or the destination), and
// no final name ever holds a partial copy. Only temporary dot-names may be
// left, and the next copy into that folder clears them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "organizer/file_digest.h"
#include "organizer/run/copy_batch.h"
#include "organizer/run/originals.h"
#include "organizer/undo/restore_files.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace norvik::organizer::test {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 6;
constexpr std::size_t kSize = 3 * 1024 * 1024;

std::string content_of(int i) {
    std::string s(kSize, static_cast<char>('a' + i));
    s.replace(0, 16, "documento " + std::to_string(i) + "     ");
    return s;
}

// Every file of the folder that is not a temporary copy, by digest.
std::map<std::string, fs::path> finals_by_digest(const fs::path& folder) {
    std::map<std::string, fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with('.') && name.ends_with(".norvik-tmp")) continue;
        const auto d = file_sha256(e.path());
        EXPECT_TRUE(d) << name;
        if (d) out[d->sha256] = e.path();
    }
    return out;
}

// Runs `work` in a child killed after `delay`; true when it was killed before finishing.
bool run_killed(const std::function<void()>& work, std::chrono::microseconds delay) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        work();
        ::_exit(0);
    }
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status);
}

class Crash : public ::testing::Test {
protected:
    void SetUp() override {
        src = dir.path() / "origine";
        dest = dir.path() / "Riordinati" / "Fatture";
        fs::create_directories(src);
        for (int i = 0; i < kFiles; ++i) {
            norvik::test::write_file(src / ("f" + std::to_string(i) + ".pdf"), content_of(i));
            digests.push_back(file_sha256(src / ("f" + std::to_string(i) + ".pdf"))->sha256);
        }
    }
    // Every document whole in at least one of the folders, nothing partial under a final name.
    void expect_all_whole() {
        const auto in_src = finals_by_digest(src);
        const auto in_dest = finals_by_digest(dest);
        for (const auto& [digest, path] : in_src) {
            EXPECT_NE(std::find(digests.begin(), digests.end(), digest), digests.end()) << "partial file " << path;
        }
        for (const auto& [digest, path] : in_dest) {
            EXPECT_NE(std::find(digests.begin(), digests.end(), digest), digests.end()) << "partial file " << path;
        }
        for (const auto& d : digests) EXPECT_TRUE(in_src.contains(d) || in_dest.contains(d)) << "a document was lost";
    }
    void put_originals_back() const {
        for (int i = 0; i < kFiles; ++i) {
            const auto p = src / ("f" + std::to_string(i) + ".pdf");
            if (!fs::exists(p)) norvik::test::write_file(p, content_of(i));
        }
    }
    std::vector<CopyItem> items() const {
        std::vector<CopyItem> out;
        for (int i = 0; i < kFiles; ++i) {
            const auto p = src / ("f" + std::to_string(i) + ".pdf");
            out.push_back({p, p.string(), p.filename().string()});
        }
        return out;
    }

    norvik::test::TempDir dir{"norvik-crash"};
    fs::path src;
    fs::path dest;
    std::vector<std::string> digests;
};

TEST_F(Crash, AMoveKilledAnywhereLosesNothing) {
    // How long a whole move takes here, to spread the kills over it.
    const auto started = std::chrono::steady_clock::now();
    {
        norvik::test::TempDir probe("norvik-crash-probe");
        std::vector<CopyItem> probe_items;
        for (const auto& i : items()) probe_items.push_back(i);
        (void)copy_batch_task(probe_items, probe.path() / "x");
    }
    // A probe slowed by a busy moment would spread the kills past the end of
    // quicker moves: a round that ends before its kill halves the spread.
    auto spread = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started) * 2;
    std::mt19937 random(20261214);
    int killed = 0;
    for (int round = 0; round < 12; ++round) {
        const auto delay = std::chrono::microseconds(random() % std::max<std::int64_t>(spread.count(), 1000));
        const auto work = [this] {
            const auto out = copy_batch_task(items(), dest);
            (void)remove_originals_task(out.files, dest);
        };
        if (run_killed(work, delay)) {
            ++killed;
        } else {
            spread /= 2;
        }
        expect_all_whole();
        // Put the originals back for the next round; the leftovers stay to be cleared.
        put_originals_back();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dest, ec)) {
            if (!e.path().filename().string().starts_with('.')) fs::remove(e.path());
        }
    }
    EXPECT_GT(killed, 0) << "no kill landed inside the work";
    // The next copy clears whatever temporary copies the kills left.
    (void)copy_batch_task({}, dest);
    const auto out = copy_batch_task(items(), dest);
    EXPECT_EQ(out.files.size(), static_cast<std::size_t>(kFiles));
    for (const auto& e : fs::directory_iterator(dest)) {
        EXPECT_FALSE(e.path().filename().string().ends_with(".norvik-tmp")) << e.path();
    }
}

TEST_F(Crash, AnUndoKilledAnywhereLosesNothing) {
    std::mt19937 random(1214);
    int killed = 0;
    for (int round = 0; round < 12; ++round) {
        // A finished move to undo.
        const auto out = copy_batch_task(items(), dest);
        ASSERT_EQ(out.files.size(), static_cast<std::size_t>(kFiles));
        ASSERT_TRUE(remove_originals_task(out.files, dest).empty());
        std::vector<UndoDocument> docs;
        for (std::size_t i = 0; i < out.files.size(); ++i) {
            const auto& f = out.files[i];
            docs.push_back({static_cast<std::int64_t>(i + 1), f.source, dest / f.name, f.sha256, f.size});
        }
        const auto work = [&] { (void)restore_files_task(dest, docs, 0, true, CopyRemoval::Delete, current_drive_table()); };
        const auto delay = std::chrono::microseconds(random() % 400000);
        if (run_killed(work, delay)) ++killed;
        expect_all_whole();
        // Back to a clean start: originals in place, destination empty of finals.
        put_originals_back();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dest, ec)) fs::remove(e.path());
        for (const auto& e : fs::directory_iterator(src, ec)) {
            const auto name = e.path().filename().string();
            if (name.starts_with('.') || name.find('_') != std::string::npos) fs::remove(e.path());
        }
    }
    EXPECT_GT(killed, 0) << "no kill landed inside the work";
}

}  // namespace
}  // namespace norvik::organizer::test

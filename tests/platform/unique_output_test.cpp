// Files made for the user: the first free name, never an existing file, no
// partial file after a failed write or a kill, whether the bytes wait in a
// file without a name or under a hidden one; and the network folders a watch
// refuses.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/network_folder.h"
#include "platform/unique_output.h"
#include "support/temp_dir.h"

namespace norvik::platform {
namespace {
namespace fs = std::filesystem;

// The text moves into the returned writer, which then owns its bytes: a temporary string can be
// passed and the writer run later.
OutputWriter writes(std::string text) {
    return [text = std::move(text)](OutputFile& f) { return f.write_all(text.data(), text.size()); };
}

// The symlink test adds dangling links, which is_regular_file follows and so misses; the || counts
// a link to a file once. Folders are left out.
std::size_t files_in(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder)) n += e.is_regular_file() || e.is_symlink();
    return n;
}

// Sorted because directory order is unspecified. Hidden names are listed too, so a staging
// leftover shows up in the comparisons.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

constexpr OutputStaging kStagings[] = {OutputStaging::unnamed_first, OutputStaging::hidden_name};

std::string staging_name(OutputStaging s) { return s == OutputStaging::unnamed_first ? "unnamed" : "hidden"; }

TEST(UniqueOutput, FirstFreeNameAndExistingFilesUntouched) {
    test::TempDir dir("norvik-unique");
    struct Case {
        std::string name;
        std::vector<std::string> taken;
        // The number goes before the last extension only, starts at 2 and fills gaps: with _3
        // taken but _2 free, _2 is expected.
        std::string expected;
    } cases[] = {
        {"Contratto.pdf", {}, "Contratto.pdf"},
        {"Contratto.pdf", {"Contratto.pdf"}, "Contratto_2.pdf"},
        {"Contratto.pdf", {"Contratto.pdf", "Contratto_2.pdf"}, "Contratto_3.pdf"},
        {"a.tar.gz", {"a.tar.gz"}, "a.tar_2.gz"},
        {"senza", {"senza"}, "senza_2"},
        {"norvik-scadenze.ics", {"norvik-scadenze.ics", "norvik-scadenze_3.ics"}, "norvik-scadenze_2.ics"},
    };
    for (const auto staging : kStagings) {
        for (const auto& c : cases) {
            // The case's index, from its address in the array, gives each staging and case a
            // folder of its own, such as hidden3, so files made by one case take no names in
            // another.
            const fs::path folder = dir / (staging_name(staging) + std::to_string(&c - cases));
            fs::create_directories(folder);
            for (const auto& t : c.taken) test::write_file(folder / t, "old " + t);
            const auto made = unique_output_path(folder, c.name, writes("new"), staging);
            ASSERT_TRUE(made) << c.name << ": " << made.error().message;
            EXPECT_EQ(*made, folder / c.expected) << staging_name(staging);
            EXPECT_EQ(test::read_file(*made), "new");
            for (const auto& t : c.taken) EXPECT_EQ(test::read_file(folder / t), "old " + t);
            // Only the made file is new: nothing hidden is left beside it.
            EXPECT_EQ(names_in(folder).size(), c.taken.size() + 1) << staging_name(staging);
        }
    }
}

// A child process is stopped inside its writer and killed with SIGKILL, which runs no cleanup
// code, so whatever remains in the folder is what the staging itself leaves behind.
TEST(UniqueOutput, AWriterKilledHalfWayLeavesNoNameTaken) {
    for (const auto staging : kStagings) {
        test::TempDir dir("norvik-unique");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child has to end in _exit: returning from here would run the rest of the test twice
        // and destroy the parent's temporary folder.
        if (pid == 0) {
            (void)unique_output_path(dir.path(), "Unione.pdf", [&](OutputFile& f) -> std::expected<void, IoError> {
                // All 14 bytes are written before the pipe is signalled, so the kill finds a file
                // with partial content.
                if (auto r = f.write_all("%PDF-1.7 mezzo", 14); !r) return r;
                (void)!::write(ready[1], "w", 1);
                // pause returns after a handled signal, hence the loop.
                for (;;) ::pause();  // killed here, half way through
            }, staging);
            ::_exit(1);
        }
        ::close(ready[1]);
        char seen = 0;
        // The parent has closed its own write end, so a child that dies early gives end of file
        // here and a failed assert, not an endless wait.
        ASSERT_EQ(::read(ready[0], &seen, 1), 1);  // the child is inside its writer
        ::close(ready[0]);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child that had ended by itself through _exit would not have been killed mid-write, and
        // the checks below would prove nothing.
        ASSERT_TRUE(WIFSIGNALED(status));

        // At most a hidden leftover, never a visible name.
        for (const auto& n : names_in(dir.path())) {
            EXPECT_TRUE(n.starts_with('.') && n.ends_with(".norvik-tmp")) << staging_name(staging) << ": " << n;
        }
        // The next file made takes the name, and clears what the killed writer left.
        const auto made = unique_output_path(dir.path(), "Unione.pdf", writes("intero"), staging);
        ASSERT_TRUE(made) << made.error().message;
        EXPECT_EQ(*made, dir / "Unione.pdf") << staging_name(staging);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Unione.pdf"}) << staging_name(staging);
    }
}

TEST(UniqueOutput, ALongNameStillHasAHiddenNameThatFits) {
    test::TempDir dir("norvik-unique");
    // A leading dot and .norvik-tmp alone add 12 bytes: a name of 245 would become 257, over the
    // 255 that Linux file systems usually allow. The lengths run from below that point to the
    // limit itself.
    for (const std::size_t length : {236u, 245u, 251u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".pdf";
        const auto made = unique_output_path(dir.path(), name, writes("x"), OutputStaging::hidden_name);
        ASSERT_TRUE(made) << length << ": " << made.error().message;
        EXPECT_EQ(made->filename().string(), name);
    }
}

// A link counts as a taken name whether or not its target exists, so out.ics and out_2.ics are
// both passed over. Following the second would have created the missing file.
TEST(UniqueOutput, ALinkOfTheNameIsNeverFollowed) {
    test::TempDir dir("norvik-unique");
    const fs::path elsewhere = dir / "elsewhere.txt";
    test::write_file(elsewhere, "keep");
    fs::create_symlink(elsewhere, dir / "out.ics");
    fs::create_symlink(dir / "missing", dir / "out_2.ics");  // dangling
    const auto made = unique_output_path(dir.path(), "out.ics", writes("new"));
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, dir / "out_3.ics");
    EXPECT_EQ(test::read_file(elsewhere), "keep");
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(UniqueOutput, FailuresLeaveNoPartialFile) {
    test::TempDir dir("norvik-unique");
    // The writer fails half way: the new file goes again.
    for (const auto staging : kStagings) {
        // Five bytes go in before the writer reports its error, which must come back with its own
        // message.
        const auto failed = unique_output_path(dir.path(), "half.ics", [](OutputFile& f) -> std::expected<void, IoError> {
            if (auto r = f.write_all("BEGIN", 5); !r) return r;
            return std::unexpected(IoError::with_text(std::errc::io_error, "scrittura interrotta"));
        }, staging);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message, "scrittura interrotta");
        EXPECT_EQ(files_in(dir.path()), 0u) << staging_name(staging);
    }

    // Every name taken.
    test::write_file(dir / "x.ics", "1");
    // With x.ics itself, the numbers 2 to 999 make 999 files, which use up every name tried.
    for (int n = 2; n <= 999; ++n) test::write_file(dir / ("x_" + std::to_string(n) + ".ics"), "1");
    const auto full = unique_output_path(dir.path(), "x.ics", writes("new"));
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message, kAllNamesTaken);
    // Still 999: neither another number nor a hidden staging file was added.
    EXPECT_EQ(files_in(dir.path()), 999u);

    // A folder that is not there is not made.
    const auto missing = unique_output_path(dir / "gone", "x.ics", writes("new"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(dir / "gone"));

    // A folder without write permission ends the search at once.
    if (::geteuid() != 0) {
        // Root is not held back by mode bits, so this part runs only for other users.
        const fs::path locked = dir / "locked";
        fs::create_directories(locked);
        ::chmod(locked.c_str(), 0555);
        // The result is kept and the mode restored before the asserts, because a failed ASSERT
        // leaves the test at once.
        const auto refused = unique_output_path(locked, "x.ics", writes("new"));
        ::chmod(locked.c_str(), 0755);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, std::errc::permission_denied);
    }
}

TEST(NetworkFolder, PrefixesAndFileSystems) {
    // Two equal slashes or backslashes at the start are enough, even with no server after them; a
    // single one or a mixed pair is not.
    for (std::string_view p : {"//server/share", "\\\\server\\share", "//"}) EXPECT_TRUE(has_network_prefix(p)) << p;
    for (std::string_view p : {"/home/u/Scaricati", "/", "", "\\", "/\\x"}) EXPECT_FALSE(has_network_prefix(p)) << p;
    for (std::string_view t : {"nfs", "nfs4", "cifs", "smb3", "9p", "fuse.sshfs"}) {
        EXPECT_TRUE(is_network_file_system(t)) << t;
    }
    // Near misses: nfsd shows that starting with nfs is not enough, and plain fuse or fuse.portal
    // that FUSE is judged by its subtype, as with fuse.sshfs above.
    for (std::string_view t : {"ext4", "btrfs", "tmpfs", "overlay", "fuse", "fuse.portal", "nfsd"}) {
        EXPECT_FALSE(is_network_file_system(t)) << t;
    }
    EXPECT_TRUE(is_network_folder("//server/share/Scaricati"));
    test::TempDir dir("norvik-netfolder");
    EXPECT_FALSE(is_network_folder(dir.path())) << "a folder under $HOME on this machine";
}

}  // namespace
}  // namespace norvik::platform

// The log file: set aside under numbered names as it grows, and never
// written through whatever stands, or is put, at its name.
#include <sys/stat.h>

#include <map>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/sink.h>

#include "platform/log_file.h"
#include "platform/name_traps.h"
#include "support/temp_dir.h"

namespace norvik::platform {
namespace {
namespace fs = std::filesystem;

// Each line "line-N\n" is 7 bytes for N < 10: three fit in 21 bytes.
constexpr std::size_t kThreeLines = 21;

std::shared_ptr<spdlog::logger> logger_on(const log::LogFileSink& opened) {
    opened.sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v"));
    return std::make_shared<spdlog::logger>("prova", opened.sink);
}

// The file's content once it is a file: reading a FIFO there would wait.
std::string content_of(const fs::path& file) {
    if (!fs::is_regular_file(fs::symlink_status(file))) return "(no file)";
    return test::read_file(file);
}

void write_lines(spdlog::logger& lg, int first, int last) {
    for (int n = first; n <= last; ++n) lg.info("line-{}", n);
}

TEST(LogFile, SetsFullFilesAsideUnderNumberedNamesKeepingSome) {
    test::TempDir dir("norvik-log-file");
    const fs::path file = dir / "norvik.log";
    test::write_file(file, "old\n");
    auto opened = open_log_file(file, kThreeLines, 2);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->note, std::nullopt);
    auto lg = logger_on(*opened);
    write_lines(*lg, 1, 9);
    // "old" and two lines filled the first file; then three lines a file.
    EXPECT_EQ(test::read_file(file), "line-9\n");
    EXPECT_EQ(test::read_file(dir / "norvik.1.log"), "line-6\nline-7\nline-8\n");
    EXPECT_EQ(test::read_file(dir / "norvik.2.log"), "line-3\nline-4\nline-5\n");
    EXPECT_FALSE(fs::exists(dir / "norvik.3.log"));
}

// The name stands free between the full file's renaming and its successor's
// making: whatever is put there then never receives the lines, nor holds
// the program in an open.
TEST(LogFile, WhatIsPutAtTheNameDuringARotationNeverReceivesTheLines) {
    test::TempDir dir("norvik-log-file");
    for (const auto& c : test::name_traps(dir.path())) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name / "norvik.log";
        fs::create_directories(file.parent_path());
        auto opened = open_watched_log_file(file, kThreeLines, 4, c.place);
        ASSERT_TRUE(opened) << opened.error();
        auto lg = logger_on(*opened);
        ASSERT_TRUE(test::ends_within_deadline([&] { write_lines(*lg, 1, 4); }, file)) << "the rotation waited";
        EXPECT_EQ(content_of(file), "line-4\n");
        EXPECT_EQ(fs::hard_link_count(file), 1u);
        EXPECT_EQ(test::read_file(file.parent_path() / "norvik.1.log"), "line-1\nline-2\nline-3\n");
    }
    test::expect_traps_untouched(dir.path());
}

// What stood at the name when the log was first opened is named for the log.
TEST(LogFile, TheFirstOpenReplacesWhatIsNoFileOfOursAndSaysSo) {
    test::TempDir dir("norvik-log-file");
    const std::map<std::string, std::string> said{{"link", "un collegamento simbolico"},
                                                  {"dangling-link", "un collegamento simbolico"},
                                                  {"second-name", "un collegamento fisico a un altro file"},
                                                  {"fifo", "una FIFO"}};
    for (const auto& c : test::name_traps(dir.path())) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name / "norvik.log";
        fs::create_directories(file.parent_path());
        c.place(file);
        auto opened = open_log_file(file, kThreeLines, 4);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(opened->note, file.string() + " non era un file (" + said.at(c.name) +
                                    "): sostituito con un file nuovo");
        write_lines(*logger_on(*opened), 1, 1);
        EXPECT_EQ(content_of(file), "line-1\n");
    }
    test::expect_traps_untouched(dir.path());
}

}  // namespace
}  // namespace norvik::platform

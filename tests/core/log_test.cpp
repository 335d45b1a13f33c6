// Runs once per NORVIK_LOG value (see CMakeLists): the level is read once per process.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/log_file.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {

// What the program wrote to standard error while the log file was opened.
std::string& stderr_at_init() {
    static std::string text;
    return text;
}

// The facility is installed once per process, so all tests share one folder.
const std::filesystem::path& logs_dir() {
    static test::TempDir dir("norvik-log");
    static const std::filesystem::path logs = [] {
        auto p = dir / "logs";
        // Standard error goes to a file for the moment of the opening.
        const auto captured = dir / "stderr.txt";
        std::fflush(stderr);
        const int saved = ::dup(2);
        const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, 2);
        EXPECT_TRUE(log::init_logging(p, platform::open_log_file));
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        ::close(file);
        stderr_at_init() = test::read_file(captured);
        return p;
    }();
    return logs;
}

std::optional<std::string_view> env_level() {
    const char* env = std::getenv("NORVIK_LOG");
    return env ? std::optional<std::string_view>(env) : std::nullopt;
}

TEST(LogLevelFromEnv, WholeValueCaseInsensitive) {
    using L = spdlog::level::level_enum;
    struct Case { std::optional<std::string_view> value; L level; };
    const Case cases[] = {
        {std::nullopt, L::info}, {"off", L::off},   {"OFF", L::off},     {"error", L::err},
        {"Warn", L::warn},       {"info", L::info}, {"DEBUG", L::debug}, {"trace", L::trace},
        {" debug", L::info},     {"debug ", L::info}, {"verbose", L::info}, {"", L::info},
        {"warning", L::info},
    };
    for (const auto& c : cases) EXPECT_EQ(log::level_from_env_value(c.value), c.level) << (c.value ? *c.value : "unset");
}

// Runs before anything opens the file: lines written until then are kept
// and reach the file, with their own time, once it opens.
TEST(Logging, LinesWrittenBeforeTheFileOpensAreKeptForIt) {
    log::get("webkit")->warn("riga scritta prima del file");
    log::get("norvik_lib")->error("errore prima del file");
    ASSERT_FALSE(log::initialized()) << "run this test first";
    const auto& logs = logs_dir();
    log::get("webkit")->warn("riga scritta dopo");
    log::flush();
    const std::string text = test::read_file(logs / "norvik.log");
    const auto before = text.find("][WARN][webkit] riga scritta prima del file\n");
    ASSERT_NE(before, std::string::npos) << text;
    EXPECT_LT(before, text.find("riga scritta dopo"));
    const bool own_errors = log::level_from_env_value(env_level()) <= spdlog::level::err;
    EXPECT_EQ(text.find("][ERROR][norvik_lib] errore prima del file\n") != std::string::npos, own_errors) << text;
    // Each kept line once.
    EXPECT_EQ(text.find("riga scritta prima del file"), text.rfind("riga scritta prima del file"));
}

// A value of NORVIK_LOG that means nothing is named, on standard error and in
// the log, instead of silently giving the information level.
TEST(Logging, AnUnknownLevelIsNamedOnStandardErrorAndInTheLog) {
    const auto& logs = logs_dir();
    log::flush();
    const std::string text = test::read_file(logs / "norvik.log");
    const auto value = env_level();
    const bool known = !value || log::is_known_level(*value);
    const std::string named = "NORVIK_LOG=\"" + std::string(value.value_or("")) + "\"";
    if (known) {
        EXPECT_EQ(text.find("NORVIK_LOG"), std::string::npos) << text;
        EXPECT_EQ(stderr_at_init(), "");
    } else {
        EXPECT_NE(text.find("][WARN][norvik_lib] " + named + " non è un livello conosciuto"), std::string::npos)
            << text;
        EXPECT_NE(stderr_at_init().find(named), std::string::npos) << stderr_at_init();
    }
}

TEST(Logging, FileFormatAndLevelsPerTarget) {
    const auto& logs = logs_dir();
    EXPECT_TRUE(log::initialized());
    log::get("norvik_lib")->debug("riga di debug");
    log::get("norvik_lib::store")->info("riga del programma");
    log::get("norvik_library_lookalike")->debug("non del programma");
    log::get("webkit")->debug("debug di una libreria");
    log::get("webkit")->info("info di una libreria");
    log::flush();
    const std::string text = test::read_file(logs / "norvik.log");

    const auto level = log::level_from_env_value(env_level());
    const bool own_debug = level <= spdlog::level::debug;
    const bool own_info = level <= spdlog::level::info;
    EXPECT_EQ(text.find("riga di debug") != std::string::npos, own_debug) << text;
    EXPECT_EQ(text.find("riga del programma") != std::string::npos, own_info) << text;
    // Other targets always log from information up, whatever NORVIK_LOG says.
    EXPECT_EQ(text.find("debug di una libreria"), std::string::npos);
    EXPECT_EQ(text.find("non del programma"), std::string::npos);
    EXPECT_NE(text.find("info di una libreria"), std::string::npos);

    const std::regex line(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[INFO\]\[webkit\] info di una libreria)");
    EXPECT_TRUE(std::regex_search(text, line)) << text;
    if (own_info) {
        EXPECT_NE(text.find("][INFO][norvik_lib::store] riga del programma\n"), std::string::npos) << text;
    }
}

TEST(Logging, RotatesAtTwoMebibytesKeepingFiveFiles) {
    const auto& logs = logs_dir();
    const std::string chunk(1000, 'x');
    auto lg = log::get("rotation");
    for (int i = 0; i < 12000; ++i) lg->info("{}", chunk);  // about 12 MB
    log::flush();
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) {
        ++files;
        EXPECT_LE(entry.file_size(), 2u * 1024 * 1024) << entry.path();
    }
    EXPECT_EQ(files, 5);
    EXPECT_TRUE(std::filesystem::exists(logs / "norvik.log"));
}

}  // namespace
}  // namespace norvik

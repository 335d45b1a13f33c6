// The real program asked to end by the system (SIGTERM) in the states a user
// leaves it in: idle, reading documents, with windows open. After "Norvik
// chiusa" nothing keeps it alive, and nothing it started outlives it: not the
// web engine's processes, the model server, the PDF helper, nor a session or
// accessibility bus started for it when the desktop has none.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <random>

#include "app/program_on_display.h"
#include "app/run_support.h"
#include "app/xdnd_drop.h"
#include "extract/doc_fixtures.h"
#include "llm/llm_test_support.h"
#include "settings/config_file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace norvik {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// From the closing line to the end of the process: the program allows its
// last steps two seconds (they take a tenth of that); the rest is the margin
// of a busy machine.
constexpr auto kAfterClosingLine = 15s;
// The web engine's processes end when they notice that the program is gone.
constexpr auto kLeftoversGone = 60s;

// The processes whose environment holds `mark`: the run and whatever it
// started, and whatever those started in turn.
std::vector<std::string> marked_processes(const std::string& mark) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        const std::string env((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
        if (env.find(mark + '\0') == std::string::npos) continue;
        std::string cmdline = test::read_file(entry.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        out.push_back(pid + " " + cmdline);
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

class ExitOnDisplay : public ::testing::Test {
protected:
    // An installed run in `t`, of a user who has either done the welcome
    // (with the tiny model as the configured one when `model`) or not.
    void start(const test::TempDir& t, bool welcomed, bool model) {
        const fs::path home = t / "home";
        data = home / ".local/share/com.quarnet.norvik";
        log = data / "logs/norvik.log";
        if (welcomed) {
            fs::create_directories(data);
            Config c;
            c.ui.welcome_done = true;
            c.hardware.model_proposed = true;
            c.system.autostart_proposed = true;
            if (model) {
                const fs::path tiny = test::write_tiny_model(data / "models/tiny.gguf");
                ASSERT_FALSE(tiny.empty());
                c.model.file_name = "tiny.gguf";
                c.model.size = fs::file_size(tiny);
            }
            ASSERT_TRUE(save_config(data / "config.json", c));
        }
        const auto exe = test::install_program(t / "opt");
        auto env = test::fresh_user(home, "it_IT.UTF-8", display);
        // As on a desktop without a session bus, and with the toolkit's
        // accessibility bridge as it comes.
        env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
        env["NO_AT_BRIDGE"] = std::nullopt;
        env["NORVIK_TEST_RUN"] = run_id;
        program = std::make_unique<test::ChildProcess>(std::vector<std::string>{exe.string()}, env);
        ASSERT_TRUE(test::wait_until([&] { return pet().has_value(); }, test::kStartLimit))
            << program->stderr_text() << test::read_file(log);
    }

    std::optional<unsigned long> pet() const { return test::norvik_window_of(display, program->pid(), 160, 200); }

    // SIGTERM, the orderly exit's closing line, then the end of the process
    // and of everything it started.
    void end_and_check() {
        program->signal(SIGTERM);
        ASSERT_TRUE(test::wait_until([&] { return test::log_contains(log, "Norvik chiusa"); }, test::kStartLimit))
            << test::read_file(log);
        const auto code = program->wait(kAfterClosingLine);
        EXPECT_EQ(code, 0) << (code ? "ended with that code after \"Norvik chiusa\"\n"
                                    : "still running after \"Norvik chiusa\"\n")
                           << program->stderr_text() << test::read_file(log);
        std::vector<std::string> left;
        const auto nothing_left = [&] { return (left = marked_processes("NORVIK_TEST_RUN=" + run_id)).empty(); };
        EXPECT_TRUE(test::wait_until(nothing_left, kLeftoversGone)) << joined(left);
    }

    const std::string display = test::test_display();
    const std::string run_id = "exit-" + std::to_string(std::random_device{}());
    fs::path data, log;
    std::unique_ptr<test::ChildProcess> program;
};

TEST_F(ExitOnDisplay, Idle) {
    test::TempDir t;
    ASSERT_NO_FATAL_FAILURE(start(t, true, false));
    end_and_check();
}

TEST_F(ExitOnDisplay, WithTheWelcomeAndTheChatBarOpen) {
    test::TempDir t;
    ASSERT_NO_FATAL_FAILURE(start(t, false, false));
    ASSERT_TRUE(test::wait_until([&] { return test::log_contains(log, "benvenuto aperto (primo avvio)"); },
                                 test::kStartLimit))
        << test::read_file(log);
    ASSERT_TRUE(test::wait_until([&] { return test::log_contains(log, "scorciatoia della chat: Ctrl+Alt+F"); },
                                 test::kStartLimit));
    ASSERT_TRUE(test::wait_until(
        [&] {
            test::command_output("DISPLAY=" + display + " xdotool key ctrl+alt+f");
            return test::wait_until([&] { return test::log_contains(log, "scorciatoia: apro la chat"); }, 10s);
        },
        test::kStartLimit))
        << test::read_file(log);
    end_and_check();
}

// The reading of a PDF that keeps the PDF helper busy until its time budget
// ends: the exit waits for neither.
TEST_F(ExitOnDisplay, WhileReadingDocuments) {
    test::TempDir t;
    ASSERT_NO_FATAL_FAILURE(start(t, true, true));
    const fs::path slow = t / "moduli.pdf";
    test::make_nested_forms_pdf(slow, 40);
    const fs::path bill = t / "bolletta.txt";
    test::write_file(bill, "Bolletta della luce, totale da pagare 84,20 euro entro il 31 marzo.\n");
    // The page may still be starting: a refused drop is made again.
    std::string drop_error;
    ASSERT_TRUE(test::wait_until(
        [&] {
            const auto target = pet();
            const auto dropped = target ? test::drop_files_on_window(display, *target, {bill, slow}, 60s)
                                        : std::unexpected(std::string("no pet window"));
            if (!dropped) drop_error = dropped.error();
            return test::wait_until([&] { return test::log_contains(log, "drop di 2 file"); }, 10s);
        },
        test::kStartLimit))
        << drop_error << "\n" << test::read_file(log);
    ASSERT_TRUE(test::wait_until(
        [&] {
            for (const auto& p : marked_processes("NORVIK_TEST_RUN=" + run_id)) {
                if (p.find("norvik-pdf") != std::string::npos) return true;
            }
            return false;
        },
        test::kStartLimit))
        << test::read_file(log);
    end_and_check();
}

}  // namespace
}  // namespace norvik

#pragma once
// A real shell on the test display, with the embedded test pages, driven
// from the test through the main loop.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "accepted_paths/accepted_paths.h"
#include "platform/desktop.h"
#include "commands/dispatcher.h"
#include "shell/app_config.h"
#include "shell/shell.h"
#include "support/temp_dir.h"

typedef struct _GtkWindow GtkWindow;

namespace norvik::test {

// The shown top-level window with this title, or null.
GtkWindow* shown_window_titled(const std::string& title);

// Runs the main loop until `pred` holds or the time is up.
bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
void pump_for(std::chrono::milliseconds time);

// Runs a command line to its end while the main loop keeps going; its exit code.
int run_pumping(const std::vector<std::string>& argv, std::string* output = nullptr);

class ChildProcess;
// An X server of the test's own (Xvfb at 1280 x 800), made the display every
// helper of the test opens (see test_display()), for a test that needs a
// desktop unlike the pool's; none when it did not start within 30 s. Call it
// before the first shell is made: the toolkit opens one display per process.
std::unique_ptr<ChildProcess> start_own_display();
// The full path of a program on the PATH, which ChildProcess needs.
std::string program_path(const char* name);

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A new shell in place of the current one, with the options of SetUp.
    void make_shell(std::optional<std::chrono::milliseconds> later_pages_wait);

    // Opens `label` with the test page (or `page`) and waits until it is ready.
    void open_test_page(const std::string& label, const std::string& page = "shelltest.html");
    shell::WindowDecl decl_for(const std::string& label, const std::string& page) const;
    // Waits until `condition` (a function body) returns true in the page.
    bool wait_in_page(const std::string& label, const std::string& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));
    shell::ScriptResult try_eval(const std::string& label, const std::string& body,
                                 const std::map<std::string, std::string>& args = {});
    // Runs an async function body in the page and returns its value.
    nlohmann::json eval(const std::string& label, const std::string& body,
                        const std::map<std::string, std::string>& args = {});
    // Calls a command from the page through the shared modules: {"ok": v} or {"err": text}.
    nlohmann::json page_call(const std::string& label, const std::string& name,
                             const nlohmann::json& args = nlohmann::json::object());

    // A kept window ("chat", with a reset hook) on the test page at (40, 40)
    // is opened and seen at rest, its square turned green and the window
    // grown as a user's work would change them, closed (its reset brings
    // the red back, the opening its size) and shown
    // again. What the display had of it once it was viewable again, read
    // before this program's main loop turned, so before the toolkit drew
    // anything; then once its page had drawn its reset. `pointer_over`
    // keeps the pointer over the window throughout.
    struct KeptReopening {
        bool resting_picture = false;  // it showed the page at rest meanwhile
        std::optional<std::pair<int, int>> mapped_at;
        std::pair<int, int> mapped_size{};
        // The parts the display showed of it then; none for the whole.
        std::optional<std::vector<platform::Rect>> mapped_parts;
        std::pair<int, int> rest_size{};
        std::array<int, 3> first_square{-1, -1, -1};
        std::array<int, 3> settled_square{-1, -1, -1};
    };
    KeptReopening reopen_kept_window(bool pointer_over);
    // Shown again at its place with its page at rest (the red square) from
    // the moment it was viewable, and so once its page had drawn its reset.
    static void expect_shown_at_rest_at_once(const KeptReopening& seen);

    // A window `label` at (100, 80), which would wait an hour for its page,
    // shown and given the keyboard while its page shows nothing: whether it
    // came into view within 30 s, its page still showing nothing. Shown
    // before: kept with its page, seen, closed, and shown again taller (its
    // picture at rest does not fit), its page's reset showing nothing.
    bool focused_window_shows_though_its_page_shows_nothing(const std::string& label, bool transparent,
                                                           bool shown_before);

    std::unique_ptr<TempDir> tmp;
    std::unique_ptr<Runtime> runtime;
    ManagedStates states;
    std::unique_ptr<commands::CommandTable> table;
    std::shared_ptr<AcceptedPaths> accepted;
    shell::AppConfig config;
    std::unique_ptr<shell::Shell> shell;
    // The longest the shell's catches of the keyboard wait for their window;
    // none keeps the shell's own.
    std::optional<std::chrono::milliseconds> typing_catch_longest;
    // Makes the command hook throw, as a fault in a future command would.
    bool invoke_throws = false;
    // Answers page calls in place of the commands, for pages shown with
    // sample data; none leaves the call to the command table.
    std::function<std::optional<commands::CommandResult>(const commands::PageCall&)> stand_in;
};

}  // namespace norvik::test

/*
 * Each fake keeps its state in public fields and answers calls from them at once, so a test
 * prepares an outcome beforehand and reads the effect afterwards. Callbacks that would come later,
 * such as a menu closing, a script finishing or a shortcut changing state, are stored for the test
 * to run. DesktopWorld hands the window and menu fakes to the app and gives it a function that
 * posts work to an io_context run by one dedicated thread. The fakes other than the clock take no
 * lock, so tests reach window and menu state through on_ui or eventually, which run on that same
 * thread.
 */
#pragma once
// Stand-ins for the desktop's surroundings: the menus, the windows, the
// global-shortcut facility and the clocks, with a DesktopApp on a real
// runtime whose event-loop thread is a thread of its own.
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>

#include "desktop/desktop_app.h"

namespace norvik::desktop::test {

class FakeClock final : public DesktopClock {
public:
    std::chrono::steady_clock::time_point mono_now() override { return std::chrono::steady_clock::time_point{std::chrono::seconds(mono.load())}; }
    std::chrono::system_clock::time_point wall_now() override { return std::chrono::system_clock::time_point{std::chrono::seconds(wall.load())}; }
    std::chrono::year_month_day today() override { return day; }
    // Moves both clocks by the same step: advance(5s) takes mono from 1000 to 1005 and wall from
    // 1700000000 to 1700000005. The calendar day is separate and stays put, so a test that crosses
    // midnight must set it itself.
    void advance(std::chrono::seconds s) {
        mono = mono.load() + s;
        wall = wall.load() + s;
    }
    std::atomic<std::chrono::seconds> mono{std::chrono::seconds{1000}};
    std::atomic<std::chrono::seconds> wall{std::chrono::seconds{1'700'000'000}};
    std::chrono::year_month_day day{std::chrono::year{2026}, std::chrono::December, std::chrono::day{14}};
};

struct FakeItem final : platform::MenuItem {
    FakeItem(std::string i, std::string t, platform::MenuItemKind k, bool e, bool c)
        : id_(std::move(i)), text_(std::move(t)), kind_(k), enabled_(e), checked_(c) {}
    const std::string& id() const override { return id_; }
    platform::MenuItemKind kind() const override { return kind_; }
    std::string text() const override { return text_; }
    bool enabled() const override { return enabled_; }
    bool checked() const override { return checked_; }
    std::expected<void, std::string> set_text(std::string_view t) override {
        // A refusal leaves the old text in place. Only set_text heeds this flag; enabling and
        // checking still succeed.
        if (refuse) return std::unexpected(std::string("rifiutato"));
        text_ = t;
        return {};
    }
    std::expected<void, std::string> set_enabled(bool e) override {
        enabled_ = e;
        return {};
    }
    std::expected<void, std::string> set_checked(bool c) override {
        checked_ = c;
        return {};
    }
    std::string id_, text_;
    platform::MenuItemKind kind_;
    bool enabled_, checked_;
    bool refuse = false;
};

struct FakeMenu final : platform::Menu {
    std::expected<std::vector<std::shared_ptr<platform::MenuItem>>, std::string> items() override { return list; }
    std::expected<void, std::string> insert(const std::shared_ptr<platform::MenuItem>& item, std::size_t pos) override {
        // The position is clamped because an iterator past the end would be undefined behaviour:
        // with two items, position 10 appends at index 2.
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(pos, list.size())), item);
        return {};
    }
    std::expected<void, std::string> remove(const std::shared_ptr<platform::MenuItem>& item) override {
        // Matches by pointer, not by id or text, and an item that is not in the list still counts
        // as success.
        std::erase(list, item);
        return {};
    }
    std::vector<std::shared_ptr<platform::MenuItem>> list;
};

struct FakeMenus final : platform::MenuToolkit {
    std::expected<std::shared_ptr<platform::MenuItem>, std::string> make_item(std::string id, std::string text,
                                                                             platform::MenuItemKind kind, bool enabled,
                                                                             bool checked) override {
        return std::make_shared<FakeItem>(std::move(id), std::move(text), kind, enabled, checked);
    }
    std::expected<std::shared_ptr<platform::Menu>, std::string> make_menu(
        const std::vector<std::shared_ptr<platform::MenuItem>>& items) override {
        auto m = std::make_shared<FakeMenu>();
        // The list is copied but the items are shared, so a later set_text on an item shows in
        // every menu that holds it.
        m->list = items;
        return m;
    }
    std::expected<void, std::string> show_tray(const platform::TrayIcon& plan, std::shared_ptr<platform::Menu>) override {
        // Only the icon plan is kept; whether the tray counts as shown depends on tray_host alone,
        // not on this call.
        tray_icon = plan;
        return {};
    }
    bool tray_shown() override { return tray_host; }
    std::expected<void, std::string> popup(std::shared_ptr<platform::Menu> menu, std::uint64_t over,
                                           std::function<void()> closed) override {
        // On failure nothing is recorded and the closed callback is dropped without being run.
        if (!popup_opens) return std::unexpected(std::string("il menu non si è aperto"));
        // The unchecked cast holds because make_menu builds nothing but FakeMenu; a menu of
        // another type must not be passed here.
        popped = std::static_pointer_cast<FakeMenu>(menu);
        popped_over = over;
        // The menu stays open, as far as the caller can tell, until the test calls close_popped. A
        // second popup replaces the stored callback without running it.
        close_popped = std::move(closed);
        return {};
    }
    platform::TrayIcon tray_icon;
    bool tray_host = true;
    bool popup_opens = true;
    std::shared_ptr<FakeMenu> popped;
    std::uint64_t popped_over = 0;
    std::function<void()> close_popped;  // what the menu runs as it goes
};

struct FakeWindow {
    WindowPlan plan;
    bool shown = false, minimized = false, focused = false;
    std::function<CloseDecision()> close_handler;
    std::vector<std::string> scripts;
};

// Windows by label; a close request consults the handler and removes the window.
struct FakeWindows final : WindowHost {
    bool exists(std::string_view l) override { return windows.contains(std::string(l)); }
    std::optional<bool> visible(std::string_view l) override {
        const auto w = windows.find(std::string(l));
        if (w == windows.end()) return std::nullopt;
        return w->second.shown;
    }
    std::expected<void, BuildFailure> build(const WindowPlan& plan) override {
        ++builds;
        // Makes the next builds fail with a label conflict, whatever the map holds. With
        // conflicts_left at 2, two calls fail, the third creates the window, and builds reads 3,
        // since failed attempts count too.
        if (conflicts_left > 0) {
            --conflicts_left;
            return std::unexpected(BuildFailure{true, "a window with label `" + plan.label + "` already exists"});
        }
        // An entry with the same label is replaced by a fresh one: hidden, with no close handler
        // and no scripts.
        windows[plan.label] = FakeWindow{plan};
        return {};
    }
    std::expected<void, std::string> unminimize(std::string_view l) override {
        // The label must exist, since at() throws std::out_of_range instead of returning an error.
        // The same holds for set_title and set_close_handler.
        windows.at(std::string(l)).minimized = false;
        return {};
    }
    std::expected<void, std::string> show(std::string_view l) override {
        if (!exists(l)) return std::unexpected(std::string("nessuna finestra"));
        windows.at(std::string(l)).shown = true;
        return {};
    }
    std::expected<void, std::string> hide(std::string_view l) override {
        if (!exists(l)) return std::unexpected(std::string("nessuna finestra"));
        windows.at(std::string(l)).shown = false;
        return {};
    }
    std::expected<void, std::string> focus(std::string_view l) override {
        if (!exists(l)) return std::unexpected(std::string("nessuna finestra"));
        // Focus is not taken from the other windows, so several can be marked focused at once.
        windows.at(std::string(l)).focused = true;
        return {};
    }
    std::expected<void, std::string> request_close(std::string_view l) override {
        const auto w = windows.find(std::string(l));
        if (w == windows.end()) return std::unexpected(std::string("nessuna finestra"));
        // The handler runs while the window is still in the map, and w is used again afterwards,
        // so a handler must not erase its own window. A prevented close is still reported as
        // success; without a handler the window simply goes.
        if (w->second.close_handler && w->second.close_handler() == CloseDecision::prevent) return {};
        windows.erase(w);
        return {};
    }
    std::expected<void, std::string> set_title(std::string_view l, const std::string& t) override {
        windows.at(std::string(l)).plan.title = t;
        return {};
    }
    std::expected<void, std::string> set_close_handler(std::string_view l, std::function<CloseDecision()> h) override {
        windows.at(std::string(l)).close_handler = std::move(h);
        return {};
    }
    std::expected<void, std::string> run_script(std::string_view l, const std::string& body,
                                                std::function<void(ScriptOutcome)> done) override {
        if (!exists(l)) return std::unexpected(std::string("nessuna finestra"));
        windows.at(std::string(l)).scripts.push_back(body);
        // The script is recorded, not executed. Its completion waits here until the test calls it
        // with the outcome it wants, which also lets a test delay or reorder results.
        if (done) pending_scripts.push_back(std::move(done));
        return {};
    }
    std::optional<std::uint64_t> native_id(std::string_view l) override {
        if (!exists(l)) return std::nullopt;
        // The id is derived from the label, so it stays the same for a label within one run,
        // between 0x400000 and 0x4003E7. Two labels can share an id.
        return 0x400000 + std::hash<std::string_view>{}(l) % 1000;
    }
    std::expected<void, std::string> emit(std::string_view event, const nlohmann::json& payload) override {
        emitted.emplace_back(std::string(event), payload);
        return {};
    }

    std::map<std::string, FakeWindow> windows;
    int conflicts_left = 0;
    int builds = 0;
    std::vector<std::function<void(ScriptOutcome)>> pending_scripts;
    std::vector<std::pair<std::string, nlohmann::json>> emitted;
};

struct FakeShortcuts final : platform::GlobalShortcuts {
    // The log is borrowed and must outlive this object; a test can share it with other recorders
    // to check the order of calls.
    explicit FakeShortcuts(std::vector<std::string>* log) : log_(log) {}
    std::expected<void, std::string> release_all() override {
        log_->push_back("release");
        return {};
    }
    std::expected<void, std::string> take(std::string_view canonical) override {
        // Logged before the refusal below, so a failed attempt appears in the log as well.
        log_->push_back("take " + std::string(canonical));
        if (canonical == taken_elsewhere) return std::unexpected(std::string("already registered (BadAccess)"));
        return {};
    }
    void on_state(platform::ShortcutStateHandler handler) override { state = std::move(handler); }
    std::vector<std::string>* log_;
    // Must equal the canonical text exactly for take to refuse it. This default is refused unless
    // the test changes it.
    std::string taken_elsewhere = "Ctrl+Alt+T";
    // How the facility tells of the combination lost or back.
    platform::ShortcutStateHandler state;
};

// A hold of the keys that has ended, or not.
struct FakeCatch final : platform::KeyboardCatch {
    explicit FakeCatch(bool ended) : ended_(ended) {}
    void end() override { ended_ = true; }
    void let_run() override {}
    bool ended() const override { return ended_; }
    bool ended_;
};

// The application's desktop share on a runtime, with the event loop's thread
// played by a thread of its own.
class DesktopWorld {
public:
    // Members are initialised in declaration order, so the thread starts last, once the context
    // and its work guard exist. Without the guard, run() would return as soon as the queue was
    // empty and later posts would never run.
    DesktopWorld() : ui_work_(asio::make_work_guard(ui_)), ui_thread_([this] { ui_.run(); }) {
        app = std::make_shared<DesktopApp>(rt, clock, [this](std::function<void()> fn) { asio::post(ui_, std::move(fn)); });
        // The app gets plain pointers to fakes declared before it, so they are destroyed after
        // this class lets go of its own reference.
        app->windows = &windows;
        app->menus = &menus;
        app->settings = [this] {
            // The copy is made under the lock, so the app can read settings from any thread; a
            // test that changes config while the app runs must hold config_mutex.
            std::lock_guard lock(config_mutex);
            return config;
        };
    }
    ~DesktopWorld() {
        // The runtime goes down first, while the event loop still accepts work posted to it. Then
        // the guard is released and the loop stopped, which leaves queued handlers unrun, and the
        // join must come before the thread member is destroyed, or the program would terminate.
        rt.shutdown();
        ui_work_.reset();
        ui_.stop();
        ui_thread_.join();
    }

    // Runs a task to its end on the runtime.
    template <class T>
    T run(asio::awaitable<T> task) {
        // Blocks the calling thread and rethrows what the task throws. Call it from the test's
        // thread, not from the event loop, which a task may need in order to finish.
        return asio::co_spawn(rt.io(), std::move(task), asio::use_future).get();
    }
    // Runs `fn` on the event loop's thread and waits for it.
    template <class F>
    auto on_ui(F fn) {
        std::packaged_task<std::invoke_result_t<F&>()> job(std::move(fn));
        auto result = job.get_future();
        // Capturing job by reference works because get() below blocks until it has run. For the
        // same reason, calling this from the event loop's own thread would deadlock. An exception
        // from fn reaches the caller through the future.
        asio::post(ui_, [&job] { job(); });
        return result.get();
    }
    // Waits for a condition checked on the event loop's thread.
    template <class F>
    bool eventually(F cond, std::chrono::seconds limit = std::chrono::seconds(30)) {
        // Measured in real time, not by FakeClock, so advancing the fake clock does not shorten
        // the wait. A limit of zero returns false without checking the condition.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (on_ui([&] { return static_cast<bool>(cond()); })) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    Runtime rt{2, 2};
    FakeClock clock;
    FakeMenus menus;
    FakeWindows windows;
    std::mutex config_mutex;
    Config config;
    std::shared_ptr<DesktopApp> app;

private:
    asio::io_context ui_;
    asio::executor_work_guard<asio::io_context::executor_type> ui_work_;
    std::thread ui_thread_;
};

}  // namespace norvik::desktop::test

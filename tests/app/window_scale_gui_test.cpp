// Every window of the program at the desktop's text size, in the real shell on
// the test display: the engine zooms each page by Xft.dpi / 96, and the
// window, its minimum size and its margin beside the pet take the same scale,
// so that at 96, 144 and 192 dpi each page's content fits its window: nothing
// scrolls sideways, every button and field is whole, a field's hint is whole.
#include <gtk/gtk.h>

#include <cmath>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "chat/chat_app.h"
#include "chat/chat_commands.h"
#include "chat/window/shell_chat_windows.h"
#include "companions/ask/ask_layout.h"
#include "companions/ask/shell_ask_windows.h"
#include "core/language.h"
#include "desktop/host/shell_window_host.h"
#include "desktop/menu/tool_windows.h"
#include "llm/llm_runtime.h"
#include "platform/text_scale.h"
#include "shell/gui_support.h"

namespace norvik::app {
namespace {
using namespace std::chrono_literals;
using nlohmann::json;

// What a page shows that does not fit its window: the containers that scroll
// sideways, the buttons and fields cut by the window's edges (or by the sides
// of the area that scrolls them up and down), and the hints cut by their
// fields.
constexpr std::string_view kMisfits = R"js(
  const name = (e) => (e.id ? `#${e.id}` : '') + (e.getAttribute('aria-label') || e.placeholder || e.textContent || e.className || e.tagName).trim().slice(0, 40);
  const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
  const scrolls = (e, axis) => /(auto|scroll)/.test(getComputedStyle(e)[axis]);
  const sideways = [document.documentElement, document.body, ...document.querySelectorAll('*')]
    .filter((e) => e === document.documentElement || e === document.body || scrolls(e, 'overflowX'))
    .filter((e) => e.scrollWidth - e.clientWidth > 1).map(name);
  const scroller = (e) => {
    for (let p = e.parentElement; p && p !== document.body; p = p.parentElement) if (scrolls(p, 'overflowY')) return p;
    return null;
  };
  // Up and down, a control in an area that scrolls is whole once scrolled to,
  // so long as that area is whole in the window.
  const cut = [...document.querySelectorAll('button, input, select, textarea')].filter(shown).filter((e) => {
    const r = e.getBoundingClientRect();
    if (r.left < -0.5 || r.right > innerWidth + 0.5) return true;
    const s = scroller(e);
    const area = s ? s.getBoundingClientRect() : r;
    return area.top < -0.5 || area.bottom > innerHeight + 0.5;
  }).map(name);
  const ctx = document.createElement('canvas').getContext('2d');
  const hints = [...document.querySelectorAll('input[placeholder]')].filter(shown).filter((input) => {
    const style = getComputedStyle(input);
    ctx.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    return ctx.measureText(input.placeholder).width > room + 0.5;
  }).map(name);
  return { width: innerWidth, height: innerHeight, sideways, cut, hints };
)js";

// The settings as the settings page gets them.
constexpr std::string_view kSettingsView = R"json({
  "values": {"destination_root": null, "destinations": {"fatture": "{anno}/Fatture"}, "move_files": false,
    "watch": {"enabled": false, "folder": null, "extensions": ["pdf"]}, "reminders": {"from_time": "08:30", "morning_brief": true},
    "pet": {"sleep_idle_minutes": 5, "night_start": "23:00", "night_end": "07:00", "tricks": true, "climb_windows": true,
      "hide_edges": true, "seasonal": true, "size": "normale", "activity": "normale"},
    "dnd": false, "personality": "", "search": {"roots": [], "read_contents": false},
    "focus": {"minutes": 25, "break_minutes": 5}, "sound": {"enabled": false, "volume": 0.5}, "ocr_enabled": true,
    "allow_low_ram": false, "pause": {"enabled": false, "minutes": 50}, "shortcut": {"enabled": true, "keys": "Ctrl+Alt+F"},
    "language": "auto"},
  "portable": false, "can_pick_folder": true, "default_destination": "/home/u/Desktop", "downloads_dir": "/home/u/Downloads",
  "data_dir": "/home/u/data", "version": "0.1.0", "db_available": true, "default_personality": "Sei Norvik.",
  "search_limits": {"max_depth": 8, "max_files": 20000, "max_seconds": 15, "max_results": 30, "content_max_files": 40,
    "content_max_mb": 20},
  "ocr": {"available": true, "languages": ["it"], "missing": ["inglese"]},
  "autostart": {"available": true, "enabled": false, "blocked": null}, "shortcut_error": null, "system_language": "it"
})json";

constexpr std::string_view kQuestionText =
    "Sono arrivati tre documenti nella cartella Download: li metto in ordine adesso nelle loro cartelle?";
const std::vector<companions::AskAction> kQuestionActions = {{"yes", "Riordina"}, {"later", "Più tardi"},
                                                             {"no", "No, grazie"}};

constexpr std::string_view kLongAnswer =
    "Qualche esempio di cosa puoi chiedermi qui. Ritrovare documenti e file: «dove ho messo la fattura di gennaio?», "
    "«trova il contratto nel computer». Promemoria e note: «ricordami domani alle 9 di chiamare Brenzi», «nota: "
    "codice cancello 7093». Spese: «quanto ho speso di luce nel 2026?». Concentrazione: «concentrazione 25 minuti».";

class WindowsAtTextSize : public test::ShellFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        test::ShellFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        set_ui_language(Language::it);
        // The desktop's text size as the toolkit hears it from Xft.dpi; the
        // engine zooms its pages by it, and the program reads it from here.
        g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &old_dpi, nullptr);
        g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", GetParam() * 1024, nullptr);
        stand_in = [](const commands::PageCall& call) -> std::optional<commands::CommandResult> {
            if (call.name == "get_settings") return json::parse(std::string(kSettingsView));
            if (call.name == "get_pending_ask") {
                json actions = json::array();
                for (const auto& a : kQuestionActions) actions.push_back({{"id", a.id}, {"label", a.label}});
                return json{{"id", 1}, {"text", std::string(kQuestionText)}, {"actions", actions}};
            }
            if (call.name == "list_reminders") return json{{"upcoming", json::array()}, {"recent", json::array()},
                                                           {"db_available", true}};
            if (call.name == "list_notes") return json::array();
            return std::nullopt;
        };
    }
    void TearDown() override {
        chat_app.reset();
        test::ShellFixture::TearDown();
        chat_windows.reset();
        llm.reset();
        g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", old_dpi, nullptr);
    }

    // The chat as the program runs it, with its real commands and no model.
    void start_chat() {
        chat_windows = std::make_unique<chat::ShellChatWindows>(*shell);
        LlmRuntimeOptions o;
        o.server_path = tmp->path() / "no-llama-server";
        llm = std::make_unique<LlmRuntime>(*runtime, o);
        chat_app = std::make_shared<chat::ChatApp>(*runtime, *llm, *chat_windows);
        chat_app->accepted = accepted;
        chat::fill_default_seams(*chat_app);
        states.manage(chat_app);
        chat::register_chat_commands(*table);
    }
    // Runs a task on the runtime while the main loop turns.
    template <class T>
    T run(asio::awaitable<T> task) {
        auto future = asio::co_spawn(runtime->executor(), std::move(task), asio::use_future);
        EXPECT_TRUE(test::pump_until([&] { return future.wait_for(0s) == std::future_status::ready; }, 60s));
        return future.get();
    }

    // The scale the program keeps to, whatever the desktop's text size.
    double scale() const { return platform::sane_text_scale(GetParam() / 96.0); }
    int scaled(int logical) const { return static_cast<int>(std::lround(logical * scale())); }
    // A centred window's size at this scale, never beyond the work area, and
    // whether it has room there with a frame around it: a window as large as
    // the work area is made smaller still by the window manager, for its frame.
    struct Fitted {
        int width = 0, height = 0;
        bool roomy = false;
    };
    Fitted fitted(double width, double height) const {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (!monitor) monitor = gdk_display_get_monitor(display, 0);
        GdkRectangle work{};
        gdk_monitor_get_workarea(monitor, &work);
        const int w = scaled(static_cast<int>(width)), h = scaled(static_cast<int>(height));
        constexpr int kFrame = 64;
        return {std::min(w, work.width), std::min(h, work.height), w + kFrame <= work.width && h + kFrame <= work.height};
    }

    // The window's size in the toolkit's pixels, once it has the one it asked for.
    std::optional<shell::WindowRect> settled_size(const std::string& label, int width, int height) {
        std::optional<shell::WindowRect> r;
        test::pump_until(
            [&] {
                r = shell->window_rect(label);
                return r && r->width == width && r->height == height;
            },
            10s);
        return r;
    }

    // The page's content fits its window: nothing reported by kMisfits.
    void expect_fits(const std::string& label, const std::string& where) {
        const json got = eval(label, std::string(kMisfits));
        SCOPED_TRACE(label + " " + where + " at " + std::to_string(GetParam()) + " dpi: " + got.dump());
        EXPECT_EQ(got.value("sideways", json::array()), json::array()) << "scrolls sideways";
        EXPECT_EQ(got.value("cut", json::array()), json::array()) << "controls cut by the window";
        EXPECT_EQ(got.value("hints", json::array()), json::array()) << "hints cut by their fields";
    }

    // A tool window as the menu opens it: its size, its minimum and its
    // page's logical size, then every one of its parts.
    void check_tool_window(desktop::MenuAction action, const std::string& ready) {
        const desktop::WindowPlan plan = desktop::tool_window_plan(action);
        check_tool_window_size(plan, ready);
        if (HasFatalFailure()) return;
        check_tool_window_parts(plan);
    }

    // The window as the menu opens it: its size, and its page's logical size.
    void check_tool_window_size(const desktop::WindowPlan& plan, const std::string& ready) {
        ASSERT_TRUE(shell->open_window(desktop::window_decl_of(plan)));
        ASSERT_TRUE(shell->show_window(plan.label));
        ASSERT_TRUE(wait_in_page(plan.label, ready, 60s)) << plan.label << " never showed its content";
        const Fitted size = fitted(plan.width, plan.height);
        if (size.roomy) {
            const auto got = settled_size(plan.label, size.width, size.height);
            ASSERT_TRUE(got);
            EXPECT_EQ(got->width, size.width) << plan.label;
            EXPECT_EQ(got->height, size.height) << plan.label;
            // The page sees the declared size in its logical pixels.
            const json inner = eval(plan.label, "return [innerWidth, innerHeight];");
            EXPECT_NEAR(inner[0].get<double>(), plan.width, 1.0) << plan.label;
            EXPECT_NEAR(inner[1].get<double>(), plan.height, 1.0) << plan.label;
        } else {
            // Once the window manager has had its say, the page has the window's size.
            std::optional<shell::WindowRect> got;
            const std::string k = std::to_string(scale());
            // Within the rounding of the page's whole logical pixels.
            const double rounding = std::max(2.0, scale());
            shell::ScriptResult inner;
            ASSERT_TRUE(test::pump_until([&] {
                got = shell->window_rect(plan.label);
                if (!got || !shell->is_visible(plan.label).value_or(false)) return false;
                inner = try_eval(plan.label, "return [innerWidth * " + k + ", innerHeight * " + k + "];");
                return inner && std::abs((*inner)[0].get<double>() - got->width) < rounding &&
                       std::abs((*inner)[1].get<double>() - got->height) < rounding;
            }, 20s)) << plan.label << ": " << (got ? std::to_string(got->width) + "x" + std::to_string(got->height) : "-")
                     << " against the page's " << (inner ? inner->dump() : "-");
            EXPECT_LE(got->width, size.width) << plan.label << " beyond the work area";
            EXPECT_LE(got->height, size.height) << plan.label << " beyond the work area";
        }
    }

    // Its minimum size at this scale, then every one of its parts.
    void check_tool_window_parts(const desktop::WindowPlan& plan) {
        // The user cannot make it smaller than its minimum at this scale.
        const Fitted size = fitted(plan.width, plan.height);
        const Fitted least = fitted(plan.min_width, plan.min_height);
        if (least.roomy) {
            GtkWindow* window = test::shown_window_titled(plan.title);
            ASSERT_NE(window, nullptr) << plan.title;
            gtk_window_resize(window, 100, 100);
            const auto smallest = settled_size(plan.label, least.width, least.height);
            ASSERT_TRUE(smallest);
            EXPECT_EQ(smallest->width, least.width) << plan.label << " at its minimum";
            EXPECT_EQ(smallest->height, least.height) << plan.label << " at its minimum";
            gtk_window_resize(window, size.width, size.height);
            ASSERT_TRUE(settled_size(plan.label, size.width, size.height));
            ASSERT_TRUE(wait_in_page(plan.label, "return innerWidth >= " + std::to_string(plan.width - 1) + ";", 10s));
        }
        expect_fits(plan.label, "");
    }

    gint old_dpi = -1;
    std::unique_ptr<chat::ShellChatWindows> chat_windows;
    std::unique_ptr<LlmRuntime> llm;
    std::shared_ptr<chat::ChatApp> chat_app;
};

TEST_P(WindowsAtTextSize, SettingsEveryTabFits) {
    check_tool_window(desktop::MenuAction::Settings, "return !!document.querySelector('#tab-organize[aria-selected=\"true\"]');");
    const json tabs = eval("settings", "return [...document.querySelectorAll('[role=tab]')].map((t) => t.id);");
    for (const auto& tab : tabs) {
        const std::string id = tab.get<std::string>();
        eval("settings", "document.getElementById(id).click(); return true;", {{"id", id}});
        const std::string panel = "document.getElementById(" + json("panel-" + id.substr(4)).dump() + ")";
        ASSERT_TRUE(wait_in_page("settings", "return !" + panel + ".hidden && !" + panel + ".hasAttribute('aria-busy');", 20s))
            << id;
        expect_fits("settings", id);
    }
}

TEST_P(WindowsAtTextSize, RemindersAndPdfToolsFit) {
    check_tool_window(desktop::MenuAction::Reminders, "return document.querySelector('.empty:not([hidden]), .list li') !== null;");
    check_tool_window(desktop::MenuAction::PdfTools, "return document.querySelectorAll('.seg-tab').length > 0;");
    const json tools = eval("pdftools", "return [...document.querySelectorAll('.seg-tab')].map((t) => t.id);");
    for (const auto& tool : tools) {
        eval("pdftools", "document.getElementById(id).click(); return true;", {{"id", tool.get<std::string>()}});
        ASSERT_TRUE(wait_in_page("pdftools", "return document.getElementById(" + tool.dump() +
                                                 ").getAttribute('aria-selected') === 'true';", 10s));
        expect_fits("pdftools", tool.get<std::string>());
    }
}

TEST_P(WindowsAtTextSize, ChatBarShowsItsWholeField) {
    chat::ShellChatWindows chat(*shell);
    ASSERT_TRUE(chat.create([] {}));
    ASSERT_TRUE(chat.show());
    ASSERT_TRUE(wait_in_page(std::string(chat::kChatLabel), "return !!document.querySelector('input, textarea');", 60s));
    ASSERT_TRUE(settled_size(std::string(chat::kChatLabel), scaled(chat::kBarWidth), scaled(chat::kBarHeight)));
    expect_fits(std::string(chat::kChatLabel), "bar");
    // The page's own height, in its logical pixels, sizes the window at this scale.
    ASSERT_TRUE(chat.resize(200));
    const auto taller = settled_size(std::string(chat::kChatLabel), scaled(chat::kBarWidth), scaled(200));
    ASSERT_TRUE(taller);
    EXPECT_EQ(taller->height, scaled(200));
}

// The bar keeps its page between openings: opened, closed and opened again,
// it has its size at this scale each time, its field and hint whole, and
// what is typed in it is answered.
TEST_P(WindowsAtTextSize, ChatBarReopensAtItsSizeAndTakesRequests) {
    start_chat();
    const std::string label(chat::kChatLabel);
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        const auto opened = run(chat::open_chat_bar(chat_app));
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_TRUE(wait_in_page(label, "return document.querySelector('.bar input') !== null;", 60s));
        const auto size = settled_size(label, scaled(chat::kBarWidth), scaled(chat::kBarHeight));
        ASSERT_TRUE(size) << shell->window_rect(label)->width << "x" << shell->window_rect(label)->height;
        ASSERT_TRUE(wait_in_page(label, "return innerWidth === " + std::to_string(chat::kBarWidth) + ";", 10s))
            << eval(label, "return [innerWidth, innerHeight];").dump();
        expect_fits(label, "opening " + std::to_string(opening));
        const std::string sum = std::to_string(opening) + "*3+4";
        const std::string answer = sum + " = " + std::to_string(opening * 3 + 4);
        eval(label, "const i = document.querySelector('.bar input'); i.value = text;"
                    "i.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true})); return true;",
             {{"text", sum}});
        ASSERT_TRUE(wait_in_page(label, "return document.querySelector('[role=status]').textContent === " +
                                            json(answer).dump() + ";", 60s))
            << eval(label, "return document.querySelector('[role=status]').textContent;").dump();
        ASSERT_TRUE(chat::close_chat_bar(*chat_app));
        ASSERT_TRUE(test::pump_until([&] { return !shell->has_window(label); }, 30s));
    }
}

TEST_P(WindowsAtTextSize, BubbleShowsALongAnswerWholeBesideItsScrollBar) {
    ASSERT_TRUE(shell->open_window(decl_for("bubble", "bubble.html")));
    ASSERT_TRUE(shell->show_window("bubble"));
    ASSERT_TRUE(wait_in_page("bubble", "return !!document.querySelector('.bubble');", 60s));
    ASSERT_TRUE(test::pump_until([&] { return shell->page_listens("bubble", "wisp://say"); }, 60s));
    ASSERT_TRUE(settled_size("bubble", scaled(300), scaled(150)));
    shell->emit("wisp://say", {{"text", std::string(kLongAnswer)}, {"mood", "info"}, {"ttl_ms", 60000}, {"progress", nullptr}});
    ASSERT_TRUE(wait_in_page("bubble", "return document.querySelector('.bubble.scrollable') !== null;", 20s));
    const json got = eval("bubble", R"js(
      const box = document.querySelector('.bubble').getBoundingClientRect();
      const text = document.querySelector('.text');
      const lines = document.createRange();
      lines.selectNodeContents(text);
      const right = Math.max(...[...lines.getClientRects()].map((r) => r.right));
      const room = text.getBoundingClientRect().left + text.clientLeft + text.clientWidth;
      return { top: box.top, bar: text.offsetWidth - text.clientWidth, right, room };
    )js");
    SCOPED_TRACE(got.dump());
    EXPECT_GE(got["top"].get<double>(), 0.0) << "the bubble's top is cut";
    EXPECT_GE(got["bar"].get<double>(), 4.0) << "the scroll bar has no room of its own";
    EXPECT_LE(got["right"].get<double>(), got["room"].get<double>() + 0.5) << "lines run under the scroll bar";
    expect_fits("bubble", "long answer");
}

TEST_P(WindowsAtTextSize, QuestionShowsItsButtonsBesideThePet) {
    companions::AskWindowRequest request;
    request.id = 1;
    request.height = companions::ask_window_height(kQuestionText, kQuestionActions);
    // A pet of this scale (the monitor's factor is 1 on the test display).
    const platform::Rect pet{300, 300, scaled(160), scaled(200)};
    request.pet = companions::PetWindowRect{pet, scale()};
    ASSERT_TRUE(shell->open_window(companions::ask_window_decl(request)));
    ASSERT_TRUE(wait_in_page("ask", "return document.querySelectorAll('#app .card .actions button').length === 3;", 60s));
    const auto size = settled_size("ask", scaled(static_cast<int>(companions::kAskWidth)),
                                   scaled(static_cast<int>(std::ceil(request.height))));
    ASSERT_TRUE(size);
    // Beside the pet on its right, 8 logical pixels away, bottoms level.
    ASSERT_TRUE(test::pump_until([&] {
        const auto r = shell->window_rect("ask");
        return r && r->x == pet.x + pet.width + scaled(8);
    }, 10s)) << shell->window_rect("ask")->x << " instead of " << pet.x + pet.width + scaled(8);
    EXPECT_NEAR(shell->window_rect("ask")->y + size->height, pet.y + pet.height, 1.0);
    expect_fits("ask", "question");
}

INSTANTIATE_TEST_SUITE_P(Dpi, WindowsAtTextSize, ::testing::Values(96, 144, 192),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// A screen whose panels leave a work area of 900 x 480 (a small laptop's,
// or a large panel's): a window made larger than that fits it with its
// frame, title bar and all, and its page fits the window.
class WindowsInASmallWorkArea : public WindowsAtTextSize {
protected:
    void SetUp() override {
        WindowsAtTextSize::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        full_ = work_area();
        // Another program's panel along the right and bottom edges.
        panel_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_type_hint(GTK_WINDOW(panel_), GDK_WINDOW_TYPE_HINT_DOCK);
        gtk_window_set_default_size(GTK_WINDOW(panel_), 10, 10);
        gtk_window_move(GTK_WINDOW(panel_), full_.width - 10, full_.height - 10);
        gtk_widget_realize(panel_);
        const gulong right = full_.width - kWidth, bottom = full_.height - kHeight;
        const gulong strut[12] = {0, right, 0, bottom, 0, 0, 0, static_cast<gulong>(full_.height - 1), 0, 0, 0,
                                  kWidth - 1};
        gdk_property_change(gtk_widget_get_window(panel_), gdk_atom_intern_static_string("_NET_WM_STRUT_PARTIAL"),
                            gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                            reinterpret_cast<const guchar*>(strut), 12);
        gtk_widget_show(panel_);
        ASSERT_TRUE(test::pump_until([&] {
            const GdkRectangle w = work_area();
            return w.width == kWidth && w.height == kHeight;
        }, 20s)) << work_area().width << "x" << work_area().height;
    }
    void TearDown() override {
        if (panel_) {
            gtk_widget_destroy(panel_);
            // The next test has the whole screen again.
            EXPECT_TRUE(test::pump_until([&] { return work_area().height == full_.height; }, 20s));
        }
        WindowsAtTextSize::TearDown();
    }
    static GdkRectangle work_area() {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (!monitor) monitor = gdk_display_get_monitor(display, 0);
        GdkRectangle work{};
        gdk_monitor_get_workarea(monitor, &work);
        return work;
    }

    static constexpr int kWidth = 900, kHeight = 480;
    GdkRectangle full_{};
    GtkWidget* panel_ = nullptr;
};

TEST_P(WindowsInASmallWorkArea, FitWithTheirFrame) {
    for (const auto action : {desktop::MenuAction::Settings, desktop::MenuAction::PdfTools}) {
        const desktop::WindowPlan plan = desktop::tool_window_plan(action);
        SCOPED_TRACE(plan.label);
        ASSERT_TRUE(shell->open_window(desktop::window_decl_of(plan)));
        ASSERT_TRUE(shell->show_window(plan.label));
        ASSERT_TRUE(test::pump_until([&] { return !shell->page_wait_for_test(plan.label)->waiting; }, 60s));
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(test::shown_window_titled(plan.title)));
        ASSERT_NE(window, nullptr);
        // The window manager's frame around it, once it has framed it.
        GdkRectangle frame{};
        const auto framed = [&] {
            gdk_window_get_frame_extents(window, &frame);
            return frame.width > gdk_window_get_width(window) && frame.height > gdk_window_get_height(window);
        };
        ASSERT_TRUE(test::pump_until(framed, 20s));
        const auto inside = [&] {
            gdk_window_get_frame_extents(window, &frame);
            return frame.x >= 0 && frame.y >= 0 && frame.x + frame.width <= kWidth && frame.y + frame.height <= kHeight;
        };
        EXPECT_TRUE(test::pump_until(inside, 20s))
            << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height << " beyond " << kWidth << "x"
            << kHeight;
        // Whatever the room, the page's controls are whole in the window.
        const std::string k = std::to_string(scale());
        ASSERT_TRUE(test::pump_until([&] {
            const auto inner = try_eval(plan.label, "return [innerWidth * " + k + ", innerHeight * " + k + "];");
            return inner && std::abs((*inner)[0].get<double>() - gdk_window_get_width(window)) < 2 &&
                   std::abs((*inner)[1].get<double>() - gdk_window_get_height(window)) < 2;
        }, 20s));
        shell->close_window(plan.label);
    }
}

INSTANTIATE_TEST_SUITE_P(Dpi, WindowsInASmallWorkArea, ::testing::Values(96, 144),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// A text size no desktop offers (Xft.dpi 1, or 1000): the windows and their
// pages keep to the nearest sane one, neither a few pixels wide nor many
// times the screen, and each page is zoomed as its window is.
class WindowsAtAbsurdTextSize : public WindowsAtTextSize {};

TEST_P(WindowsAtAbsurdTextSize, KeepToTheNearestSaneSize) {
    const desktop::WindowPlan settings = desktop::tool_window_plan(desktop::MenuAction::Settings);
    check_tool_window_size(settings, "return !!document.querySelector('#tab-organize[aria-selected=\"true\"]');");
    // Three times the usual text leaves the test's screen no room for the
    // settings' parts; three quarters leaves plenty.
    if (scale() < 1) check_tool_window_parts(settings);
    chat::ShellChatWindows chat(*shell);
    ASSERT_TRUE(chat.create([] {}));
    ASSERT_TRUE(chat.show());
    ASSERT_TRUE(wait_in_page(std::string(chat::kChatLabel), "return !!document.querySelector('input, textarea');", 60s));
    ASSERT_TRUE(settled_size(std::string(chat::kChatLabel), scaled(chat::kBarWidth), scaled(chat::kBarHeight)));
    EXPECT_EQ(eval(std::string(chat::kChatLabel), "return [innerWidth, innerHeight];"),
              json::array({chat::kBarWidth, chat::kBarHeight}));
}

INSTANTIATE_TEST_SUITE_P(Dpi, WindowsAtAbsurdTextSize, ::testing::Values(1, 1000),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace norvik::app

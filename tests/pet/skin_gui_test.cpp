// The real program on the test display: the shipped skin drawn in the pet
// window, read back from the X server, and the speech bubble of a second
// start placed above the pet, letting the pointer through, and hidden again;
// an installed skin whose page stops, before its first drawing or after it,
// set aside for the shipped one.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "app/run_support.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace norvik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct XWin {
    Window id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
};

class Screen {
public:
    explicit Screen(const std::string& display) : display_(display), dpy_(XOpenDisplay(display.c_str())) {}
    ~Screen() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool open() const { return dpy_ != nullptr; }
    int width() const { return DisplayWidth(dpy_, DefaultScreen(dpy_)); }

    // The program's windows titled "Norvik", mapped or not.
    std::vector<XWin> windows(int pid) {
        std::vector<XWin> out;
        const std::string ids = command_output("DISPLAY=" + display_ + " xdotool search --all --pid " + std::to_string(pid) +
                                               " --name '^Norvik' 2>/dev/null");
        std::size_t start = 0;
        for (auto end = ids.find('\n'); end != std::string::npos; start = end + 1, end = ids.find('\n', start)) {
            const Window w = std::stoul(ids.substr(start, end - start));
            XWindowAttributes a{};
            if (!XGetWindowAttributes(dpy_, w, &a)) continue;
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(dpy_, w, a.root, 0, 0, &x, &y, &child);
            out.push_back({w, x, y, a.width, a.height, a.map_state == IsViewable});
        }
        return out;
    }
    // The program's windows, for a failure's message: size, place, shown.
    std::string describe(int pid) {
        std::string all;
        for (const auto& w : windows(pid)) {
            all += std::to_string(w.width) + "x" + std::to_string(w.height) + " at " + std::to_string(w.x) + "," +
                   std::to_string(w.y) + (w.viewable ? " shown; " : " hidden; ");
        }
        return all;
    }

    std::optional<XWin> sized(int pid, int width, int height) {
        for (const auto& w : windows(pid)) {
            if (w.width == width && w.height == height) return w;
        }
        return std::nullopt;
    }

    // Pixels of the pet's red fur in the window's own picture; none while
    // the window is not shown whole at `width` x `height` (the pet hiding at
    // a screen edge is narrower). The server is held meanwhile: the pet
    // cannot walk on or change its size between the look and the reading.
    int fur_pixels(Window w, int width, int height, const fs::path& save_as) {
        XGrabServer(dpy_);
        XWindowAttributes a{};
        int x = 0, y = 0;
        Window child = 0;
        const bool whole = XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable && a.width == width &&
                           a.height == height && XTranslateCoordinates(dpy_, w, a.root, 0, 0, &x, &y, &child) &&
                           x >= 0 && y >= 0 && x + width <= DisplayWidth(dpy_, DefaultScreen(dpy_)) &&
                           y + height <= DisplayHeight(dpy_, DefaultScreen(dpy_));
        XImage* img = whole ? XGetImage(dpy_, w, 0, 0, width, height, AllPlanes, ZPixmap) : nullptr;
        XUngrabServer(dpy_);
        XFlush(dpy_);
        if (!img) return 0;
        int fur = 0;
        std::ofstream ppm(save_as, std::ios::binary);
        ppm << "P6\n" << width << " " << height << "\n255\n";
        for (int row = 0; row < height; ++row) {
            for (int col = 0; col < width; ++col) {
                const unsigned long p = XGetPixel(img, col, row);
                const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
                ppm.put(static_cast<char>(r)).put(static_cast<char>(g)).put(static_cast<char>(b));
                if (r > 170 && g > 50 && g < 150 && b < 100) ++fur;
            }
        }
        XDestroyImage(img);
        return fur;
    }

    // True when the window takes no pointer input anywhere.
    bool input_empty(const XWin& w) {
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(dpy_, w.id, ShapeInput, &count, &ordering);
        if (rects) XFree(rects);
        return count == 0;
    }

    Display* display() const { return dpy_; }

private:
    std::string display_;
    Display* dpy_;
};

// What the X server did to the pet's window and the bubble's, in its own
// order, from the record's start on: after each change, where each stood on
// the screen and whether the bubble could be seen. The test reads this
// record rather than asking where the windows are now: the pet walks on
// (to a screen edge, where it hides narrower) and the bubble goes after 3 s,
// so a starved test or a busy server would miss the moment it looks for.
// The windows' places are the server's own, not the window manager's
// word: its frames are followed as the children of the root they are.
class BubbleRecord {
public:
    BubbleRecord(Display* dpy, Window pet, Window bubble)
        : dpy_(dpy), root_(DefaultRootWindow(dpy)), pet_(pet), bubble_(bubble),
          screen_width_(DisplayWidth(dpy, DefaultScreen(dpy))) {
        // Held while the record starts: no change falls between what is
        // read now and the first event.
        XGrabServer(dpy_);
        XSelectInput(dpy_, root_, SubstructureNotifyMask);
        for (const Window w : {pet_, bubble_}) {
            XSelectInput(dpy_, w, StructureNotifyMask);
            // The window and its window manager's frames up to the root.
            for (Window at = w; at && at != root_;) at = read_window(at);
        }
        XSync(dpy_, False);
        XUngrabServer(dpy_);
        XFlush(dpy_);
        // A bubble already on screen counts as shown.
        look();
    }

    // Takes in what the server has done since the last call.
    void catch_up() {
        while (XPending(dpy_) > 0) {
            XEvent event;
            XNextEvent(dpy_, &event);
            take(event);
            look();
        }
    }
    // Whether the bubble was shown; whether, shown, it sat centred on the
    // pet with its bottom on the pet's head: the band of air of 40 skin
    // pixels (30 px at 0.75) below the pet window's top, over no fur. A pet
    // less than half a bubble from the screen's side has the bubble kept
    // whole on the screen, against that side. And whether it was hidden
    // again after it was shown.
    bool shown() const { return shown_; }
    bool placed() const { return placed_; }
    bool hidden_again() const { return hidden_again_; }
    // The last moment the bubble was seen, for a failure's message.
    const std::string& last_seen() const { return last_seen_; }

private:
    struct Place {
        Window parent = 0;
        int x = 0, y = 0, border = 0, width = 0, height = 0;
        bool mapped = false;
    };
    struct OnScreen {
        int x = 0, y = 0, width = 0, height = 0;
        bool viewable = false;
    };

    // Notes the window as it is now; its parent (0: gone meanwhile).
    Window read_window(Window w) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XWindowAttributes a{};
        if (!XQueryTree(dpy_, w, &root, &parent, &children, &count) || !XGetWindowAttributes(dpy_, w, &a)) return 0;
        if (children) XFree(children);
        known_[w] = {parent, a.x, a.y, a.border_width, a.width, a.height, a.map_state != IsUnmapped};
        return parent;
    }

    void take(const XEvent& e) {
        // The window manager's own word on a framed window's place, in
        // screen coordinates: the frame's move already tells it.
        if (e.xany.send_event) return;
        switch (e.type) {
            case CreateNotify: {
                const auto& c = e.xcreatewindow;
                known_[c.window] = {c.parent, c.x, c.y, c.border_width, c.width, c.height, false};
                break;
            }
            case ConfigureNotify: {
                const auto& c = e.xconfigure;
                Place& p = known_.try_emplace(c.window, Place{c.event == c.window ? 0 : c.event}).first->second;
                p.x = c.x;
                p.y = c.y;
                p.border = c.border_width;
                p.width = c.width;
                p.height = c.height;
                break;
            }
            case ReparentNotify: {
                const auto& r = e.xreparent;
                Place& p = known_[r.window];
                p.parent = r.parent;
                p.x = r.x;
                p.y = r.y;
                break;
            }
            case MapNotify: known_[e.xmap.window].mapped = true; break;
            case UnmapNotify: known_[e.xunmap.window].mapped = false; break;
            case DestroyNotify: known_.erase(e.xdestroywindow.window); break;
            default: break;
        }
    }

    // Where the window stands on the screen, through its frame; none where
    // a window on the way is not known.
    std::optional<OnScreen> on_screen(Window w) const {
        const auto self = known_.find(w);
        if (self == known_.end()) return std::nullopt;
        OnScreen out{0, 0, self->second.width, self->second.height, true};
        // A window manager's frames nest a few deep at the most.
        int depth = 0;
        for (Window at = w; at != root_; ++depth) {
            const auto it = known_.find(at);
            if (it == known_.end() || !it->second.parent || depth > 8) return std::nullopt;
            out.x += it->second.x + it->second.border;
            out.y += it->second.y + it->second.border;
            out.viewable = out.viewable && it->second.mapped;
            at = it->second.parent;
        }
        return out;
    }

    void look() {
        const auto bubble = on_screen(bubble_);
        if (!bubble || !bubble->viewable) {
            hidden_again_ = hidden_again_ || shown_;
            return;
        }
        shown_ = true;
        const auto pet = on_screen(pet_);
        last_seen_ = "bubble " + describe(*bubble) + ", pet " + (pet ? describe(*pet) : "not known");
        placed_ = placed_ || (pet && pet->viewable && pet->width == 120 && pet->height == 150 && bubble->width == 300 &&
                              bubble->height == 150 && bubble->y + 150 == pet->y + 30 &&
                              bubble->x == std::clamp(pet->x + 60 - 150, 0, screen_width_ - 300));
    }

    static std::string describe(const OnScreen& w) {
        return std::to_string(w.width) + "x" + std::to_string(w.height) + " at " + std::to_string(w.x) + "," +
               std::to_string(w.y) + (w.viewable ? " shown" : " hidden");
    }

    Display* dpy_;
    Window root_, pet_, bubble_;
    int screen_width_;
    std::map<Window, Place> known_;
    bool shown_ = false, placed_ = false, hidden_again_ = false;
    std::string last_seen_ = "never shown";
};

class SkinOnDisplay : public ::testing::Test {
protected:
    const std::string display = test_display();
};

TEST_F(SkinOnDisplay, TheShippedSkinIsDrawnAndASecondStartSpeaksInThePlacedBubble) {
    TempDir t;
    // Installed, not portable: a second portable start only tells the user
    // with a message box that the first one runs.
    auto env = fresh_user(t / "home", "it_IT.UTF-8", display);
    // The pet's and the bubble's steps in the log, for a failure's message.
    env["NORVIK_LOG"] = "debug";
    const fs::path data = t / "home/.local/share/com.quarnet.norvik";
    ChildProcess first({program().string()}, env);
    const fs::path log = data / "logs/norvik.log";
    ASSERT_TRUE(wait_until([&] { return log_contains(log, "skin caricata da"); }, kStartLimit)) << read_file(log);
    // Installed into the data folder by the setup step and read from there.
    EXPECT_TRUE(fs::exists(data / "skin/manifest.json"));
    EXPECT_TRUE(log_contains(log, "skin caricata da " + (data / "skin").string()));

    Screen screen(display);
    ASSERT_TRUE(screen.open());
    std::optional<XWin> pet;
    ASSERT_TRUE(wait_until([&] {
        pet = screen.sized(first.pid(), 120, 150);
        return pet && pet->viewable;
    }, kStartLimit)) << screen.describe(first.pid());
    // The picture comes in with the page: at least a tenth of the window is fur.
    const fs::path shot = fs::path(::testing::TempDir()) / "norvik-pet.ppm";
    int fur = 0;
    EXPECT_TRUE(wait_until([&] { return (fur = screen.fur_pixels(pet->id, 120, 150, shot)) > 120 * 150 / 10; }, 60s))
        << fur << " fur pixels, picture in " << shot;

    // The bubble is hidden and lets the pointer through from the start.
    auto bubble = screen.sized(first.pid(), 300, 150);
    ASSERT_TRUE(bubble);
    EXPECT_FALSE(bubble->viewable);

    // The bubble is on screen for 3 s, the pet walking on meanwhile: the
    // waits read what the server recorded, not where the windows are now.
    BubbleRecord record(screen.display(), pet->id, bubble->id);
    ChildProcess second({program().string()}, env);
    EXPECT_TRUE(second.wait(kStartLimit).has_value());
    ASSERT_TRUE(wait_until([&] {
        record.catch_up();
        return record.shown();
    }, 60s)) << screen.describe(first.pid()) << "\n---- norvik.log ----\n" << read_file(log);
    EXPECT_TRUE(screen.input_empty(*bubble));
    // Placed with its showing, or just after, as the bubble follows a
    // walking pet: at some moment of its showing it sat on the pet.
    wait_until([&] {
        record.catch_up();
        return record.placed() || record.hidden_again();
    }, 60s);
    EXPECT_TRUE(record.placed()) << "last seen: " << record.last_seen() << "\n---- norvik.log ----\n" << read_file(log);
    // "Sono già qui!" lasts 3 s; the window goes just after the page's fade.
    EXPECT_TRUE(wait_until([&] {
        record.catch_up();
        return record.hidden_again();
    }, 60s)) << "last seen: " << record.last_seen();
}

// The program's page processes: the engine's web processes it started.
std::vector<int> web_processes(int program) {
    std::vector<int> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        // "pid (name) state parent ..."
        const std::string stat = read_file(entry.path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
        const std::string comm = stat.substr(open + 1, close - open - 1);
        if (comm.rfind("WebKitWebProces", 0) == 0 && std::atoi(stat.c_str() + close + 4) == program) {
            out.push_back(std::stoi(name));
        }
    }
    return out;
}

// Every page of the program stopped as a page stuck painting is, until
// `go_on` or the end of the test; SIGKILL still ends a stopped process.
class StoppedPages {
public:
    explicit StoppedPages(int program) {
        for (int p : web_processes(program)) {
            if (::kill(p, SIGSTOP) == 0) stopped_.push_back(p);
        }
    }
    ~StoppedPages() { go_on(); }
    StoppedPages(const StoppedPages&) = delete;
    StoppedPages& operator=(const StoppedPages&) = delete;
    void go_on() {
        for (int p : stopped_) ::kill(p, SIGCONT);
        stopped_.clear();
    }
    void end() {
        for (int p : stopped_) ::kill(p, SIGKILL);
        go_on();
    }
    bool any() const { return !stopped_.empty(); }

private:
    std::vector<int> stopped_;
};

std::size_t count_in(const fs::path& log, const std::string& text) {
    const std::string all = read_file(log);
    std::size_t n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
    return n;
}

// The log line of a skin handed to the page, and of the page's first
// drawing of a skin.
std::string served_line(const fs::path& folder) { return "skin caricata da " + folder.string(); }
constexpr const char* kDrawnLine = "zirla: primo disegno della skin dopo";

// The program started with a user's own edit of the shipped skin in the
// data folder: the shipped version with a body of the user's.
class EditedSkinOnDisplay : public SkinOnDisplay {
protected:
    void SetUp() override {
        fs::create_directories(data);
        fs::copy(shipped, data / "skin", fs::copy_options::recursive);
        body = read_file(shipped / "body.svg") + "<!-- ritoccata -->\n";
        write_file(data / "skin/body.svg", body);
        pet.emplace(std::vector<std::string>{program().string()}, fresh_user(t / "home", "it_IT.UTF-8", display));
    }

    // The edit set aside once, the shipped skin back in its place, the pet
    // drawn with it in the window, and the user told once, in the bubble,
    // `cause` and where their skin went.
    void expect_set_aside_and_drawn_again(const std::string& cause);

    TempDir t;
    const fs::path data = t / "home/.local/share/com.quarnet.norvik";
    const fs::path shipped = program().parent_path() / "skin";
    const fs::path log = data / "logs/norvik.log";
    std::string body;
    std::optional<ChildProcess> pet;
};

void EditedSkinOnDisplay::expect_set_aside_and_drawn_again(const std::string& cause) {
    EXPECT_EQ(read_file(data / "skin/body.svg"), read_file(shipped / "body.svg"));
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(data)) {
        if (entry.path().filename().string().starts_with("skin.bak-")) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(aside.front() / "body.svg"), body);
    const std::string told = "zirla: lo dico nel fumetto: " + cause + ": l'ho spostata in " + aside.front().string() +
                             " e uso quella di serie.";
    EXPECT_TRUE(wait_until([&] { return log_contains(log, told); }, kStartLimit)) << told << "\n" << read_file(log);
    EXPECT_EQ(count_in(log, "zirla: lo dico nel fumetto:"), 1u) << read_file(log);

    Screen screen(display);
    ASSERT_TRUE(screen.open());
    std::optional<XWin> window;
    const fs::path shot = fs::path(::testing::TempDir()) / "norvik-pet-after-fallback.ppm";
    int fur = 0;
    EXPECT_TRUE(wait_until([&] {
        window = screen.sized(pet->pid(), 120, 150);
        return window && window->viewable && (fur = screen.fur_pixels(window->id, 120, 150, shot)) > 120 * 150 / 10;
    }, 60s)) << fur << " fur pixels, picture in " << shot << "; " << screen.describe(pet->pid());
}

// The page's engine may be too busy painting to run any timer of the page:
// the program holds the deadline for the first drawing on its own clock. The
// page's processes are stopped from the moment the skin is handed over, as a
// drawing that never ends holds them; a first drawing that came all the same
// (the stop came late) starts a new try with fresh processes.
TEST_F(EditedSkinOnDisplay, AnInstalledSkinThatNeverDrawsIsSetAsideForTheShippedOne) {
    const std::string given_up = "zirla: la skin in " + (data / "skin").string() +
                                 " non si è disegnata entro 30 s: la metto da parte e uso quella di serie";
    std::optional<StoppedPages> stopped;
    bool late = false;
    for (std::size_t attempt = 1; attempt <= 5 && !late; ++attempt) {
        // Read as soon as it is written (the page draws within moments),
        // and only when the log has grown.
        const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
        std::uintmax_t read_at = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code ec;
            const std::uintmax_t size = fs::file_size(log, ec);
            if (!ec && size != read_at) {
                read_at = size;
                if (count_in(log, served_line(data / "skin")) >= attempt) break;
            }
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_GE(count_in(log, served_line(data / "skin")), attempt) << read_file(log);
        stopped.emplace(pet->pid());
        const std::size_t drawn_before = count_in(log, kDrawnLine);
        ASSERT_TRUE(wait_until([&] { return log_contains(log, given_up) || count_in(log, kDrawnLine) > drawn_before; },
                               kStartLimit + 60s))
            << read_file(log);
        late = log_contains(log, given_up);
        // Drawn before the stop: the pages start afresh and ask again.
        if (!late) stopped->end();
    }
    ASSERT_TRUE(late) << read_file(log);
    // Drawn afresh, in a new page process, with the shipped skin: the old
    // process, let go, draws for no one.
    const std::size_t drawn = count_in(log, kDrawnLine);
    stopped->go_on();
    ASSERT_TRUE(wait_until([&] { return count_in(log, kDrawnLine) > drawn; }, kStartLimit)) << read_file(log);
    expect_set_aside_and_drawn_again("La tua skin non si è disegnata entro 30 s");
}

// A page that stops answering after its first drawing (a part first shown
// at a blink, a change seconds in, or a stall of its own) is started afresh
// in a new process, and the installed skin set aside as the deadline does.
TEST_F(EditedSkinOnDisplay, APageThatStopsAnsweringLaterIsStartedAfreshWithoutTheInstalledSkin) {
    ASSERT_TRUE(wait_until([&] { return log_contains(log, kDrawnLine); }, kStartLimit)) << read_file(log);
    ASSERT_TRUE(log_contains(log, served_line(data / "skin"))) << read_file(log);
    StoppedPages stopped(pet->pid());
    ASSERT_TRUE(stopped.any());
    const std::string stuck = "zirla: la pagina con la skin in " + (data / "skin").string() +
                              " non risponde da 10 s: metto da parte la skin, uso quella di serie e riavvio la pagina";
    ASSERT_TRUE(wait_until([&] { return log_contains(log, stuck); }, 120s)) << read_file(log);
    stopped.go_on();
    ASSERT_TRUE(wait_until([&] { return count_in(log, kDrawnLine) >= 2; }, kStartLimit)) << read_file(log);
    expect_set_aside_and_drawn_again("Con la tua skin la mia pagina non rispondeva da 10 s");
}

// A skin of the user's that says what no skin may is refused when it is
// read: the pet wears the shipped skin from the start, the user's stays
// where it is, and the pet says why in its bubble, in the user's language
// throughout.
TEST_F(SkinOnDisplay, ARefusedSkinOfTheUsersIsToldInTheBubble) {
    struct Case {
        std::string lang;
        std::string before, after;  // the notice around the folder's path
    };
    const std::vector<Case> cases = {
        {"it_IT.UTF-8", "Non posso indossare la tua skin (body.svg: <text> non ammesso): la lascio in ",
         " e uso quella di serie."},
        {"en_US.UTF-8", "I can't wear your skin (body.svg: <text> not allowed): I'm leaving it in ",
         " and wearing the standard one."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        TempDir t;
        const fs::path data = t / "home/.local/share/com.quarnet.norvik";
        const fs::path shipped = program().parent_path() / "skin";
        fs::create_directories(data);
        fs::copy(shipped, data / "skin", fs::copy_options::recursive);
        const std::string body = read_file(shipped / "body.svg");
        const std::string refused = body.substr(0, body.rfind("</svg>")) + "<text>Zirla</text></svg>\n";
        write_file(data / "skin/body.svg", refused);
        ChildProcess pet({program().string()}, fresh_user(t / "home", c.lang, display));
        const fs::path log = data / "logs/norvik.log";
        const std::string told = "zirla: lo dico nel fumetto: " + c.before + (data / "skin").string() + c.after;
        ASSERT_TRUE(wait_until([&] { return log_contains(log, told); }, kStartLimit)) << read_file(log);
        // The log keeps its Italian reason whatever the user's language.
        EXPECT_TRUE(log_contains(log, "skin in " + (data / "skin").string() + ": body.svg: <text> non ammesso"))
            << read_file(log);
        EXPECT_TRUE(log_contains(log, served_line(shipped))) << read_file(log);
        EXPECT_EQ(read_file(data / "skin/body.svg"), refused);

        Screen screen(display);
        ASSERT_TRUE(screen.open());
        std::optional<XWin> window;
        ASSERT_TRUE(wait_until([&] {
            window = screen.sized(pet.pid(), 120, 150);
            return window && window->viewable;
        }, kStartLimit)) << screen.describe(pet.pid());
        const auto bubble = screen.sized(pet.pid(), 300, 150);
        ASSERT_TRUE(bubble);
        // Shown for 15 s: long enough to catch it without a race.
        BubbleRecord record(screen.display(), window->id, bubble->id);
        EXPECT_TRUE(wait_until([&] {
            record.catch_up();
            return record.shown();
        }, 60s)) << screen.describe(pet.pid()) << "\n---- norvik.log ----\n" << read_file(log);
        EXPECT_EQ(count_in(log, "zirla: lo dico nel fumetto:"), 1u) << read_file(log);
    }
}

}  // namespace
}  // namespace norvik::test

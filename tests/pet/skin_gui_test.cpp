// The real program on the test display: the shipped skin drawn in the pet
// window, read back from the X server, and the speech bubble of a second
// start placed above the pet, letting the pointer through, and hidden again;
// an installed skin whose drawing never comes set aside for the shipped one.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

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

    // Pixels of the pet's red fur in the window's own picture.
    int fur_pixels(const XWin& w, const fs::path& save_as) {
        XImage* img = XGetImage(dpy_, w.id, 0, 0, w.width, w.height, AllPlanes, ZPixmap);
        if (!img) return 0;
        int fur = 0;
        std::ofstream ppm(save_as, std::ios::binary);
        ppm << "P6\n" << w.width << " " << w.height << "\n255\n";
        for (int y = 0; y < w.height; ++y) {
            for (int x = 0; x < w.width; ++x) {
                const unsigned long p = XGetPixel(img, x, y);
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

    // From now on the X server keeps this connection a note of each time
    // `w` is mapped, so a window shown only for a moment is still seen by a
    // wait that looks less often than that (a starved test, a busy server).
    void follow_mapping(Window w) {
        XSelectInput(dpy_, w, StructureNotifyMask);
        XSync(dpy_, False);
    }
    // Whether `w` has been mapped since follow_mapping.
    bool was_mapped(Window w) {
        XEvent event;
        while (XCheckTypedWindowEvent(dpy_, w, MapNotify, &event)) mapped_.push_back(w);
        return std::find(mapped_.begin(), mapped_.end(), w) != mapped_.end();
    }

private:
    std::string display_;
    Display* dpy_;
    std::vector<Window> mapped_;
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
    EXPECT_TRUE(wait_until([&] { return (fur = screen.fur_pixels(*pet, shot)) > 120 * 150 / 10; }, 60s))
        << fur << " fur pixels, picture in " << shot;

    // The bubble is hidden and lets the pointer through from the start.
    auto bubble = screen.sized(first.pid(), 300, 150);
    ASSERT_TRUE(bubble);
    EXPECT_FALSE(bubble->viewable);

    // The bubble is on screen for 3 s: the wait asks whether it was shown,
    // not whether it still is.
    screen.follow_mapping(bubble->id);
    ChildProcess second({program().string()}, env);
    EXPECT_TRUE(second.wait(kStartLimit).has_value());
    ASSERT_TRUE(wait_until([&] {
        pet = screen.sized(first.pid(), 120, 150);
        return screen.was_mapped(bubble->id) && pet;
    }, 60s)) << screen.describe(first.pid()) << "\n---- norvik.log ----\n" << read_file(log);
    EXPECT_TRUE(screen.input_empty(*bubble));
    // Centred on the pet, its bottom on the pet's head: the band of air of 40
    // skin pixels (30 px at 0.75) below the pet window's top, over no fur. A
    // pet less than half a bubble from the screen's side has the bubble kept
    // whole on the screen, against that side. Both are read afresh each time:
    // the pet may be walking, and the bubble goes with it.
    EXPECT_TRUE(wait_until([&] {
        pet = screen.sized(first.pid(), 120, 150);
        bubble = screen.sized(first.pid(), 300, 150);
        return pet && bubble && bubble->y + 150 == pet->y + 30 &&
               bubble->x == std::clamp(pet->x + 60 - 150, 0, screen.width() - 300);
    }, 10s)) << screen.describe(first.pid());
    // "Sono già qui!" lasts 3 s; the window goes just after the page's fade.
    EXPECT_TRUE(wait_until([&] {
        bubble = screen.sized(first.pid(), 300, 150);
        return bubble && !bubble->viewable;
    }, 60s));
}

// A body drawing within every bound a skin is checked against which holds
// the page's engine for minutes, its timers included: one filtered group of
// 30 steps, each within its bounds, copied by 1600 `<use>` elements.
std::string never_drawn_body() {
    std::string steps, copies;
    for (int i = 0; i < 10; ++i) {
        steps += R"(<feTurbulence baseFrequency=".9" numOctaves="4"/><feGaussianBlur stdDeviation="16"/>)"
                 R"(<feMorphology radius="16"/>)";
    }
    for (int i = 0; i < 1600; ++i) copies += R"(<use href="#g"/>)";
    return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 160" width="160" height="160">)"
           R"(<filter id="f" x="-1" y="-1" width="3" height="3">)" + steps +
           R"x(</filter><defs><g id="g" filter="url(#f)"><rect width="160" height="160" fill="#e05f2c"/></g></defs>)x" +
           copies + "</svg>";
}

// The page's engine may be too busy painting to run any timer of the page:
// the program holds the deadline for the first drawing on its own clock.
TEST_F(SkinOnDisplay, AnInstalledSkinThatNeverDrawsIsSetAsideForTheShippedOne) {
    TempDir t;
    auto env = fresh_user(t / "home", "it_IT.UTF-8", display);
    const fs::path data = t / "home/.local/share/com.quarnet.norvik";
    // The shipped skin's version with a body that never draws: the start
    // keeps it as the user's own edit.
    const fs::path shipped = program().parent_path() / "skin";
    fs::create_directories(data);
    fs::copy(shipped, data / "skin", fs::copy_options::recursive);
    write_file(data / "skin/body.svg", never_drawn_body());

    ChildProcess pet({program().string()}, env);
    const fs::path log = data / "logs/norvik.log";
    const std::string given_up = "zirla: la skin in " + (data / "skin").string() +
                                 " non si è disegnata entro 30 s: la metto da parte e uso quella di serie";
    ASSERT_TRUE(wait_until([&] { return log_contains(log, given_up); }, kStartLimit + 60s)) << read_file(log);
    // Drawn afresh, in a new page process, with the shipped skin.
    ASSERT_TRUE(wait_until([&] { return log_contains(log, "zirla: primo disegno della skin dopo"); }, kStartLimit))
        << read_file(log);
    EXPECT_EQ(read_file(data / "skin/body.svg"), read_file(shipped / "body.svg"));
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(data)) {
        if (entry.path().filename().string().starts_with("skin.bak-")) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(aside.front() / "body.svg"), never_drawn_body());

    Screen screen(display);
    ASSERT_TRUE(screen.open());
    std::optional<XWin> window;
    const fs::path shot = fs::path(::testing::TempDir()) / "norvik-pet-after-fallback.ppm";
    int fur = 0;
    EXPECT_TRUE(wait_until([&] {
        window = screen.sized(pet.pid(), 120, 150);
        return window && window->viewable && (fur = screen.fur_pixels(*window, shot)) > 120 * 150 / 10;
    }, 60s)) << fur << " fur pixels, picture in " << shot << "; " << screen.describe(pet.pid());
}

}  // namespace
}  // namespace norvik::test

// A plain X client for the desktop tests: one window with a title, a place
// and a size, optionally a dock that reserves the bottom of the screen or a
// full-screen window. It stays until it is killed.
//   norvik_x_window TITLE X Y W H [--dock-bottom N] [--fullscreen] [--desktop N]
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

namespace {

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// Format 32 makes Xlib read an array of long whatever the width of long, so the values must not be
// passed as int.
void set_cardinals(Display* d, Window w, const char* name, const long* values, int count) {
    XChangeProperty(d, w, atom(d, name), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values), count);
}

void set_atoms(Display* d, Window w, const char* name, const Atom* values, int count) {
    XChangeProperty(d, w, atom(d, name), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values), count);
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means too few arguments, 1 that no display could be opened.
    if (argc < 6) return 2;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    const unsigned w = static_cast<unsigned>(std::atoi(argv[4])), h = static_cast<unsigned>(std::atoi(argv[5]));
    const int screen = DefaultScreen(d);
    const Window win = XCreateSimpleWindow(d, RootWindow(d, screen), x, y, w, h, 0, BlackPixel(d, screen),
                                           WhitePixel(d, screen));
    XStoreName(d, win, argv[1]);
    XSizeHints hints{};
    // Marks the position as chosen by the user and the program, so that a window manager honours
    // it rather than placing the window itself.
    hints.flags = USPosition | PPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(d, win, &hints);
    const long pid = static_cast<long>(::getpid());
    set_cardinals(d, win, "_NET_WM_PID", &pid, 1);
    // The options are written as properties before the window is mapped, because the window
    // manager reads them when it takes the window over. Unknown options are passed over, and so is
    // one that lacks its value at the end of the line.
    for (int i = 6; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dock-bottom") == 0 && i + 1 < argc) {
            const long size = std::atol(argv[++i]);
            const long sw = DisplayWidth(d, screen);
            // Item 3 is the height reserved at the bottom, and items 10 and 11 are the first and
            // last column it covers. With size 40 on a screen 1920 wide that is 40, 0 and 1919.
            const long strut[12] = {0, 0, 0, size, 0, 0, 0, 0, 0, 0, 0, sw - 1};
            set_cardinals(d, win, "_NET_WM_STRUT_PARTIAL", strut, 12);
            // The older form without columns, for window managers that do not read the partial
            // one.
            const long plain[4] = {0, 0, 0, size};
            set_cardinals(d, win, "_NET_WM_STRUT", plain, 4);
            const Atom dock = atom(d, "_NET_WM_WINDOW_TYPE_DOCK");
            set_atoms(d, win, "_NET_WM_WINDOW_TYPE", &dock, 1);
        } else if (std::strcmp(argv[i], "--fullscreen") == 0) {
            const Atom full = atom(d, "_NET_WM_STATE_FULLSCREEN");
            // Set directly only because the window is not mapped yet; for a mapped window the
            // change has to be asked of the window manager, as XTestDisplay::set_fullscreen does.
            set_atoms(d, win, "_NET_WM_STATE", &full, 1);
        } else if (std::strcmp(argv[i], "--desktop") == 0 && i + 1 < argc) {
            const long desk = std::atol(argv[++i]);
            set_cardinals(d, win, "_NET_WM_DESKTOP", &desk, 1);
        }
    }
    XSelectInput(d, win, ExposureMask | StructureNotifyMask);
    XMapWindow(d, win);
    XFlush(d);
    // The events are read and dropped, which keeps the connection drained and the window alive.
    for (;;) {
        XEvent ev;
        XNextEvent(d, &ev);
    }
}

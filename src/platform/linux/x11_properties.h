#pragma once
// Reading window properties and geometry through Xlib, shared by the desktop
// queries and the monitor snapshot. Each call returns nothing when the window
// is gone or the property is missing or of another shape; the caller's error
// handling keeps such errors from ending the program.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <X11/Xlib.h>

#include "platform/desktop.h"

namespace norvik::platform::x11 {

Atom atom(Display* dpy, std::string_view name);

// The 32-bit items of a property of type `type` (CARDINAL, ATOM, WINDOW).
std::optional<std::vector<unsigned long>> items(Display* dpy, Window w, Atom property, Atom type);
std::optional<unsigned long> first_item(Display* dpy, Window w, Atom property, Atom type);

// Where the window's inside is on the screen and how large it is.
std::optional<Rect> client_rect(Display* dpy, Window w);

// The rectangles that panels and docks reserve along the screen edges
// (_NET_WM_STRUT_PARTIAL, else _NET_WM_STRUT), in screen coordinates.
std::vector<Rect> reserved_areas(Display* dpy, std::int32_t screen_width, std::int32_t screen_height);

// The monitor rectangle less the reserved areas that touch it.
Rect work_area_from_struts(const Rect& monitor, const std::vector<Rect>& reserved);

// Saturating edges and the intersection of two rectangles (empty: width 0).
std::int32_t right_of(const Rect& r);
std::int32_t bottom_of(const Rect& r);
Rect intersection(const Rect& a, const Rect& b);

}  // namespace norvik::platform::x11

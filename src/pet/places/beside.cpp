/*
 * Picks positions for the pet's companion windows from rectangles alone, with no window calls and
 * no shared state. The bubble and the chat bar each build a list of candidate places in order of
 * preference, and first_clear takes the first one that fits the work area and misses the
 * obstacles. Each list ends with a place clamped into the work area, which is what remains when
 * nothing fits. The question window has no such list: it chooses a side and clamps.
 */
#include "pet/places/beside.h"

#include <initializer_list>
#include <vector>

namespace norvik::pet {
namespace {

std::int64_t centre_x(const Rect& r) { return std::int64_t{r.x} + std::max(r.width, 1) / 2; }

// The largest x allowed is the right edge less the width: in a work area from 0 to 1920, a window
// 300 wide stops at 1620. A window wider than the area gets the left edge.
std::int32_t clamp_x(std::int64_t x, const Rect& work, std::int32_t w) {
    return clamp_or_low(x, work.x, std::int64_t{right_of(work)} - w);
}
std::int32_t clamp_y(std::int64_t y, const Rect& work, std::int32_t h) {
    return clamp_or_low(y, work.y, std::int64_t{bottom_of(work)} - h);
}

// The comparisons are strict, so rectangles that only share an edge do not overlap. Places set
// flush against the pet or the bar depend on this.
bool overlaps(const Rect& a, const Rect& b) {
    if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) return false;
    return std::int64_t{a.x} < right_of(b) && std::int64_t{b.x} < right_of(a) && std::int64_t{a.y} < bottom_of(b) &&
           std::int64_t{b.y} < bottom_of(a);
}

bool inside(const Rect& r, const Rect& work) {
    return r.x >= work.x && r.y >= work.y && std::int64_t{r.x} + r.width <= right_of(work) &&
           std::int64_t{r.y} + r.height <= bottom_of(work);
}

// The first place where a window of `size` lies inside the work area clear
// of every obstacle; the last place when none is.
Point first_clear(const std::vector<Point>& places, Size size, const Rect& work, std::initializer_list<Rect> obstacles) {
    for (const Point& p : places) {
        const Rect r{p.x, p.y, size.width, size.height};
        if (!inside(r, work)) continue;
        bool clear = true;
        for (const Rect& o : obstacles) clear = clear && !overlaps(r, o);
        if (clear) return p;
    }
    // back() needs a list that is not empty; this place is returned unchecked and may cover an
    // obstacle.
    return places.back();
}

// Beside `r`: right of it, then left of it, at height `y` (clamped).
std::vector<Point> sides_of(const Rect& r, const Rect& work, Size size, std::int64_t y) {
    // Only the height is clamped. A side without room keeps its x outside the work area, so
    // first_clear rejects it instead of finding it pushed over the pet.
    const std::int32_t at = clamp_y(y, work, size.height);
    return {{right_of(r), at}, {sat_sub(r.x, size.width), at}};
}

}  // namespace

Rect sane_work_area(Rect work) {
    work.width = std::max(work.width, 0);
    work.height = std::max(work.height, 0);
    return work;
}

// At scale 0.5 the band is 20 pixels: a pet window at y 100, 200 high, gives art at y 120, 180
// high. The band is capped at the window's height so that the art cannot end above its own top.
Rect pet_art(const Rect& pet, double k) {
    const std::int32_t air = std::clamp(round_i32(kAirBand * k), 0, std::max(pet.height, 0));
    return {pet.x, sat_add(pet.y, air), pet.width, pet.height - air};
}

Point bubble_beside_pet(const Rect& pet, double k, const Rect& work, Size bubble) {
    const Rect w = sane_work_area(work);
    const Rect art = pet_art(pet, k);
    const std::int32_t centred = clamp_x(centre_x(pet) - bubble.width / 2, w, bubble.width);
    std::vector<Point> places{{centred, sat_sub(art.y, bubble.height)}};
    for (const Point& p : sides_of(art, w, bubble, std::int64_t{art.y} - bubble.height / 2)) places.push_back(p);
    places.push_back({centred, bottom_of(pet)});
    // Nowhere clear: above the pet as far as the work area allows.
    places.push_back({centred, clamp_y(std::int64_t{art.y} - bubble.height, w, bubble.height)});
    // Only the art is an obstacle, so the bubble may lie over the band of air.
    return first_clear(places, bubble, w, {art});
}

Point question_beside_pet(const Rect& pet, const Rect& work, Size question, std::int32_t gap) {
    const Rect w = sane_work_area(work);
    std::int64_t x = std::int64_t{right_of(pet)} + gap;
    // With the pet's right edge at 1800, a gap of 10 and a width of 200, the window would end at
    // 2010; past a work area ending at 1920 it goes left. The left side is not tested, so the
    // final clamp may bring it over the pet.
    if (x + question.width > right_of(w)) x = std::int64_t{pet.x} - gap - question.width;
    return {clamp_x(x, w, question.width), clamp_y(std::int64_t{bottom_of(pet)} - question.height, w, question.height)};
}

ChatPlaces chat_beside_pet(const Rect& pet, double k, const Rect& work, Size chat, std::optional<Size> bubble) {
    const Rect w = sane_work_area(work);
    const Rect art = pet_art(pet, k);
    std::vector<Point> chat_places = sides_of(pet, w, chat, std::int64_t{bottom_of(pet)} - chat.height);
    const std::int32_t centred = clamp_x(centre_x(pet) - chat.width / 2, w, chat.width);
    chat_places.push_back({centred, sat_sub(pet.y, chat.height)});
    chat_places.push_back({centred, bottom_of(pet)});
    chat_places.push_back({centred, clamp_y(std::int64_t{bottom_of(pet)} - chat.height, w, chat.height)});
    ChatPlaces out;
    // The bar has to clear the whole pet window, air included, which leaves the air to the bubble.
    // It is settled first because the bubble's places are measured from it.
    out.chat = first_clear(chat_places, chat, w, {pet});
    if (!bubble) return out;

    const Rect bar{out.chat.x, out.chat.y, chat.width, chat.height};
    const std::int32_t on_bar = clamp_x(centre_x(bar) - bubble->width / 2, w, bubble->width);
    std::vector<Point> places{{on_bar, sat_sub(bar.y, bubble->height)}, {on_bar, bottom_of(bar)}};
    const std::int32_t over_pet = clamp_x(centre_x(pet) - bubble->width / 2, w, bubble->width);
    places.push_back({over_pet, sat_sub(art.y, bubble->height)});
    for (const Point& p : sides_of(art, w, *bubble, std::int64_t{art.y} - bubble->height / 2)) places.push_back(p);
    places.push_back({on_bar, clamp_y(std::int64_t{bar.y} - bubble->height, w, bubble->height)});
    // The bubble must miss both the art and the bar just placed, so a place above the pet is
    // refused if the bar already stands there.
    out.bubble = first_clear(places, *bubble, w, {art, bar});
    return out;
}

}  // namespace norvik::pet

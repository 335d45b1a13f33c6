// The chat bar and the speech bubble follow the wisp: placed beside it after
// every step of the pet window, with their sizes and the work area cached
// for half a second.
#include "core/log.h"
#include "pet/engine/engine.h"
#include "pet/window_ops.h"

namespace norvik::pet {
namespace {

using namespace std::chrono_literals;

void move_chat(PetApp& app, std::int32_t x, std::int32_t y) {
    if (auto r = app.windows.move(label::chat, x, y); !r) {
        log::get("norvik_lib::chat")->warn("set_position di {}: {}", label::chat, r.error());
    }
}

}  // namespace

void follow_pet(FollowCache& cache, PetApp& app, const PetRect& rect, Instant now) {
    const bool chat_open = app.windows.exists(label::chat);
    if (!chat_open && !app.state.with([](PetState& s) { return s.bubble_shown; })) return;
    if (!cache.filled || now - cache.at >= 500ms || chat_open != cache.chat_existed) {
        const auto work = work_area_under(app, rect.rect());
        if (!work) return;
        cache.dpi = app.windows.dpi(label::wisp).value_or(1.0);
        cache.work = *work;
        cache.bubble = app.windows.exists(label::bubble) ? app.windows.geometry(label::bubble) : std::nullopt;
        cache.chat = chat_open ? app.windows.geometry(label::chat) : std::nullopt;
        cache.chat_existed = chat_open;
        cache.at = now;
        cache.filled = true;
    }
    const double dpi = cache.dpi;
    const double k = pet_scale_from_height(rect.height, dpi);
    const std::int64_t cx = std::int64_t{rect.x} + rect.width / 2;
    const Rect& w = cache.work;
    const std::int64_t left = w.x, top = w.y, right = right_of(w), bottom = bottom_of(w);
    if (chat_open) {
        const std::int32_t cw = cache.chat ? cache.chat->width : saturate_i32(360.0 * dpi);
        const std::int32_t ch = cache.chat ? cache.chat->height : saturate_i32(56.0 * dpi);
        const std::int32_t y_chat =
            clamp_or_low(std::int64_t{rect.y} + rect.height + round_i32(34 * k) - ch - round_i32(160 * k), top,
                         bottom - ch);
        const std::int32_t x_chat = clamp_or_low(cx - cw / 2, left, right - cw);
        move_chat(app, x_chat, y_chat);
        if (cache.bubble) {
            const std::int32_t bw = cache.bubble->width, bh = cache.bubble->height;
            const std::int32_t y = clamp_or_low(std::int64_t{y_chat} + round_i32(6 * dpi) - bh, top, bottom - bh);
            const std::int32_t x = clamp_or_low(cx - bw / 2, left, right - bw);
            move_pet_window(app, label::bubble, x, y);
        }
        return;
    }
    if (!cache.bubble) return;
    const std::int32_t bw = cache.bubble->width, bh = cache.bubble->height;
    const std::int32_t y = clamp_or_low(std::int64_t{rect.y} - bh + round_i32(64 * k), top, bottom - bh);
    const std::int32_t x = clamp_or_low(cx - bw / 2, left, right - bw);
    move_pet_window(app, label::bubble, x, y);
}

}  // namespace norvik::pet

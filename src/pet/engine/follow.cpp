// The chat bar, the speech bubble and the question window follow the wisp:
// placed beside it after every step of the pet window, with their sizes and
// the work area cached for half a second.
#include "pet/engine/engine.h"
#include "pet/places/beside.h"
#include "pet/window_ops.h"

namespace norvik::pet {

using namespace std::chrono_literals;

void follow_pet(FollowCache& cache, PetApp& app, const PetRect& rect, Instant now) {
    const bool chat_open = app.windows.exists(label::chat);
    const bool question_open = app.windows.exists(label::ask);
    if (!chat_open && !question_open && !app.state.with([](PetState& s) { return s.bubble_shown; })) return;
    if (!cache.filled || now - cache.at >= 500ms || chat_open != cache.chat_existed ||
        question_open != cache.question_existed) {
        const auto work = work_area_under(app, rect.rect());
        if (!work) return;
        cache.dpi = app.windows.dpi(label::wisp).value_or(1.0);
        cache.work = *work;
        cache.bubble = app.windows.exists(label::bubble) ? app.windows.geometry(label::bubble) : std::nullopt;
        cache.chat = chat_open ? app.windows.geometry(label::chat) : std::nullopt;
        cache.question = question_open ? app.windows.geometry(label::ask) : std::nullopt;
        cache.chat_existed = chat_open;
        cache.question_existed = question_open;
        cache.at = now;
        cache.filled = true;
    }
    const double dpi = cache.dpi;
    if (cache.question) {
        // Opened beside the pet by the same rule: a pet that then leaves a
        // hiding place walks beside its question, never onto its buttons.
        const Size size{cache.question->width, cache.question->height};
        const Point q = question_beside_pet(rect.rect(), cache.work, size, round_i32(8.0 * dpi));
        move_pet_window(app, label::ask, q.x, q.y);
    }
    const double k = pet_scale_from_height(rect.height, dpi);
    const auto bubble = cache.bubble ? std::optional(Size{cache.bubble->width, cache.bubble->height}) : std::nullopt;
    if (chat_open) {
        const Size bar = cache.chat ? Size{cache.chat->width, cache.chat->height}
                                    : Size{saturate_i32(360.0 * dpi), saturate_i32(56.0 * dpi)};
        const ChatPlaces at = chat_beside_pet(rect.rect(), k, cache.work, bar, bubble);
        move_chat_window(app, label::chat, at.chat.x, at.chat.y);
        if (bubble) move_pet_window(app, label::bubble, at.bubble.x, at.bubble.y);
        return;
    }
    if (!bubble) return;
    const Point b = bubble_beside_pet(rect.rect(), k, cache.work, *bubble);
    move_pet_window(app, label::bubble, b.x, b.y);
}

}  // namespace norvik::pet

/*
 * Computes where the preview goes and opens it through the shell's PreviewWindowHost. The pet's
 * centre selects the monitor, preview_position works in physical pixels inside its work area and
 * returns logical ones, and the host then builds, shows and focuses the window in that order.
 * Without a position the window is built centred.
 */
#include "organizer/preview_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "organizer/loggers.h"
#include "organizer/tidy_context.h"

namespace norvik::organizer {
namespace {

// Sums and differences held at the limits of 32-bit integers.
int sat(long long v) {
    return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Logical to physical pixels, rounded: 600 at scale 1.5 gives 900.
int scaled(int logical, double scale) { return sat(std::llround(logical * scale)); }

}  // namespace

// With scale 1, an area of 1920 x 1040 from 0,0 and a pet of 128 x 128 at 1700,900, the right side
// would end at 1836 + 600 = 2436, so x is 1700 - 8 - 600 = 1092; y is 1028 - 520 = 508.
LogicalPoint preview_position(const PetWindowRect& pet, const platform::WorkArea& area) {
    const double s = pet.scale > 0 ? pet.scale : 1.0;
    const long long W = scaled(kPreviewWidth, s);
    const long long H = scaled(kPreviewHeight, s);
    const long long G = scaled(kPreviewGap, s);
    const long long left = area.left, top = area.top, right = area.right, bottom = area.bottom;
    const long long x = pet.x, y = pet.y, w = pet.width, h = pet.height;

    long long px = left;
    // An area narrower than the window keeps the left edge.
    if (sat(right - W) >= left) {
        const long long beside = sat(sat(x + w) + G);
        long long wanted = sat(beside + W) <= right ? beside : sat(sat(x - G) - W);
        wanted = std::min<long long>(wanted, sat(right - W));
        px = wanted < left ? left : wanted;
    }
    long long py = top;
    if (sat(bottom - H) >= top) {
        long long wanted = sat(sat(y + h) - H);
        wanted = std::min<long long>(wanted, sat(bottom - H));
        py = wanted < top ? top : wanted;
    }
    return {static_cast<int>(static_cast<double>(px) / s), static_cast<int>(static_cast<double>(py) / s)};
}

asio::awaitable<std::expected<void, std::string>> open_preview_window(TidyContext& ctx) {
    ctx.pet.next_preview_token();
    ctx.pet.close_preview_window();
    if (!ctx.preview_host) co_return std::unexpected(std::string("nessuno schermo per le finestre"));
    PreviewWindowHost& host = *ctx.preview_host;

    std::optional<LogicalPoint> position;
    if (const auto pet = ctx.pet.pet_window_rect()) {
        const long long cx = static_cast<long long>(pet->x) + pet->width / 2;
        const long long cy = static_cast<long long>(pet->y) + pet->height / 2;
        const auto area = co_await host.work_area_at(sat(cx), sat(cy));
        if (area) position = preview_position(*pet, *area);
    }
    if (!position) pet_state_log()->warn("posizione della zirla non disponibile: anteprima al centro");

    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (int waits = 0;; ++waits) {
        auto built = co_await host.build(position);
        if (built) break;
        // Only a label still in use is worth waiting for; with 3 retries, up to four builds are
        // tried.
        if (!built.error().label_taken || waits >= ctx.tuning.preview_retries) co_return std::unexpected(built.error().text);
        pause.expires_after(ctx.tuning.preview_retry_pause);
        co_await pause.async_wait(asio::use_awaitable);
    }
    const auto shown = co_await host.show();
    if (!shown) co_return std::unexpected(shown.error());
    const auto focused = co_await host.focus();
    // The window is already visible, so missing focus is only logged.
    if (!focused) pet_state_log()->warn("focus anteprima: {}", focused.error());
    co_return std::expected<void, std::string>{};
}

}  // namespace norvik::organizer

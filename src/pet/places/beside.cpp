#include "pet/places/beside.h"

namespace norvik::pet {
namespace {

std::int64_t centre_x(const Rect& pet) { return std::int64_t{pet.x} + pet.width / 2; }

std::int32_t centred(const Rect& pet, const Rect& work, std::int32_t w) {
    return clamp_or_low(centre_x(pet) - w / 2, work.x, std::int64_t{right_of(work)} - w);
}

}  // namespace

Rect sane_work_area(Rect work) {
    work.width = std::max(work.width, 0);
    work.height = std::max(work.height, 0);
    return work;
}

Point bubble_above_pet(const Rect& pet, double k, const Rect& work, std::int32_t bw, std::int32_t bh) {
    const Rect w = sane_work_area(work);
    // The centre of a rectangle narrower than 2 pixels is its left edge.
    const std::int64_t cx = std::int64_t{pet.x} + std::max(pet.width, 1) / 2;
    const std::int32_t x = clamp_or_low(cx - bw / 2, w.x, std::int64_t{right_of(w)} - bw);
    const std::int32_t y =
        clamp_or_low(std::int64_t{pet.y} + round_i32(64.0 * k) - bh, w.y, std::int64_t{bottom_of(w)} - bh);
    return {x, y};
}

Point chat_beside_pet(const Rect& pet, double k, const Rect& work, std::int32_t cw, std::int32_t ch) {
    const Rect w = sane_work_area(work);
    const std::int32_t y = clamp_or_low(std::int64_t{pet.y} + pet.height + round_i32(34.0 * k) - ch -
                                            round_i32(160.0 * k),
                                        w.y, std::int64_t{bottom_of(w)} - ch);
    return {centred(pet, w, cw), y};
}

Point bubble_above_chat(const Rect& pet, double dpi, std::int32_t chat_y, const Rect& work, std::int32_t bw,
                        std::int32_t bh) {
    const Rect w = sane_work_area(work);
    const std::int32_t y =
        clamp_or_low(std::int64_t{chat_y} + round_i32(6.0 * dpi) - bh, w.y, std::int64_t{bottom_of(w)} - bh);
    return {centred(pet, w, bw), y};
}

}  // namespace norvik::pet

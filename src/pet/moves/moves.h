#pragma once
// The moves that carry the pet window across the desktop, frame by frame,
// and the engine primitives they end with (holds, one-shot tricks, rests).
#include <cstdint>
#include <optional>
#include <string_view>

#include "pet/engine/engine.h"

namespace norvik::pet {

// What a walk watches while it depends on a window.
namespace watch {
inline constexpr std::uint8_t beside_left = 0;
inline constexpr std::uint8_t beside_right = 1;
inline constexpr std::uint8_t position = 2;
inline constexpr std::uint8_t top = 3;
inline constexpr std::uint8_t none = 255;
}  // namespace watch

enum class ClipMode : std::uint8_t { none = 0, one_edge = 1, work_edges = 2 };

struct WalkLeg {
    Rect watch_rect;            // kinds 2, 3: the window as planned; 0, 1: the work area
    WindowId watch_id = 0;
    Rect expected_window;       // kinds 0, 1
    std::int32_t edge_x = 0;    // kinds 0, 1
    std::uint8_t watch_kind = watch::none;
    ClipMode clip_mode = ClipMode::none;
    Side clip_side = Side::right;  // one edge: `right` hides what lies left of the edge
    std::int32_t clip_edge = 0;
    Rect clip_work;
    std::int32_t row_y = 0;
    std::int32_t min_x = 0;
    std::int32_t max_x = -1;    // the target is clamped when max ≥ min
    bool queue_messages = false;
};

// Frame pacing of one move loop: the pet window's frame ticks when they come,
// else a steady 60 per second.
class FramePacer {
public:
    explicit FramePacer(Engine& e);
    ~FramePacer();
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;
    void wait_next_frame();
    std::uint32_t paced_frames() const { return paced_; }

private:
    Engine& e_;
    Instant last_;
    std::uint32_t paced_ = 0;
};

inline constexpr auto kFrameStep = std::chrono::nanoseconds(16'667'000);

double walk_speed(Engine& e);
MoveOutcome walk_along(Engine& e, const WalkLeg& leg, std::int32_t target_x, double speed);
MoveOutcome walk_on_floor(Engine& e, std::int32_t target_x, double speed);
MoveOutcome stroll_on_window(Engine& e, double speed);
MoveOutcome leap(Engine& e, std::int32_t from_x, std::int32_t from_y, std::int32_t to_x, std::int32_t to_y,
                 const WalkLeg& leg);
MoveOutcome await_climb_anim(Engine& e, const WalkLeg& leg, std::int32_t pet_x, std::int32_t pet_width);
MoveOutcome descend_from_window(Engine& e, std::string_view reason, bool hurried);
MoveOutcome fall_from_place(Engine& e, std::string_view reason);
MoveOutcome give_up_window_moved(Engine& e);
MoveOutcome rest_after_move(Engine& e, MoveOutcome outcome);

void hold_anim(Engine& e, PetAnim anim, std::uint64_t ms);
void hold_until(Engine& e, PetAnim anim, Instant until);
void play_once(Engine& e, PetAnim anim);
void set_engine_anim(Engine& e, PetAnim anim, FacingOrder facing);
// The animation another part of the program ordered during a move, if any.
std::optional<PetAnim> anim_set_elsewhere(Engine& e);
// Energy a one-shot trick costs.
double trick_energy_cost(PetAnim a);

struct Landing {
    std::int32_t x;
    Facing facing;
};
std::optional<Landing> pounce_landing(std::int32_t x, std::int32_t w, const Rect& work, std::int32_t cx,
                                      std::int32_t cy, double scale);

// Ballistic flight between two points.
struct LeapPlan {
    double duration = 0.05;  // seconds
    double vx = 0.0, vy0 = 0.0, gravity = 0.0;
    bool straight = false;
};
LeapPlan plan_leap(std::int32_t from_x, std::int32_t from_y, std::int32_t to_x, std::int32_t to_y, double scale);

// Hiding (screen edges and windows).
MoveOutcome hide_at_edge(Engine& e, std::optional<Side> side);
void place_at_window_edge(Engine& e, std::int32_t edge_x, Side side, double visible, Facing facing, PetAnim anim);
MoveOutcome come_out_of_edge(Engine& e, Side side, std::string_view reason, bool hurried);
MoveOutcome come_out_from_behind(Engine& e, std::string_view reason, bool hurried);
MoveOutcome abort_entering(Engine& e, MoveOutcome outcome);
// The exit from the current place (window top, edge or window side).
MoveOutcome leave_place(Engine& e, std::string_view reason, bool hurried);

// Dragging and throwing.
struct ReleaseInfo {
    double still_for = 0.0;  // seconds the window had not moved before the release
    Instant release{};
};
// The drag the page started; returns after the drop.
StepResult drag_pet(Engine& e);
MoveOutcome drop_pet(Engine& e, double vx, double vy, bool quiet, std::optional<ReleaseInfo> release);

// Release velocity from drag samples: the oldest and newest of the last 0.1 s
// before `reference`; none when they lie less than 20 ms apart.
struct DragSample {
    double t, x, y;
};
std::pair<double, double> release_velocity(const std::deque<DragSample>& samples, double reference);

}  // namespace norvik::pet

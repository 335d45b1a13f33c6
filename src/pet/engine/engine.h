#pragma once
// The pet engine's record and the operations its parts share. Everything
// here runs on the engine thread only; other threads reach the engine
// through its inbox.
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "pet/clock.h"
#include "pet/inbox.h"
#include "pet/pet_app.h"
#include "pet/places/geometry.h"
#include "pet/rng.h"

namespace norvik::pet {

enum class Mode : std::uint8_t { holding, trick, asleep, petted, sulking, paused };

// The window the pet stands on.
struct Perch {
    std::optional<Instant> grace;  // when it passes with another window in front, the pet leaves
    WindowId id = 0;
    Rect at_climb;                 // the window when the pet landed
    Rect now;                      // the window as the last check accepted it
    std::int32_t left_end = 0;
    std::int32_t right_end = 0;
    std::int32_t stand_y = 0;
};

// The window the pet hides behind.
struct HidingSpot {
    WindowId id = 0;
    Rect window;
    std::int32_t edge_x = 0;
    std::optional<Side> side;  // none: unknown
    Rect work;
};

struct PausedWalk {
    double speed = 0.0;
    std::int32_t target = 0;
};

struct GazeMemory {
    std::optional<std::pair<double, double>> point;  // last sent
    Instant next_check{};
    std::optional<Instant> sample_time;
    Instant last_moved{};
    platform::ScreenPoint position;
    bool near = false;
    struct CachedRect {
        PetRect rect;
        std::uint64_t token = 0;
        Instant at{};
    };
    std::optional<CachedRect> cached_rect;
    Instant last_turn{};
};

// Sizes and the work area that the windows following the pet keep for half a
// second, so a walking pet drags its bubble, chat bar and question along
// every frame without asking the window system each time.
struct FollowCache {
    bool filled = false;
    Instant at{};
    double dpi = 1.0;
    Rect work;
    std::optional<Rect> bubble;  // sizes only
    std::optional<Rect> chat;
    std::optional<Rect> question;
    bool chat_existed = false;
    bool question_existed = false;
};

struct Engine {
    Engine(PetApp& a, Inbox& in, RandomSource& random) : app(a), inbox(in), draw(random) {}

    PetApp& app;
    Inbox& inbox;
    Draw draw;
    std::deque<EngineMsg> postponed;

    Mode mode = Mode::holding;
    PetAnim trick_anim = PetAnim::idle;
    Instant petted_since{};
    Instant next_step_at{};
    std::uint64_t anim_token = 0;
    Instant vitals_updated_at{};

    Instant next_fullscreen_check{};
    Instant next_night_check{};
    Instant next_save{};
    std::optional<Instant> last_interaction;
    double saved_mood = 0.0;
    double saved_energy = 0.0;
    std::optional<bool> saved_dnd;  // none: the first periodic save always writes

    Instant next_window_check{};
    Instant next_visibility_check{};
    Instant stay_until{};
    Instant next_peek{};
    std::optional<Instant> no_climb_until;
    std::optional<Instant> no_hide_until;
    std::optional<Perch> perch;
    HidingSpot spot;
    std::uint32_t window_queries = 0;

    PetAnim last_activity = PetAnim::idle;
    bool hard_landing = false;
    std::optional<PausedWalk> paused_walk;
    bool sleep_wanted = false;
    std::optional<Instant> pounce_pause;
    bool peeking = false;
    std::optional<Side> pending_edge;
    bool edge_overhang_allowed = true;

    GazeMemory gaze;
    FollowCache follow;
    // The user's idle time as read in this pass of the loop: the watches of
    // one wake-up share one question to the window system.
    struct IdleReading {
        std::uint64_t secs = 0;
        Instant at{};
    };
    std::optional<IdleReading> idle_reading;

    Instant now() { return app.clock.now(); }
    PetConfig settings() { return app.settings(); }
};

// What a move hands back.
struct MoveOutcome {
    enum class Kind : std::uint8_t { arrived, window_moved, interrupted, done, refused };
    Kind kind = Kind::done;
    std::optional<EngineMsg> msg;  // interrupted: the message that ended the move
    double vx = 0.0;               // window_moved during a leap: the velocity then
    double vy = 0.0;

    static MoveOutcome arrived() { return {Kind::arrived}; }
    static MoveOutcome window_moved(double x = 0, double y = 0) { return {Kind::window_moved, std::nullopt, x, y}; }
    static MoveOutcome interrupted(EngineMsg m) { return {Kind::interrupted, std::move(m)}; }
    static MoveOutcome done() { return {Kind::done}; }
    static MoveOutcome refused() { return {Kind::refused}; }
    bool is(Kind k) const { return kind == k; }
};

// A message that interrupted what a step started, for the loop to handle.
using StepResult = std::optional<EngineMsg>;
inline StepResult step_result(MoveOutcome o) {
    if (o.is(MoveOutcome::Kind::interrupted)) return std::move(o.msg);
    return std::nullopt;
}

inline constexpr double kHurriedSpeed = 190.0;

// Engine thread body and loop (the loop returns when the inbox closes).
void run_pet_engine(PetApp& app, Inbox& inbox, RandomSource& random);
// The record's starting values (timers from now, the anim token adopted);
// warns once when the night times do not read.
void prepare_engine(Engine& e);
void pet_engine_loop(Engine& e);
void dispatch(Engine& e, EngineMsg msg);

// A reading runs, the preview, chat or question window is open, or a focus
// work phase runs.
bool pet_busy(PetApp& app);
void clear_pet_clip(PetApp& app);
// The user's idle seconds (0 when unknown), asked once per pass of the loop.
std::uint64_t user_idle_secs(Engine& e);
void update_vitals(Engine& e);
double energy_rate_per_minute(PetAnim a);

// Gaze (the cursor watch).
bool gaze_allowed(Engine& e);
void clear_gaze(Engine& e);
void gaze_check(Engine& e);

// Reactions to the page's gestures.
void handle_input(Engine& e, PetInputKind kind, const std::optional<std::string>& data);

// Watches.
std::optional<int> parse_day_time(std::string_view text);
bool is_night(std::optional<int> start, std::optional<int> end, int minutes);
// True when it hid the pet.
bool fullscreen_watch(Engine& e);
// `moving`: the sleep wish is noted, the pet lies down or wakes at rest.
void night_check(Engine& e, bool moving);
// True when it moved the pet (a new floor, home from a vanished monitor).
bool floor_and_monitor_check(Engine& e);
void periodic_save(Engine& e);
StepResult place_watch(Engine& e);
// A watch due this soon runs with the one that woke the thread: the watches
// of a resting pet share their wake-ups instead of each waking it apart.
inline constexpr auto kWatchSlack = std::chrono::milliseconds(250);
// The full-screen, night, floor and monitor, gaze and save watches that are
// due, or due within the slack; true when one changed the pet's situation
// (hidden, set on a new floor, brought home).
bool run_due_watches(Engine& e, bool moving);
// During a move, once a frame: the watches keep their periods, waking as
// they would at rest; false when one changed the pet's situation and the
// move must end.
bool keep_watching(Engine& e);

// Windows that follow the pet.
void follow_pet(FollowCache& cache, PetApp& app, const PetRect& rect, Instant now);

// Places (the pet engine's side of them).
void set_place(Engine& e, Place place, std::string_view reason);
bool window_changed(Engine& e, WindowId id, std::uint8_t watch_kind, const Rect& recorded, const Rect& expected,
                    std::int32_t edge_x, std::int32_t pet_x, std::int32_t pet_width);
void settle_on_ground(Engine& e, std::string_view reason);
std::optional<PetGeometry> settle_on_monitor_floor(Engine& e);
void perch_check(Engine& e);

// The behaviour step.
StepResult pet_behaviour_step(Engine& e);

}  // namespace norvik::pet

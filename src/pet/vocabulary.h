#pragma once
// The pet's vocabulary, shared by the pet and by every part of the program
// that makes the pet react: animations, facing, places, gestures and the
// messages the pet engine accepts.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.h"

namespace norvik::pet {

enum class PetAnim : std::uint8_t {
    idle, walk, read, happy, confused, curious, sit, lie, sleep, stretch, yawn, scratch, sniff, look, jump, flip,
    petted, sulk, dangle, fall, land, talk, listen, climb, peek, peek_out, trot, pounce, play_bow, spin, shake, groom,
    dig
};
inline constexpr std::size_t kAnimCount = 33;

// "peek_out": the name in events, the skin manifest and the page's reports.
std::string_view anim_name(PetAnim a);
// "PeekOut": the name in log lines.
std::string_view anim_log_name(PetAnim a);
// Exactly one of the 33 names; the error names the value and lists them all.
std::expected<PetAnim, std::string> parse_anim(std::string_view text);
// The one-shot length when the skin gives none.
std::uint64_t default_one_shot_ms(PetAnim a);

enum class Facing : std::uint8_t { left = 0, right = 1 };
// An animation order's facing: one of the two, or the one the pet has.
enum class FacingOrder : std::uint8_t { left = 0, right = 1, keep = 2 };
inline FacingOrder order_of(Facing f) { return f == Facing::left ? FacingOrder::left : FacingOrder::right; }
inline Facing opposite(Facing f) { return f == Facing::left ? Facing::right : Facing::left; }
std::string_view facing_name(Facing f);  // "left", "right"

enum class Side : std::uint8_t { left = 0, right = 1 };
std::string_view side_name(Side s);  // "Left", "Right"

using WindowId = platform::WindowId;

// Where the wisp is. Equal tags with equal payloads are the same place.
struct Place {
    enum class Tag : std::uint8_t { ground = 0, on_window = 1, edge_hidden = 2, behind_window = 3 };
    Tag tag = Tag::ground;
    Side side = Side::left;
    WindowId id = 0;

    static Place ground() { return {}; }
    static Place on_window(WindowId w) { return {Tag::on_window, Side::left, w}; }
    static Place edge_hidden(Side s) { return {Tag::edge_hidden, s, 0}; }
    static Place behind_window(WindowId w, Side s) { return {Tag::behind_window, s, w}; }

    bool hidden() const { return tag == Tag::edge_hidden || tag == Tag::behind_window; }
    bool operator==(const Place& o) const;
};
// "Ground", "OnWindow { id: 42 }", "EdgeHidden { side: Left }", "BehindWindow { id: 42, side: Right }".
std::string describe(const Place& p);

// Skin pixels of the pet page hidden at its left and right side.
struct PetClip {
    double left = 0.0;
    double right = 0.0;
    bool operator==(const PetClip&) const = default;
    bool empty() const { return left == 0.0 && right == 0.0; }
};

enum class PetInputKind : std::uint8_t {
    pointer_down, drag_start, drag_end, click, double_click, petting_start, petting_end, tease, anim_done, context_menu
};
std::string_view input_name(PetInputKind k);      // "pointer_down"
std::string_view input_log_name(PetInputKind k);  // "PointerDown"
std::expected<PetInputKind, std::string> parse_input_kind(std::string_view text);

// The one kind of message the pet engine accepts.
struct EngineMsg {
    enum class Kind : std::uint8_t { input, refresh, dnd_changed, come_out, size_changed };
    Kind kind = Kind::refresh;
    PetInputKind input = PetInputKind::pointer_down;  // for `input`
    std::optional<std::string> data;                  // for `input`

    static EngineMsg gesture(PetInputKind k, std::optional<std::string> d = std::nullopt) {
        return {Kind::input, k, std::move(d)};
    }
    static EngineMsg refresh() { return {Kind::refresh}; }
    static EngineMsg dnd_changed() { return {Kind::dnd_changed}; }
    static EngineMsg come_out() { return {Kind::come_out}; }
    static EngineMsg size_changed() { return {Kind::size_changed}; }

    bool is(PetInputKind k) const { return kind == Kind::input && input == k; }
};
std::string describe(const EngineMsg& m);

struct Vitals {
    double mood = 60.0;
    double energy = 70.0;
};

enum class BubbleMood : std::uint8_t { info, progress, error, success };
std::string_view mood_name(BubbleMood m);

enum class PetSound : std::uint8_t { done, error, reminder, ask, petted };
std::string_view sound_name(PetSound s);      // "done"
std::string_view sound_log_name(PetSound s);  // "Done"

}  // namespace norvik::pet

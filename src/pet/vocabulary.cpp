/*
 * Translates the pet's enums to fixed texts and back, and compares and describes places and engine
 * messages. Animations and gestures each have one table indexed by the enumerator's number. The
 * name functions read a row directly, while the parsers search the same table and turn the row
 * number back into the enumerator, so both directions agree as long as rows and enumerators keep
 * the same order. A text that matches no row becomes an error that lists the accepted names.
 */
#include "pet/vocabulary.h"

#include <fmt/format.h>

#include "core/unicode_text.h"

namespace norvik::pet {
namespace {

struct AnimInfo {
    std::string_view name;
    std::string_view log_name;
    std::uint64_t one_shot_ms;
};

// Rows stand in the order of PetAnim, because the enumerator's value is the row number: stretch is
// 9, and row 9 gives 2200 ms. A row too many does not compile, but a missing one would leave an
// empty name and 0 ms at the end, so the enum, kAnimCount and this table change together.
constexpr std::array<AnimInfo, kAnimCount> kAnims{{
    {"idle", "Idle", 2000},       {"walk", "Walk", 2000},         {"read", "Read", 2000},
    {"happy", "Happy", 2000},     {"confused", "Confused", 2000}, {"curious", "Curious", 2000},
    {"sit", "Sit", 2000},         {"lie", "Lie", 2000},           {"sleep", "Sleep", 2000},
    {"stretch", "Stretch", 2200}, {"yawn", "Yawn", 1800},         {"scratch", "Scratch", 2400},
    {"sniff", "Sniff", 2600},     {"look", "Look", 2400},         {"jump", "Jump", 1100},
    {"flip", "Flip", 1200},       {"petted", "Petted", 2000},     {"sulk", "Sulk", 2000},
    {"dangle", "Dangle", 2000},   {"fall", "Fall", 2000},         {"land", "Land", 500},
    {"talk", "Talk", 2000},       {"listen", "Listen", 2000},     {"climb", "Climb", 500},
    {"peek", "Peek", 2000},       {"peek_out", "PeekOut", 1400},  {"trot", "Trot", 2000},
    {"pounce", "Pounce", 2600},   {"play_bow", "PlayBow", 2000},  {"spin", "Spin", 1800},
    {"shake", "Shake", 1500},     {"groom", "Groom", 3400},       {"dig", "Dig", 2400},
}};

// Same rule as kAnims: row order is the order of PetInputKind, so drag_end, value 2, finds the
// third row. The size is written out by hand and has to grow with the enum, or the new kind would
// index past the end.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kInputs{{
    {"pointer_down", "PointerDown"},
    {"drag_start", "DragStart"},
    {"drag_end", "DragEnd"},
    {"click", "Click"},
    {"double_click", "DoubleClick"},
    {"petting_start", "PettingStart"},
    {"petting_end", "PettingEnd"},
    {"tease", "Tease"},
    {"anim_done", "AnimDone"},
    {"context_menu", "ContextMenu"},
}};

// "unknown variant `x`, expected one of `a`, `b`" as the argument readers say it.
template <class Names>
std::string unknown_variant(std::string_view text, const Names& names) {
    std::string list;
    for (const auto& n : names) {
        // The separator goes before each name but the first, so two names give `a`, `b` with no
        // trailing comma.
        if (!list.empty()) list += ", ";
        list += fmt::format("`{}`", n);
    }
    return fmt::format("unknown variant `{}`, expected one of {}", error_excerpt(text), list);
}

}  // namespace

// These three lookups do not check the index; the argument must be one of the declared
// enumerators.
std::string_view anim_name(PetAnim a) { return kAnims[static_cast<std::size_t>(a)].name; }
std::string_view anim_log_name(PetAnim a) { return kAnims[static_cast<std::size_t>(a)].log_name; }
std::uint64_t default_one_shot_ms(PetAnim a) { return kAnims[static_cast<std::size_t>(a)].one_shot_ms; }

// The match is exact, including case: "walk" stops at row 1 and gives PetAnim::walk, while "Walk",
// the log name, is refused.
std::expected<PetAnim, std::string> parse_anim(std::string_view text) {
    for (std::size_t i = 0; i < kAnims.size(); ++i) {
        if (kAnims[i].name == text) return static_cast<PetAnim>(i);
    }
    // The list of names is gathered only after the search has failed, so a valid name costs no
    // allocation.
    std::array<std::string_view, kAnimCount> names{};
    for (std::size_t i = 0; i < kAnims.size(); ++i) names[i] = kAnims[i].name;
    return std::unexpected(unknown_variant(text, names));
}

std::string_view facing_name(Facing f) { return f == Facing::left ? "left" : "right"; }
std::string_view side_name(Side s) { return s == Side::left ? "Left" : "Right"; }

// Compares only the payload its tag uses. Two on_window places with id 42 are equal even if their
// side fields differ, and edge_hidden ignores the id.
bool Place::operator==(const Place& o) const {
    if (tag != o.tag) return false;
    switch (tag) {
        case Tag::ground: return true;
        case Tag::on_window: return id == o.id;
        case Tag::edge_hidden: return side == o.side;
        case Tag::behind_window: return id == o.id && side == o.side;
    }
    // Reached only by a tag value outside the enumerators, which equals nothing.
    return false;
}

std::string describe(const Place& p) {
    switch (p.tag) {
        case Place::Tag::ground: return "Ground";
        // Doubled braces are fmt's escape for a literal brace; only the single pair is filled in.
        case Place::Tag::on_window: return fmt::format("OnWindow {{ id: {} }}", p.id);
        case Place::Tag::edge_hidden: return fmt::format("EdgeHidden {{ side: {} }}", side_name(p.side));
        case Place::Tag::behind_window:
            return fmt::format("BehindWindow {{ id: {}, side: {} }}", p.id, side_name(p.side));
    }
    return "Ground";
}

std::string_view input_name(PetInputKind k) { return kInputs[static_cast<std::size_t>(k)].first; }
std::string_view input_log_name(PetInputKind k) { return kInputs[static_cast<std::size_t>(k)].second; }

// Works like parse_anim on the gesture table: "click" is found at row 3 and becomes
// PetInputKind::click.
std::expected<PetInputKind, std::string> parse_input_kind(std::string_view text) {
    for (std::size_t i = 0; i < kInputs.size(); ++i) {
        if (kInputs[i].first == text) return static_cast<PetInputKind>(i);
    }
    std::array<std::string_view, kInputs.size()> names{};
    for (std::size_t i = 0; i < kInputs.size(); ++i) names[i] = kInputs[i].first;
    return std::unexpected(unknown_variant(text, names));
}

// Of a gesture only the kind is written; whatever its data holds stays out of the text.
std::string describe(const EngineMsg& m) {
    switch (m.kind) {
        case EngineMsg::Kind::input: return fmt::format("Input {{ kind: {} }}", input_log_name(m.input));
        case EngineMsg::Kind::refresh: return "Refresh";
        case EngineMsg::Kind::dnd_changed: return "DndChanged";
        case EngineMsg::Kind::come_out: return "ComeOut";
        case EngineMsg::Kind::size_changed: return "SizeChanged";
    }
    return "Refresh";
}

// The names follow the order of BubbleMood, and those in the two functions below that of PetSound;
// a reordered enum would silently change the words.
std::string_view mood_name(BubbleMood m) {
    static constexpr std::array<std::string_view, 4> kNames{"info", "progress", "error", "success"};
    return kNames[static_cast<std::size_t>(m)];
}

std::string_view sound_name(PetSound s) {
    static constexpr std::array<std::string_view, 5> kNames{"done", "error", "reminder", "ask", "petted"};
    return kNames[static_cast<std::size_t>(s)];
}

std::string_view sound_log_name(PetSound s) {
    static constexpr std::array<std::string_view, 5> kNames{"Done", "Error", "Reminder", "Ask", "Petted"};
    return kNames[static_cast<std::size_t>(s)];
}

}  // namespace norvik::pet

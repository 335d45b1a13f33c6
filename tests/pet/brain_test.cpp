// The weights and numbers behind the wisp's choices and moves.
#include <gtest/gtest.h>

#include "pet/brain/brain.h"
#include "pet/fake_world.h"

namespace norvik::test {
namespace {

using pet::PetAnim;

// Keeps the table's order, so a weight can be compared with the expected one by its position.
std::vector<double> weights_of(const std::vector<pet::EverydayChoice>& table) {
    std::vector<double> out;
    for (const auto& c : table) out.push_back(c.weight);
    return out;
}

// In the first three cases a choice that is ruled out keeps its row with weight 0, so positions do
// not shift: with tricks off, the last four of 19 rows drop to 0. The calm table is a shorter one
// of 13 rows.
TEST(PetBrain, EverydayWeights) {
    const struct {
        const char* name;
        PetActivity activity;
        bool tricks;
        double mood, energy;
        PetAnim last;
        std::vector<double> want;
    } cases[] = {
        {"rested and happy",
         PetActivity::normale, true, 100, 100, PetAnim::idle,
         {8.0, 2.267, 0.35, 1.5, 0.0, 1.6, 0.5, 0.25, 0.5, 0.9, 0.9, 0.6, 0.35, 0.45, 1.05, 0.9, 0.467, 2.0, 0.25}},
        {"tricks off keeps play_bow and dig",
         PetActivity::normale, false, 100, 100, PetAnim::idle,
         {8.0, 2.267, 0.35, 1.5, 0.0, 1.6, 0.5, 0.25, 0.5, 0.9, 0.9, 0.6, 0.35, 0.45, 1.05, 0, 0, 0, 0}},
        {"walking again is less likely",
         PetActivity::vivace, true, 60, 60, PetAnim::walk,
         {4.2, 1.728, 0.0, 2.833, 1.6, 1.6, 0.5, 0.75, 0.5, 0.9, 0.9, 0.6, 0.35, 0.63, 0.0, 0.0, 0.0, 0.0, 0.0}},
        {"tired and calm",
         PetActivity::calma, true, 60, 20, PetAnim::idle,
         {2.8, 4.667, 3.2, 2.0, 0.6, 1.3, 0.6, 0.8, 1.0, 0.0, 0.0, 0.3, 0.2}},
    };
    for (const auto& c : cases) {
        const auto got = weights_of(pet::everyday_table(c.activity, c.tricks, c.mood, c.energy, c.last, 0.0));
        // Must stop the test on a mismatch, since the loop below indexes `want` by the size of
        // `got`.
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        // The expected weights are written to three decimals, such as 2.267, hence the wide
        // tolerance.
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-3) << c.name << " #" << i;
    }
    // The trot needs energy 35 exactly.
    EXPECT_GT(pet::everyday_table(PetActivity::normale, true, 60, 35, PetAnim::idle, 0)[1].weight, 0.0);
    // Just under the limit the row is still there with weight exactly 0, so it can be read by
    // index.
    EXPECT_EQ(pet::everyday_table(PetActivity::normale, true, 60, 34.99, PetAnim::idle, 0)[1].weight, 0.0);
    // Speeds with the jitter, kept within their ranges.
    const auto table = pet::everyday_table(PetActivity::vivace, true, 100, 100, PetAnim::idle, 7.9);
    EXPECT_NEAR(table[0].plan.speed_px_s, 110.0, 1e-9);
    EXPECT_NEAR(table[1].plan.speed_px_s, 255.8, 1e-9);
}

// The expected weights show two separate limits on energy: at 35 climbing is already 0 while edge
// and behind still have 0.081 and 0.063, and at 29 all three are 0.
TEST(PetBrain, PlaceWeights) {
    const struct {
        double mood, energy;
        PetActivity activity;
        double climb, edge, behind;
    } cases[] = {
        {100, 100, PetActivity::normale, 0.36, 0.045, 0.035},
        {0, 50, PetActivity::vivace, 0.168, 0.189, 0.147},
        {60, 35, PetActivity::normale, 0.0, 0.081, 0.063},
        {60, 29, PetActivity::normale, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        const auto w = pet::place_weights(c.mood, c.energy, c.activity);
        EXPECT_NEAR(w.climb, c.climb, 1e-9) << c.mood << "/" << c.energy;
        EXPECT_NEAR(w.edge, c.edge, 1e-9) << c.mood << "/" << c.energy;
        EXPECT_NEAR(w.behind, c.behind, 1e-9) << c.mood << "/" << c.energy;
    }
}

// A source that hands out the given words, then zeros.
class Words final : public pet::RandomSource {
public:
    explicit Words(std::vector<std::uint64_t> w) : words_(std::move(w)) {}
    std::uint64_t word() override {
        // Running out is not an error: a test lists only the words that matter to it, and further
        // draws get the lowest word.
        if (next_ >= words_.size()) return 0;
        return words_[next_++];
    }

private:
    std::vector<std::uint64_t> words_;
    std::size_t next_ = 0;
};

// Only the weights 1 and 3 count, for a total of 4; the negative one and the NaN must neither be
// picked nor spoil the sum. The lowest word therefore lands on 'b', not on the 'a' in front of it,
// and the highest on 'd', past the NaN.
TEST(PetBrain, WeightedPick) {
    const std::vector<std::pair<double, char>> pairs{{-1.0, 'a'}, {1.0, 'b'}, {std::nan(""), 'c'}, {3.0, 'd'}};
    Words low({0});
    pet::Draw d1(low);
    EXPECT_EQ(pet::pick_weighted(pairs, d1), 'b');
    Words high({~std::uint64_t{0}});
    pet::Draw d2(high);
    EXPECT_EQ(pet::pick_weighted(pairs, d2), 'd');
    // With no positive weight there is nothing to draw from, and the first entry is the answer.
    const std::vector<std::pair<double, char>> none{{0.0, 'x'}, {-2.0, 'y'}};
    EXPECT_EQ(pet::pick_weighted(none, d1), 'x');
}

TEST(PetBrain, DrawsTakeRangesInOrder) {
    LowRandom low;
    pet::Draw d(low);
    // The larger bound is passed first here and in the next line, yet the low draw gives the
    // smaller one, 3 and then 1.0.
    EXPECT_EQ(d.integer(9, 3), 3);
    EXPECT_EQ(d.real(5.0, 1.0), 1.0);
    EXPECT_TRUE(d.chance(1.0));
    EXPECT_FALSE(d.chance(0.0));
}

TEST(PetMoves, WalkDistancesAndFloors) {
    EXPECT_EQ(pet::walk_distance_range(149.9), (std::pair{160.0, 700.0}));
    // 150 itself already belongs to the next band, whose walks are longer.
    EXPECT_EQ(pet::walk_distance_range(150), (std::pair{600.0, 1800.0}));
    EXPECT_EQ(pet::walk_distance_range(270), (std::pair{420.0, 900.0}));
    // Heights are screen coordinates, so a smaller `there` is higher. A difference of 2 is still
    // level and 3 is not. At scale 1 a rise of 640 (700 to 60) can be made and 641 cannot; at
    // scale 0.5 even 600 is too much.
    const struct {
        int here, there;
        double scale;
        pet::FloorRelation want;
    } cases[] = {
        {700, 698, 1.0, pet::FloorRelation::level}, {700, 697, 1.0, pet::FloorRelation::up},
        {700, 703, 1.0, pet::FloorRelation::down},  {700, 60, 1.0, pet::FloorRelation::up},
        {700, 59, 1.0, pet::FloorRelation::too_high}, {700, 100, 0.5, pet::FloorRelation::too_high},
    };
    for (const auto& c : cases) EXPECT_EQ(pet::floor_relation(c.here, c.there, c.scale), c.want) << c.there;
    // The chance is the right side's share of the room: 100 / (300 + 100) = 0.25. With all the
    // room on the right it stops at 0.8, and with no room at all it is even, which avoids dividing
    // by zero.
    EXPECT_DOUBLE_EQ(pet::right_chance(300, 100), 0.25);
    EXPECT_DOUBLE_EQ(pet::right_chance(0, 1000), 0.8);
    EXPECT_DOUBLE_EQ(pet::right_chance(0, 0), 0.5);
}

TEST(PetMoves, PounceLanding) {
    const Rect work{0, 0, 1600, 860};
    // Cursor right of the pet: face right, land 130 skin pixels before it.
    auto l = pet::pounce_landing(100, 120, work, 800, 800, 0.75);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->facing, pet::Facing::right);
    // 130 skin pixels at scale 0.75 are 97.5, rounded to 98, so x is 702.
    EXPECT_EQ(l->x, 800 - 98);
    // Cursor left of the pet.
    l = pet::pounce_landing(900, 120, work, 400, 800, 0.75);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->facing, pet::Facing::left);
    // Mirrored: the 98 pixels are measured from the pet's right edge, so its width of 120 comes
    // off as well and x is 378.
    EXPECT_EQ(l->x, 400 + 98 - 120);
    // Up to 260 skin pixels above the floor, not below it, not off the work area.
    EXPECT_TRUE(pet::pounce_landing(100, 120, work, 800, 860 - 195, 0.75));
    EXPECT_FALSE(pet::pounce_landing(100, 120, work, 800, 860 - 196, 0.75));
    EXPECT_FALSE(pet::pounce_landing(100, 120, work, 800, 861, 0.75));
    EXPECT_FALSE(pet::pounce_landing(100, 120, work, 1600, 800, 0.75));
}

TEST(PetMoves, LeapsRiseAndShortOnesGoStraight) {
    const auto level = pet::plan_leap(0, 500, 200, 500, 1.0);
    EXPECT_FALSE(level.straight);
    EXPECT_LT(level.vy0, 0.0) << "a leap between two points at the same height still rises";
    // A rise of 8 under a pull of 2600 takes sqrt(2 * 8 / 2600) s, and the fall takes as long:
    // about 0.157 s together.
    EXPECT_NEAR(level.duration, 2 * std::sqrt(2 * 8.0 / 2600.0), 1e-9);
    // Only a vanishing scale makes a flight shorter than 0.05 s.
    const auto tiny = pet::plan_leap(0, 500, 1, 500, 1e-5);
    EXPECT_TRUE(tiny.straight);
    EXPECT_DOUBLE_EQ(tiny.duration, 0.05);
}

TEST(PetMoves, ReleaseVelocity) {
    std::deque<pet::DragSample> samples{{0.00, 0, 0}, {0.05, 50, 0}, {0.10, 100, -20}};
    auto [vx, vy] = pet::release_velocity(samples, 0.10);
    // From the first to the last sample: 100 pixels in 0.1 s is 1000 px/s, and -20 in the same
    // time is -200, upwards.
    EXPECT_NEAR(vx, 1000.0, 1e-9);
    EXPECT_NEAR(vy, -200.0, 1e-9);
    // Only samples of the last 0.1 s before the release count; one alone gives nothing.
    std::tie(vx, vy) = pet::release_velocity(samples, 0.40);
    EXPECT_EQ(vx, 0.0);
    // Samples less than 20 ms apart give nothing.
    std::deque<pet::DragSample> close{{0.00, 0, 0}, {0.015, 90, 0}};
    std::tie(vx, vy) = pet::release_velocity(close, 0.015);
    EXPECT_EQ(vx, 0.0);
}

}  // namespace
}  // namespace norvik::test

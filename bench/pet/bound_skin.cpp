// Writes a skin at every bound a skin is checked against, for
// bench/pet/bound_skin.sh: the shipped skin with the drawings the pet shows
// at rest made as costly as the check lets them be. What a drawing may say
// costs about the same per element and per path number, so each of them
// takes an equal share of what the skin as drawn may still hold: shapes
// over the whole drawing, each filled with a gradient, stroked with round
// joins and inside groups with an opacity of their own (each a layer the
// engine paints apart), nested as deep as a drawing may, with long curved
// paths. The check must accept it: the figures it reaches are printed beside
// the bounds.
//   build/bench/pet/bound_skin <shipped skin> <new folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pet/skin/skin_as_drawn.h"
#include "pet/skin/skin_files.h"
#include "pet/skin/svg_cost.h"

namespace {

namespace fs = std::filesystem;
using namespace norvik::pet;

constexpr double kSide = 160;

// The parts a resting pet shows.
const std::vector<std::string> kShownAtRest{"body.svg", "head.svg", "tail.svg", "leg.svg", "leg_back.svg",
                                            "arm_back.svg", "ear.svg", "ear_back.svg", "eyes_open.svg",
                                            "mouth_smile.svg"};

// A curve across the drawing of about `numbers` numbers.
std::string long_curve(std::size_t numbers, std::size_t seed) {
    std::string d = fmt::format("M{} {}", seed % 160, (seed * 7) % 160);
    std::size_t n = 2;
    for (; n + 6 <= numbers; n += 6) {
        const std::size_t k = seed + n;
        d += fmt::format(" C{} {} {} {} {} {}", k % 160, (k * 3) % 160, (k * 5) % 160, (k * 11) % 160, (k * 13) % 160,
                         (k * 17) % 160);
    }
    for (; n + 2 <= numbers; n += 2) d += fmt::format(" L{} {}", (seed + n) % 160, (seed * 3 + n) % 160);
    return d + "Z";
}

// A drawing of `elements` elements and about `numbers` path numbers.
std::string costly_drawing(std::size_t elements, std::size_t numbers) {
    std::string body = R"(<defs><radialGradient id="g" cx=".4" cy=".4" r=".8">)"
                       R"(<stop offset="0" stop-color="#f47a3f"/><stop offset="1" stop-color="#cf4a22"/>)"
                       R"(</radialGradient></defs>)";
    std::size_t used = 5;  // the root, defs, the gradient and its stops
    const std::size_t depth = std::min<std::size_t>(kSvgMostDepth - 2, (elements - used) / 2);
    for (std::size_t i = 0; i < depth; ++i) body += R"(<g opacity=".97">)";
    used += depth;
    const std::size_t shapes = elements - used;
    for (std::size_t i = 0; i < shapes; ++i) {
        body += fmt::format(R"x(<path d="{}" fill="url(#g)" stroke="#8e2c14" stroke-width="3" )x"
                            R"x(stroke-linejoin="round" opacity=".9"/>)x",
                            long_curve(numbers / shapes, i));
    }
    for (std::size_t i = 0; i < depth; ++i) body += "</g>";
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {0} {0}" width="{0}" height="{0}">)",
                       kSide) +
           body + "</svg>";
}

std::map<std::string, MeasuredDrawing> measure_all(const LoadedSkin& skin) {
    std::map<std::string, MeasuredDrawing> measured;
    for (const auto& [name, text] : skin.files) measured[name] = {*measure_svg(text), text.size()};
    return measured;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "use: bound_skin <shipped skin> <new folder>\n");
        return 2;
    }
    const fs::path shipped = argv[1], out = argv[2];
    fs::remove_all(out);
    fs::copy(shipped, out, fs::copy_options::recursive);
    const auto original = read_skin_folder(out);
    if (!original) {
        std::fprintf(stderr, "bound_skin: the shipped skin is refused: %s\n", original.error().it.c_str());
        return 1;
    }
    // What the other drawings take, with those shown at rest left empty.
    auto measured = measure_all(*original);
    for (const auto& name : kShownAtRest) measured[name] = {};
    const SkinCost others = skin_cost_as_drawn(original->manifest, measured);
    const std::size_t count = kShownAtRest.size();
    const std::size_t elements = std::min(kSvgMostElements, (kSkinMostElements - others.elements) / count);
    const std::size_t numbers = std::min(kSvgMostPathNumbers, (kSkinMostPathNumbers - others.path_numbers) / count);
    for (const auto& name : kShownAtRest) std::ofstream(out / name) << costly_drawing(elements, numbers);

    const auto skin = read_skin_folder(out);
    if (!skin) {
        std::fprintf(stderr, "bound_skin: the check refuses it: %s\n", skin.error().it.c_str());
        return 1;
    }
    const SkinCost total = skin_cost_as_drawn(skin->manifest, measure_all(*skin));
    std::printf("skin at every bound in %s: elements %zu (bound %zu), path numbers %zu (bound %zu), "
                "pictures %zu (bound %zu), bytes %zu (bound %zu)\n",
                out.c_str(), total.elements, kSkinMostElements, total.path_numbers, kSkinMostPathNumbers,
                total.pictures, kSkinMostPictures, total.bytes, kSkinMostBytes);
    return 0;
}

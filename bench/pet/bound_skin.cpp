// Writes a skin at every bound a skin is checked against, for
// bench/pet/bound_skin.sh: the shipped skin with the drawings the pet shows
// at rest made as costly as the check lets them be. Each takes the most
// filter work a drawing may have, in filtered shapes that fill the drawing,
// through filters whose region (centred on the drawing) and every step reach
// their bounds (the
// costliest steps: turbulence, convolution, morphology, lighting, blur),
// until the skin has all the filter work a skin may have; the element
// bounds are filled with plain shapes. The check must accept it: the figures
// it reaches are printed beside the bounds.
//   build/bench/pet/bound_skin <shipped skin> <new folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pet/skin/skin_files.h"
#include "pet/skin/svg_cost.h"
#include "pet/skin/svg_filter_bounds.h"

namespace {

namespace fs = std::filesystem;
using namespace norvik::pet;

constexpr double kSide = 160;

// The parts a resting pet shows, in the order they are made costly.
const std::vector<std::string> kShownAtRest{"body.svg", "head.svg", "tail.svg", "leg.svg", "leg_back.svg",
                                            "arm_back.svg", "ear.svg", "ear_back.svg", "eyes_open.svg",
                                            "mouth_smile.svg"};

std::string step(std::size_t i) {
    const double radius = kSvgMostMorphologyShare * kSide;
    const double deviation = kSvgMostBlurShare * kSide;
    const auto order = static_cast<int>(kSvgMostKernelOrder);
    std::string kernel;
    for (int k = 0; k < order * order; ++k) kernel += k ? " 1" : "1";
    switch (i % 5) {
        case 0: return fmt::format(R"(<feTurbulence baseFrequency=".9" numOctaves="{}"/>)", kSvgMostOctaves);
        case 1: return fmt::format(R"(<feConvolveMatrix order="{}" kernelMatrix="{}"/>)", order, kernel);
        case 2: return fmt::format(R"(<feMorphology operator="dilate" radius="{}"/>)", radius);
        case 3: return R"(<feDiffuseLighting surfaceScale="5"><feSpotLight x="0" y="0" z="40"/></feDiffuseLighting>)";
        default: return fmt::format(R"(<feGaussianBlur stdDeviation="{}"/>)", deviation);
    }
}

// One drawing with `shapes` filtered shapes through a filter of `steps`
// steps (a lighting step holds its light, which counts as a step too), then
// plain shapes up to `elements`.
std::string costly_drawing(std::size_t shapes, std::size_t steps, std::size_t elements) {
    std::string filter;
    std::size_t made = 0;
    for (std::size_t i = 0; made < steps; ++i) {
        const bool light = i % 5 == 3;
        if (light && made + 2 > steps) continue;
        filter += step(i);
        made += light ? 2 : 1;
    }
    const double offset = -kSvgMostRegionOffset * kSide / 2, side = kSvgMostRegionSide * kSide;
    std::string body = fmt::format(
        R"(<filter id="f" filterUnits="userSpaceOnUse" x="{}" y="{}" width="{}" height="{}">{}</filter>)", offset,
        offset, side, side, filter);
    for (std::size_t i = 0; i < shapes; ++i) {
        body += fmt::format(R"x(<rect width="{}" height="{}" fill="#e05f2c" filter="url(#f)"/>)x", kSide, kSide);
    }
    const std::size_t used = 2 + made + shapes;
    for (std::size_t i = used; i < elements; ++i) body += R"(<path d="M0 0h4v4z" fill="#cf4a22"/>)";
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {0} {0}" width="{0}" height="{0}">)",
                       kSide) +
           body + "</svg>";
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

    // The most work a drawing may have, in as many shapes as its bounds let
    // it, until the skin's own bound of work is reached.
    const std::size_t steps = std::min(kSvgMostFilterPrimitives, kSvgMostFilterWork / 4);
    const std::size_t shapes = std::min(kSvgMostFilteredElements, kSvgMostFilterWork / steps);
    std::size_t work = 0, elements = 0;
    for (const auto& name : kShownAtRest) {
        const std::size_t drawing_work = std::min(shapes * steps, kSkinMostFilterWork - work);
        const std::size_t n = drawing_work / steps;
        // The shipped skin's other drawings keep a few hundred elements.
        const std::size_t plain = std::min(kSvgMostElements, kSkinMostElements - 500 - elements);
        std::ofstream(out / name) << costly_drawing(n, n ? steps : 0, plain);
        work += n * steps;
        elements += plain;
    }

    const auto skin = read_skin_folder(out);
    if (!skin) {
        std::fprintf(stderr, "bound_skin: the check refuses it: %s\n", skin.error().c_str());
        return 1;
    }
    SvgCost total;
    for (const auto& [name, text] : skin->files) total += *measure_svg(text);
    std::printf("skin at every bound in %s: filter work %zu (bound %zu), filtered elements %zu (bound %zu), "
                "filter steps %zu (bound %zu), elements %zu (bound %zu)\n",
                out.c_str(), total.filter_work, kSkinMostFilterWork, total.filtered_elements,
                kSkinMostFilteredElements, total.filter_primitives, kSkinMostFilterPrimitives, total.elements,
                kSkinMostElements);
    return 0;
}

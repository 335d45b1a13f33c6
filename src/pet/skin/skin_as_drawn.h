#pragma once
// A skin's cost as the page draws it: the page shows one picture for every
// part the manifest lists and for every accessory worn, so a drawing named
// by three hundred parts costs three hundred times its own. Only one
// outfit's or one season's accessories are worn at once: the costliest of
// them counts.
#include <cstddef>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "pet/skin/svg_cost.h"

namespace norvik::pet {

struct MeasuredDrawing {
    SvgCost cost;
    std::size_t bytes = 0;
};

// What the page shows at once with `manifest` at most, from the drawings
// measured under their names; entries that name no measured drawing, or
// are not the page's form, add nothing (the page refuses such a skin).
SkinCost skin_cost_as_drawn(const nlohmann::json& manifest, const std::map<std::string, MeasuredDrawing>& drawings);

}  // namespace norvik::pet

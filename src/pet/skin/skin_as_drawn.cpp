/*
 * Adds the pictures of a manifest's parts to the most that an outfit or season would put on top.
 * Each list is priced by looking up its file names among the measured drawings, once per entry, so
 * a repeated name counts again. Missing members and entries of another form are passed over, not
 * refused.
 */
#include "pet/skin/skin_as_drawn.h"

#include <algorithm>

namespace norvik::pet {
namespace {

// The pictures of a list of {"file": name, ...} entries.
SkinCost skin_pictures_of(const nlohmann::json* list, const std::map<std::string, MeasuredDrawing>& drawings) {
    SkinCost cost;
    if (!list || !list->is_array()) return cost;
    for (const auto& entry : *list) {
        if (!entry.is_object()) continue;
        const auto file = entry.find("file");
        if (file == entry.end() || !file->is_string()) continue;
        const auto drawing = drawings.find(file->get_ref<const std::string&>());
        if (drawing != drawings.end()) cost.add(drawing->second.cost, drawing->second.bytes, 1);
    }
    return cost;
}

// The pointer leads into `object` and lasts no longer than it does. Null stands both for a missing
// member and for a parent that is not an object.
const nlohmann::json* json_member_of(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// Each measure the most any one set of accessories reaches.
void keep_most_worn(SkinCost& most, const SkinCost& one) {
    // The result may mix sets: one with 5 pictures and 10 KB and another with 3 and 40 KB give 5
    // and 40 KB, a bound neither reaches alone.
    most.pictures = std::max(most.pictures, one.pictures);
    most.bytes = std::max(most.bytes, one.bytes);
    most.elements = std::max(most.elements, one.elements);
    most.path_numbers = std::max(most.path_numbers, one.path_numbers);
}

}  // namespace

SkinCost skin_cost_as_drawn(const nlohmann::json& manifest, const std::map<std::string, MeasuredDrawing>& drawings) {
    SkinCost total = skin_pictures_of(json_member_of(manifest, "parts"), drawings);
    SkinCost worn;
    if (const auto* outfits = json_member_of(manifest, "outfits"); outfits && outfits->is_object()) {
        // An outfit is itself the list, while a season keeps its list under "items".
        for (const auto& [name, items] : outfits->items()) keep_most_worn(worn, skin_pictures_of(&items, drawings));
    }
    if (const auto* seasons = json_member_of(manifest, "seasonal"); seasons && seasons->is_object()) {
        for (const auto& [name, season] : seasons->items()) keep_most_worn(worn, skin_pictures_of(json_member_of(season, "items"), drawings));
    }
    total.pictures += worn.pictures;
    total.bytes += worn.bytes;
    total.elements += worn.elements;
    total.path_numbers += worn.path_numbers;
    return total;
}

}  // namespace norvik::pet

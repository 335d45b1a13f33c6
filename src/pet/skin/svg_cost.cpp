#include "pet/skin/svg_cost.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "core/ascii_text.h"
#include "pet/skin/svg_filter_bounds.h"

namespace norvik::pet {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool ends_name(char c) { return is_space(c) || c == '/' || c == '>' || c == '='; }

// The name after a namespace prefix: "svg:use" is a use.
std::string_view local_name(std::string_view name) {
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool mentions_filter(std::string_view text) { return ascii_lower(text).find("filter") != std::string::npos; }

std::string too_many(std::string_view what, std::size_t count, std::size_t most) {
    return fmt::format("troppi {} ({}, al massimo {})", what, count, most);
}

// Reads the tags of a drawing: enough XML to count elements and follow
// `<use>` references. Text and attribute values are skipped; a well-formed
// drawing has no "<" in either.
class Scanner {
public:
    explicit Scanner(std::string_view text) : t_(text) {}

    std::expected<SvgCost, std::string> run() {
        while (at_ < t_.size()) {
            const std::size_t open = t_.find('<', at_);
            if (open == std::string_view::npos) break;
            at_ = open;
            if (starts("<!--")) {
                skip_past("-->");
            } else if (starts("<![CDATA[")) {
                skip_past("]]>");
            } else if (starts("<!")) {
                // A document type, with or without entities, and nothing else
                // the parser would expand.
                return std::unexpected(std::string("DOCTYPE ed ENTITY non ammessi"));
            } else if (starts("<?")) {
                skip_past("?>");
            } else if (starts("</")) {
                close_element();
                skip_past(">");
            } else {
                open_element();
                // Beyond the limit nothing more needs counting.
                if (cost_.elements > kSvgMostElements || fault_) break;
            }
        }
        if (fault_) return std::unexpected(std::move(*fault_));
        return finish();
    }

private:
    struct Open {
        std::string id;
        std::size_t elements_before;
        bool filter = false;
    };

    bool starts(std::string_view s) const { return t_.substr(at_).starts_with(s); }
    void skip_past(std::string_view end) {
        const std::size_t found = t_.find(end, at_);
        at_ = found == std::string_view::npos ? t_.size() : found + end.size();
    }

    void open_element() {
        ++at_;  // "<"
        const std::size_t name_start = at_;
        while (at_ < t_.size() && !ends_name(t_[at_])) ++at_;
        const std::string_view name = local_name(t_.substr(name_start, at_ - name_start));
        ++cost_.elements;
        const bool step = name.size() > 2 && name.starts_with("fe") && name[2] >= 'A' && name[2] <= 'Z';
        if (step) ++cost_.filter_primitives;

        std::vector<std::pair<std::string_view, std::string>> attributes;
        std::string id, href;
        bool filtered = false;
        bool self_closing = false;
        while (at_ < t_.size()) {
            const char c = t_[at_];
            if (is_space(c)) {
                ++at_;
            } else if (c == '>') {
                ++at_;
                break;
            } else if (c == '/') {
                self_closing = true;
                ++at_;
            } else {
                auto [attribute, value] = read_attribute();
                const std::string_view key = local_name(attribute);
                if (key == "id") id = value;
                else if (key == "href") href = value;
                else if (key == "filter") filtered = filtered || ascii_lower(value) != "none";
                else if (key == "style") filtered = filtered || mentions_filter(value);
                attributes.emplace_back(key, std::move(value));
                self_closing = false;
            }
        }
        if (filtered) ++cost_.filtered_elements;
        if (cost_.elements == 1) side_ = drawing_side_of(attributes);
        for (const auto& [key, value] : attributes) {
            if (key == "filter" || key == "style") note(css_filter_fault(value, side_));
        }
        if (step || name == "filter") note(filter_element_fault(name, attributes, side_, primitive_units_));
        if (name == "filter" && !self_closing) {
            const auto units = std::find_if(attributes.begin(), attributes.end(),
                                            [](const auto& a) { return a.first == "primitiveUnits"; });
            const bool box = units != attributes.end() && units->second == "objectBoundingBox";
            primitive_units_ = box ? SvgUnits::bounding_box : SvgUnits::user_space;
        }
        if (name == "use") {
            // Whatever holds a use must never be copied by another one.
            for (const auto& o : open_) {
                if (!o.id.empty()) holds_use_.insert(o.id);
            }
            if (!id.empty()) holds_use_.insert(id);
            if (href.starts_with('#')) uses_.push_back(href.substr(1));
        }
        if (name == "style" && !self_closing && at_ >= sheet_end_) {
            // A style sheet may put a filter on every element at once. Text
            // read for an earlier sheet (style tags opened inside a sheet
            // share its end) is not read again.
            sheet_end_ = std::min(t_.find("</", at_), t_.size());
            const std::string_view sheet = t_.substr(at_, sheet_end_ - at_);
            styled_filter_ = styled_filter_ || mentions_filter(sheet);
            note(css_filter_fault(sheet, side_));
        }
        if (self_closing) {
            if (!id.empty()) sizes_[id] = 1;
        } else {
            open_.push_back({std::move(id), cost_.elements - 1, name == "filter"});
        }
    }

    // The first fault found ends the reading.
    void note(std::optional<std::string> fault) {
        if (fault && !fault_) fault_ = std::move(fault);
    }

    void close_element() {
        if (open_.empty()) return;
        Open o = std::move(open_.back());
        open_.pop_back();
        if (o.filter) primitive_units_ = SvgUnits::user_space;
        if (!o.id.empty()) sizes_[o.id] = cost_.elements - o.elements_before;
    }

    std::pair<std::string_view, std::string> read_attribute() {
        const std::size_t start = at_;
        while (at_ < t_.size() && !ends_name(t_[at_])) ++at_;
        const std::string_view attribute = t_.substr(start, at_ - start);
        while (at_ < t_.size() && is_space(t_[at_])) ++at_;
        if (at_ >= t_.size() || t_[at_] != '=') {
            if (at_ == start) ++at_;  // a stray character: never stand still
            return {attribute, {}};
        }
        ++at_;
        while (at_ < t_.size() && is_space(t_[at_])) ++at_;
        if (at_ >= t_.size() || (t_[at_] != '"' && t_[at_] != '\'')) return {attribute, {}};
        const char quote = t_[at_++];
        const std::size_t end = t_.find(quote, at_);
        const std::size_t stop = end == std::string_view::npos ? t_.size() : end;
        std::string value(t_.substr(at_, stop - at_));
        at_ = end == std::string_view::npos ? t_.size() : end + 1;
        return {attribute, std::move(value)};
    }

    std::expected<SvgCost, std::string> finish() {
        for (const auto& target : uses_) {
            if (holds_use_.contains(target)) {
                return std::unexpected(std::string("<use> di un elemento che contiene <use>"));
            }
            if (const auto it = sizes_.find(target); it != sizes_.end()) cost_.elements += it->second;
        }
        if (styled_filter_) cost_.filtered_elements = std::max(cost_.filtered_elements, cost_.elements);
        if (cost_.elements > kSvgMostElements) {
            return std::unexpected(too_many("elementi", cost_.elements, kSvgMostElements));
        }
        if (cost_.filter_primitives > kSvgMostFilterPrimitives) {
            return std::unexpected(too_many("passi di filtro", cost_.filter_primitives, kSvgMostFilterPrimitives));
        }
        if (cost_.filtered_elements > kSvgMostFilteredElements) {
            return std::unexpected(
                too_many("elementi con un filtro", cost_.filtered_elements, kSvgMostFilteredElements));
        }
        return cost_;
    }

    std::string_view t_;
    std::size_t at_ = 0;
    SvgCost cost_;
    std::vector<Open> open_;
    std::map<std::string, std::size_t> sizes_;  // elements under each id, itself included
    std::set<std::string> holds_use_;
    std::vector<std::string> uses_;
    bool styled_filter_ = false;
    std::size_t sheet_end_ = 0;
    double side_ = 0;  // the drawing's side, once its root is read
    SvgUnits primitive_units_ = SvgUnits::user_space;
    std::optional<std::string> fault_;  // the first "</" after the latest style sheet's start
};

}  // namespace

SvgCost& SvgCost::operator+=(const SvgCost& other) {
    elements += other.elements;
    filter_primitives += other.filter_primitives;
    filtered_elements += other.filtered_elements;
    return *this;
}

std::expected<SvgCost, std::string> measure_svg(std::string_view text) { return Scanner(text).run(); }

std::expected<void, std::string> check_skin_cost(const SvgCost& total, std::size_t bytes) {
    if (bytes > kSkinMostBytes) {
        return std::unexpected(fmt::format("skin troppo grande ({} KB, al massimo {} KB)", bytes / 1024,
                                           kSkinMostBytes / 1024));
    }
    if (total.elements > kSkinMostElements) {
        return std::unexpected("skin con " + too_many("elementi", total.elements, kSkinMostElements));
    }
    if (total.filter_primitives > kSkinMostFilterPrimitives) {
        return std::unexpected("skin con " +
                               too_many("passi di filtro", total.filter_primitives, kSkinMostFilterPrimitives));
    }
    if (total.filtered_elements > kSkinMostFilteredElements) {
        return std::unexpected("skin con " +
                               too_many("elementi con un filtro", total.filtered_elements, kSkinMostFilteredElements));
    }
    return {};
}

}  // namespace norvik::pet

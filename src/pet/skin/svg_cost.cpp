#include "pet/skin/svg_cost.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "core/ascii_text.h"
#include "core/unicode_text.h"
#include "pet/skin/svg_css.h"
#include "pet/skin/svg_filter_bounds.h"
#include "pet/skin/svg_transform.h"
#include "pet/skin/svg_xml.h"

namespace norvik::pet {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool ends_name(char c) { return is_space(c) || c == '/' || c == '>' || c == '='; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The name after a namespace prefix: "svg:use" is a use.
std::string_view local_name(std::string_view name) {
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string too_many(std::string_view what, std::size_t count, std::size_t most) {
    return fmt::format("troppi {} ({}, al massimo {})", what, count, most);
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements whose drawing is not the drawing's own: pictures of other
// documents (which no check here reads) and pages of another language.
bool foreign(std::string_view name) { return one_of(name, {"image", "feImage", "foreignObject"}); }

bool animation(std::string_view name) {
    return one_of(name, {"set", "animate", "animateColor", "animateTransform", "animateMotion"});
}

// What an animation may change in a drawing without filters: colours,
// opacity and whether a shape shows. Whatever sets the size of an element,
// what it refers to or what it is copied from could take it past a bound.
bool still_cost(std::string_view attribute) {
    return one_of(attribute, {"opacity", "fill-opacity", "stroke-opacity", "stop-opacity", "flood-opacity", "fill",
                              "stroke", "stop-color", "flood-color", "lighting-color", "color", "visibility",
                              "display", "stroke-dasharray", "stroke-dashoffset", "offset"});
}

// The vertices a path, line or polygon may hold, at most: one for every
// number in its data and every command.
std::size_t vertices_in(std::string_view data) {
    std::size_t count = 2;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const bool starts_number = is_digit(data[i]) && (i == 0 || !is_digit(data[i - 1]));
        if (starts_number || std::isalpha(static_cast<unsigned char>(data[i]))) ++count;
    }
    return count;
}

// Elements a style sheet's filter can reach: shapes, text and what groups
// them. Filter steps, gradients, style sheets and the like are never drawn
// through a filter.
bool filterable(std::string_view name) {
    return one_of(name, {"svg", "g", "use", "symbol", "switch", "a", "path", "rect", "circle", "ellipse", "line",
                         "polyline", "polygon", "text"});
}

// How an element that another refers to is drawn for it.
enum class Copy { none, once, per_vertex, filter };

Copy copy_by(std::string_view target) {
    if (target == "filter") return Copy::filter;
    if (one_of(target, {"mask", "clipPath", "pattern"})) return Copy::once;
    if (target == "marker") return Copy::per_vertex;
    return Copy::none;  // gradients, paths for text, ...
}

// Elements whose content has units of its own, which may be any size in
// the drawing's: a drawing inside the drawing, a symbol, a marker, a
// pattern, a mask, a clip path.
bool own_units(std::string_view name) {
    return one_of(name, {"svg", "symbol", "marker", "pattern", "mask", "clipPath"});
}

constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

struct Node {
    std::string_view name;
    std::size_t parent = kNoParent;
    std::size_t end = 0;       // one past its last descendant, in document order
    bool enlarges = false;     // its transform or its own units may enlarge what it holds
    bool filtered = false;     // draws through a filter of its own
    std::size_t css_steps = 0;  // filter functions in its style and attributes
    std::vector<std::string> refs;  // url(#id) in its style and attributes
    std::string use;           // the element a <use> copies
    std::size_t vertices = 2;  // where markers go, at most
    std::size_t steps = 0;     // of a <filter>: the steps it holds
};

// Reads the tags of a drawing as the XML parser gives them to the engine:
// attribute values and style sheets with their references decoded. Every
// element is kept with what it refers to, so that what an element costs
// each time another one draws it (a <use>, a mask, a marker) counts as
// often as it is drawn.
class Scanner {
public:
    explicit Scanner(std::string_view text) : t_(text) {}

    std::expected<SvgCost, std::string> run() {
        while (at_ < t_.size() && !fault_) {
            const std::size_t open = t_.find('<', at_);
            if (open == std::string_view::npos) break;
            if (sheet_) read_sheet_text(t_.substr(at_, open - at_));
            at_ = open;
            if (starts("<!--")) {
                skip_past("-->");
            } else if (starts("<![CDATA[")) {
                const std::size_t end = t_.find("]]>", at_);
                const std::size_t stop = end == std::string_view::npos ? t_.size() : end;
                if (sheet_) sheet_->append(t_.substr(at_ + 9, stop - std::min(stop, at_ + 9)));
                at_ = end == std::string_view::npos ? t_.size() : end + 3;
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
                if (nodes_.size() > kSvgMostElements) break;
            }
        }
        if (sheet_ && !fault_ && nodes_.size() <= kSvgMostElements) {
            // A sheet left open runs to the end of the text.
            if (at_ < t_.size()) read_sheet_text(t_.substr(at_));
            read_sheet(*sheet_);
        }
        if (fault_) return std::unexpected(std::move(*fault_));
        return finish();
    }

private:
    bool starts(std::string_view s) const { return t_.substr(at_).starts_with(s); }
    void skip_past(std::string_view end) {
        const std::size_t found = t_.find(end, at_);
        at_ = found == std::string_view::npos ? t_.size() : found + end.size();
    }

    // The first fault found ends the reading.
    void note(std::optional<std::string> fault) {
        if (fault && !fault_) fault_ = std::move(fault);
    }

    void read_sheet_text(std::string_view raw) {
        auto text = xml_text(raw);
        if (!text) return note(fmt::format("riferimento non valido nel testo ({})", error_excerpt(raw)));
        sheet_->append(*text);
    }

    void open_element() {
        ++at_;  // "<"
        const std::size_t name_start = at_;
        while (at_ < t_.size() && !ends_name(t_[at_])) ++at_;
        const std::string_view name = local_name(t_.substr(name_start, at_ - name_start));
        if (sheet_) return note(std::string("elementi dentro un foglio di stile non ammessi"));
        const bool self_closing = read_attributes();
        if (fault_) return;
        const std::size_t index = nodes_.size();
        nodes_.push_back({name, open_.empty() ? kNoParent : open_.back()});
        if (index == 0) {
            const auto side = drawing_side_of(attributes_);
            if (!side) return note(std::string("viewBox non leggibile"));
            side_ = *side;
        }
        read_element(nodes_.back(), name);
        if (self_closing) {
            nodes_.back().end = index + 1;
        } else {
            open_.push_back(index);
            if (name == "style") sheet_.emplace();
        }
    }

    // The tag's attributes into attributes_, values decoded; whether the
    // tag closes itself.
    bool read_attributes() {
        attributes_.clear();
        written_names_.clear();
        bool self_closing = false;
        while (at_ < t_.size() && !fault_) {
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
                read_attribute();
                self_closing = false;
            }
        }
        return self_closing;
    }

    void read_attribute() {
        const std::size_t start = at_;
        while (at_ < t_.size() && !ends_name(t_[at_])) ++at_;
        const std::string_view attribute = t_.substr(start, at_ - start);
        while (at_ < t_.size() && is_space(t_[at_])) ++at_;
        if (at_ >= t_.size() || t_[at_] != '=') {
            if (at_ == start) ++at_;  // a stray character: never stand still
            return;
        }
        ++at_;
        while (at_ < t_.size() && is_space(t_[at_])) ++at_;
        if (at_ >= t_.size() || (t_[at_] != '"' && t_[at_] != '\'')) return;
        const char quote = t_[at_++];
        const std::size_t end = t_.find(quote, at_);
        const std::size_t stop = end == std::string_view::npos ? t_.size() : end;
        const std::string_view raw = t_.substr(at_, stop - at_);
        at_ = end == std::string_view::npos ? t_.size() : end + 1;
        auto value = xml_text(raw);
        if (!value) return note(fmt::format("riferimento non valido in {} ({})", attribute, error_excerpt(raw)));
        // A name given twice makes the parser refuse the drawing; which
        // of the two a lenient reader would take is not guessed here.
        if (!written_names_.insert(attribute).second) {
            return note(fmt::format("attributo {} ripetuto", error_excerpt(attribute)));
        }
        attributes_.emplace_back(local_name(attribute), std::move(*value));
    }

    void read_element(Node& node, std::string_view name) {
        if (foreign(name)) return note(fmt::format("<{}> non ammesso", name));
        const bool step = name.size() > 2 && name.starts_with("fe") && name[2] >= 'A' && name[2] <= 'Z';
        if (step) {
            ++cost_.filter_primitives;
            if (filter_open_) ++nodes_[*filter_open_].steps;
        }
        if (animation(name)) read_animation(name);
        node.enlarges = own_units(name) && !nodes_.empty() && &node != &nodes_.front();
        const double most_blur = kSvgMostBlurShare * side_;
        for (const auto& [key, value] : attributes_) {
            // Any attribute may be read as CSS by the engine (presentation
            // attributes are CSS values): none may leave the drawing.
            const std::string plain = plain_css(value);
            note(css_fault(plain, most_blur));
            if (fault_) return;
            CssUse use = css_use(plain);
            for (auto& id : use.ids) node.refs.push_back(std::move(id));
            if (key == "filter") {
                node.filtered = node.filtered || ascii_lower(trim_ascii_space(value)) != "none";
                node.css_steps += use.filter_functions;
            } else if (key == "style") {
                node.filtered = node.filtered || use.filter;
                node.css_steps += use.filter_functions;
                css_motion_ = css_motion_ || use.motion;
                css_transform_ = css_transform_ || use.transform;
            } else if (key == "id") {
                ids_.try_emplace(value, nodes_.size() - 1);  // the first, as the engine finds it
            } else if (key == "href") {
                read_href(node, name, value);
            } else if (key == "src") {
                note(fmt::format("riferimento fuori dal disegno non ammesso ({})", error_excerpt(value)));
            } else if (key == "d" || key == "points") {
                node.vertices = vertices_in(value);
            } else if (key == "transform") {
                const auto stretch = transform_stretch(value);
                node.enlarges = node.enlarges || !stretch || *stretch > 1.0 + 1e-9;
            }
        }
        if (node.filtered) filtered_seen_ = true;
        if (step || name == "filter") {
            note(filter_element_fault(name, attributes_, side_, filter_open_ ? primitive_units_ : SvgUnits::user_space));
        }
        if (name == "filter") {
            filter_seen_ = true;
            const auto units = [&](std::string_view key) -> const std::string* {
                for (const auto& [k, v] : attributes_) {
                    if (k == key) return &v;
                }
                return nullptr;
            };
            // A region in shares of the element's box follows that box,
            // which may be any size: only the drawing's own units bound it.
            // Read as the box unless spelt exactly as the drawing's units.
            const std::string* region = units("filterUnits");
            const std::string* steps = units("primitiveUnits");
            const bool box = steps && trim_ascii_space(*steps) == "objectBoundingBox";
            if ((!region || *region != "userSpaceOnUse" || box) && !units_fault_) {
                units_fault_ = "filtro in unità dell'elemento che lo usa: ammesso solo in quelle del disegno "
                               "(filterUnits=\"userSpaceOnUse\")";
            }
            primitive_units_ = box ? SvgUnits::bounding_box : SvgUnits::user_space;
            filter_open_ = nodes_.size() - 1;
        }
    }

    void read_href(Node& node, std::string_view name, const std::string& value) {
        const std::string_view target = trim_ascii_space(value);
        if (name == "a") return;  // a link, which a picture never follows
        if (!target.starts_with('#')) {
            return note(fmt::format("riferimento fuori dal disegno non ammesso ({})", error_excerpt(target)));
        }
        // A filter or pattern given by another one draws what that one
        // holds: copies this check would have to follow.
        if (name == "filter" || name == "pattern") return note(fmt::format("href di <{}> non ammesso", name));
        if (name == "use") node.use = std::string(target.substr(1));
    }

    // An animation changes what it targets after the first drawing, frame
    // after frame: only what leaves the drawing's cost as it is may change.
    void read_animation(std::string_view name) {
        animated_ = true;
        const auto find = [&](std::string_view key) -> std::string_view {
            for (const auto& [k, v] : attributes_) {
                if (k == key) return trim_ascii_space(v);
            }
            return {};
        };
        if (name == "animateTransform") {
            const std::string_view type = find("type");
            if (!type.empty() && type != "translate" && type != "rotate") {
                return note(fmt::format("animazione di transform {} non ammessa", error_excerpt(type)));
            }
        } else if (name != "animateMotion") {
            const std::string_view attribute = local_name(find("attributeName"));
            if (!still_cost(attribute)) {
                return note(fmt::format("animazione di {} non ammessa", error_excerpt(attribute)));
            }
        }
        for (const auto& [key, value] : attributes_) {
            if (one_of(key, {"to", "from", "by", "values"}) && ascii_lower(value).find("url(") != std::string::npos) {
                return note(std::string("animazione verso un riferimento non ammessa"));
            }
        }
    }

    void close_element() {
        if (open_.empty()) return;
        const std::size_t index = open_.back();
        open_.pop_back();
        nodes_[index].end = nodes_.size();
        if (filter_open_ == index) {
            filter_open_.reset();
            primitive_units_ = SvgUnits::user_space;
        }
        if (sheet_) {
            read_sheet(*sheet_);
            sheet_.reset();
        }
    }

    // A style sheet may put a filter on every element at once.
    void read_sheet(const std::string& sheet) {
        const std::string plain = plain_css(sheet);
        note(css_fault(plain, kSvgMostBlurShare * side_));
        CssUse use = css_use(plain);
        sheet_filter_ = sheet_filter_ || use.filter;
        sheet_steps_ += use.filter_functions;
        css_motion_ = css_motion_ || use.motion;
        css_transform_ = css_transform_ || use.transform;
        for (auto& id : use.ids) sheet_refs_.push_back(std::move(id));
        // The path of a shape given by a sheet may hold any number of vertices.
        sheet_paths_ = sheet_paths_ || plain.find("path(") != std::string::npos;
    }

    std::optional<std::size_t> node_of(const std::string& id) const {
        const auto it = ids_.find(id);
        if (it == ids_.end()) return std::nullopt;
        return it->second;
    }

    std::size_t steps_of(const Node& node) const {
        std::size_t steps = node.css_steps;
        for (const auto& id : node.refs) {
            if (const auto target = node_of(id); target && nodes_[*target].name == "filter") {
                steps += nodes_[*target].steps;
            }
        }
        return std::max<std::size_t>(steps, 1);
    }

    // What the style sheets' references ask: the steps of the filters they
    // name, and whether they name one; a sheet that would copy an element
    // onto every other is refused.
    struct SheetFilters {
        std::size_t steps = 0;
        bool svg_filter = false;
    };
    std::expected<SheetFilters, std::string> sheet_filters() const {
        SheetFilters out{sheet_steps_, false};
        for (const auto& id : sheet_refs_) {
            const auto target = node_of(id);
            if (!target) continue;
            const Copy copy = copy_by(nodes_[*target].name);
            if (copy == Copy::filter) {
                out.steps += nodes_[*target].steps;
                out.svg_filter = true;
            } else if (copy != Copy::none) {
                return std::unexpected(
                    fmt::format("foglio di stile che rimanda a <{}> non ammesso", nodes_[*target].name));
            }
        }
        return out;
    }

    bool uses_svg_filter(const Node& n, const SheetFilters& sheets) const {
        if (sheets.svg_filter && filterable(n.name)) return true;
        return std::any_of(n.refs.begin(), n.refs.end(), [&](const std::string& id) {
            const auto target = node_of(id);
            return target && nodes_[*target].name == "filter";
        });
    }

    // A filter's region is bounded in the units of the element it is drawn
    // for: nothing around that element, or around a copy of it, may enlarge
    // those units.
    std::optional<std::string> enlarged_filter_fault(const SheetFilters& sheets) const {
        std::vector<char> enlarged(nodes_.size(), 0);
        std::vector<std::size_t> users(nodes_.size() + 1, 0);
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const Node& n = nodes_[i];
            enlarged[i] = n.enlarges || (n.parent != kNoParent && enlarged[n.parent]);
            const bool user = uses_svg_filter(n, sheets);
            users[i + 1] = users[i] + (user ? 1 : 0);
            if (user && enlarged[i]) {
                return fmt::format("filtro su <{}> ingrandito da una trasformazione o da unità proprie", n.name);
            }
        }
        if (users.back() == 0) return std::nullopt;
        if (css_transform_) return std::string("trasformazioni CSS in un disegno con filtri non ammesse");
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const auto target = nodes_[i].use.empty() ? std::nullopt : node_of(nodes_[i].use);
            if (target && enlarged[i] && users[nodes_[*target].end] != users[*target]) {
                return std::string("filtro su <use> ingrandito da una trasformazione o da unità proprie");
            }
        }
        return std::nullopt;
    }

    // What each element costs where it stands, and each copy made of it.
    std::optional<std::string> count(const SheetFilters& sheets) {
        struct Copying {
            std::size_t target, times;
            std::string kind;  // "<use>", "<mask>", ...
        };
        std::vector<Copying> copies;
        std::vector<std::string> kind_of(nodes_.size());  // of the copy an element makes
        std::vector<std::size_t> copiers(nodes_.size() + 1, 0), filtered(nodes_.size() + 1, 0),
            work(nodes_.size() + 1, 0);
        const bool sheet_filter = sheet_filter_;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const Node& n = nodes_[i];
            if (!n.use.empty()) {
                if (const auto target = node_of(n.use)) {
                    copies.push_back({*target, 1, "<use>"});
                    kind_of[i] = "<use>";
                }
            }
            for (const auto& id : n.refs) {
                const auto target = node_of(id);
                if (!target) continue;
                const Copy copy = copy_by(nodes_[*target].name);
                if (copy != Copy::once && copy != Copy::per_vertex) continue;
                if (copy == Copy::per_vertex && sheet_paths_) {
                    return std::string("marcatori su un tracciato dato da un foglio di stile non ammessi");
                }
                const std::string kind = fmt::format("<{}>", nodes_[*target].name);
                copies.push_back({*target, copy == Copy::once ? 1 : n.vertices, kind});
                if (kind_of[i].empty()) kind_of[i] = kind;
            }
            const bool is_filtered = n.filtered || (sheet_filter && filterable(n.name));
            copiers[i + 1] = copiers[i] + (kind_of[i].empty() ? 0 : 1);
            filtered[i + 1] = filtered[i] + (is_filtered ? 1 : 0);
            work[i + 1] = work[i] + (is_filtered ? steps_of(n) + sheets.steps : 0);
        }
        cost_.elements = nodes_.size();
        cost_.filtered_elements = filtered.back();
        cost_.filter_work = work.back();
        for (const auto& c : copies) {
            const std::size_t begin = c.target, end = nodes_[c.target].end;
            if (copiers[end] != copiers[begin]) {
                // Copies of copies would multiply past any count.
                std::size_t inner = begin;
                while (copiers[inner + 1] == copiers[begin]) ++inner;
                return fmt::format("{} di un elemento che contiene {}", c.kind, kind_of[inner]);
            }
            cost_.elements += c.times * (end - begin);
            cost_.filtered_elements += c.times * (filtered[end] - filtered[begin]);
            cost_.filter_work += c.times * (work[end] - work[begin]);
        }
        return std::nullopt;
    }

    std::expected<SvgCost, std::string> finish() {
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            if (nodes_[i].end <= i) nodes_[i].end = nodes_.size();  // never closed
        }
        const auto sheets = sheet_filters();
        if (!sheets) return std::unexpected(sheets.error());
        if ((animated_ || css_motion_) && (filter_seen_ || filtered_seen_ || sheet_filter_)) {
            return std::unexpected(std::string("animazione in un disegno con filtri non ammessa"));
        }
        if (auto fault = enlarged_filter_fault(*sheets)) return std::unexpected(std::move(*fault));
        if (auto fault = count(*sheets)) return std::unexpected(std::move(*fault));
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
        if (cost_.filter_work > kSvgMostFilterWork) {
            return std::unexpected(too_many("passi di filtro da disegnare", cost_.filter_work, kSvgMostFilterWork));
        }
        if (units_fault_) return std::unexpected(*units_fault_);
        return cost_;
    }

    std::string_view t_;
    std::size_t at_ = 0;
    SvgCost cost_;
    std::vector<Node> nodes_;
    std::vector<std::size_t> open_;
    std::vector<std::pair<std::string_view, std::string>> attributes_;
    std::set<std::string_view> written_names_;  // this tag's attribute names, prefixes and all
    std::map<std::string, std::size_t> ids_;
    std::optional<std::string> sheet_;  // the text of the style sheet being read
    std::vector<std::string> sheet_refs_;
    std::size_t sheet_steps_ = 0;
    bool sheet_filter_ = false;
    bool sheet_paths_ = false;
    bool css_motion_ = false;
    bool css_transform_ = false;
    bool animated_ = false;
    std::optional<std::string> units_fault_;  // told once nothing else is
    bool filter_seen_ = false;
    bool filtered_seen_ = false;
    std::optional<std::size_t> filter_open_;
    double side_ = 0;  // the drawing's side, once its root is read
    SvgUnits primitive_units_ = SvgUnits::user_space;
    std::optional<std::string> fault_;
};

}  // namespace

SvgCost& SvgCost::operator+=(const SvgCost& other) {
    elements += other.elements;
    filter_primitives += other.filter_primitives;
    filtered_elements += other.filtered_elements;
    filter_work += other.filter_work;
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
    if (total.filter_work > kSkinMostFilterWork) {
        return std::unexpected("skin con " +
                               too_many("passi di filtro da disegnare", total.filter_work, kSkinMostFilterWork));
    }
    return {};
}

}  // namespace norvik::pet

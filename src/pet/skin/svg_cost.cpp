#include "pet/skin/svg_cost.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "core/ascii_text.h"
#include "core/text_util.h"
#include "core/unicode_text.h"
#include "pet/skin/svg_allowed.h"
#include "pet/skin/svg_xml.h"

namespace norvik::pet {
namespace {

constexpr std::size_t kSvgMostNamespaceDeclarations = 64;

bool svg_tag_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool ends_svg_tag_name(char c) { return svg_tag_space(c) || c == '/' || c == '>' || c == '='; }

// The namespaces a drawing program writes its own notes in: elements and
// attributes of these draw nothing and change nothing the engine draws.
bool editor_namespace(std::string_view uri) {
    static constexpr std::string_view kEditors[] = {
        "http://www.inkscape.org/namespaces/inkscape", "http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd",
        "http://www.w3.org/1999/02/22-rdf-syntax-ns#", "http://creativecommons.org/ns#",
        "http://purl.org/dc/elements/1.1/"};
    return std::find(std::begin(kEditors), std::end(kEditors), uri) != std::end(kEditors);
}

// What a drawing or a skin may hold too much of.
constexpr BiText kPathNumbers{"numeri nei tracciati", "path numbers"};
constexpr BiText kElements{"elementi", "elements"};
constexpr BiText kNamespaces{"spazi dei nomi dichiarati", "declared namespaces"};
constexpr BiText kPicturesAtOnce{"disegni mostrati insieme", "drawings shown at once"};

constexpr BiText kTooMany{"troppi {} ({}, al massimo {})", "too many {} ({}, at most {})"};
constexpr BiText kSkinWith{"skin con {}", "skin with {}"};
constexpr BiText kSkinTooLarge{"skin troppo grande ({} KB, al massimo {} KB)", "skin too large ({} KB, at most {} KB)"};
constexpr BiText kDocumentType{"DOCTYPE ed ENTITY non ammessi", "DOCTYPE and ENTITY not allowed"};
constexpr BiText kInstruction{"istruzione di elaborazione non ammessa (<?{})", "processing instruction not allowed (<?{})"};
constexpr BiText kNotUtf8Encoding{"codifica diversa da UTF-8 non ammessa", "encoding other than UTF-8 not allowed"};
constexpr BiText kBadTextReference{"riferimento non valido nel testo ({})", "invalid reference in the text ({})"};
constexpr BiText kTooDeeplyNested{"elementi annidati oltre {} livelli", "elements nested deeper than {} levels"};
constexpr BiText kNotSvgRoot{"il disegno non è un <svg> nello spazio dei nomi SVG (<{}>)",
                             "the drawing is not an <svg> in the SVG namespace (<{}>)"};
constexpr BiText kElementRefused{"<{}> non ammesso", "<{}> not allowed"};
constexpr BiText kBadAttributeReference{"riferimento non valido in {} ({})", "invalid reference in {} ({})"};
constexpr BiText kRepeatedAttribute{"attributo {} ripetuto", "attribute {} repeated"};

BiString too_many_in_drawing(const BiText& what, std::size_t count, std::size_t most) {
    return fill_both(kTooMany, {what, std::to_string(count), std::to_string(most)});
}

BiString too_many_in_skin(const BiText& what, std::size_t count, std::size_t most) {
    return fill_both(kSkinWith, {too_many_in_drawing(what, count, most)});
}

struct SvgNamespaceBinding {
    std::string prefix;  // "" for the default namespace
    std::string uri;
    std::size_t depth;   // of the element that declares it
};

struct SvgTagAttribute {
    std::string_view name;  // as written, prefix and all
    std::string value;      // decoded
};

// Reads a drawing's tags as the XML parser hands them to the engine, with
// namespaces resolved and references decoded, and checks each against the
// list of what a drawing may say. Anything the parser would give meaning to
// and the list does not name is refused: a document type, a processing
// instruction, an element or attribute of another namespace than the
// drawing's own and its editor's.
class SvgReader {
public:
    explicit SvgReader(std::string_view text) : t_(text) {}

    std::expected<SvgCost, BiString> run() {
        if (t_.starts_with("\xEF\xBB\xBF")) at_ = 3;
        read_declaration();
        while (at_ < t_.size() && !fault_) {
            const std::size_t open = t_.find('<', at_);
            read_text(t_.substr(at_, open == std::string_view::npos ? std::string_view::npos : open - at_));
            if (open == std::string_view::npos || fault_) break;
            at_ = open;
            if (starts("<!--")) {
                skip_past("-->");
            } else if (starts("<![CDATA[")) {
                skip_past("]]>");
            } else if (starts("<!")) {
                // A document type, with or without entities, and nothing else
                // the parser would expand.
                fault_ = BiString::of(kDocumentType);
            } else if (starts("<?")) {
                // A style sheet given by an instruction applies like one
                // in the drawing.
                std::size_t end = at_ + 2;
                while (end < t_.size() && !ends_svg_tag_name(t_[end]) && t_[end] != '?') ++end;
                fault_ = fill_both(kInstruction, {error_excerpt(t_.substr(at_ + 2, end - at_ - 2))});
            } else if (starts("</")) {
                close_element();
                skip_past(">");
            } else {
                open_element();
            }
        }
        if (fault_) return std::unexpected(std::move(*fault_));
        if (cost_.path_numbers > kSvgMostPathNumbers) {
            return std::unexpected(too_many_in_drawing(kPathNumbers, cost_.path_numbers, kSvgMostPathNumbers));
        }
        return cost_;
    }

private:
    bool starts(std::string_view s) const { return t_.substr(at_).starts_with(s); }
    void skip_past(std::string_view end) {
        const std::size_t found = t_.find(end, at_);
        at_ = found == std::string_view::npos ? t_.size() : found + end.size();
    }

    // The XML declaration, only at the very start; the text is UTF-8 and
    // must not say otherwise.
    void read_declaration() {
        if (!starts("<?xml") || at_ + 5 >= t_.size() || !svg_tag_space(t_[at_ + 5])) return;
        const std::size_t end = t_.find("?>", at_);
        const std::string declaration = ascii_lower(t_.substr(at_, end == std::string_view::npos ? t_.size() : end));
        at_ = end == std::string_view::npos ? t_.size() : end + 2;
        const std::size_t encoding = declaration.find("encoding");
        if (encoding == std::string::npos) return;
        const std::size_t quote = declaration.find_first_of("\"'", encoding);
        const std::size_t close = quote == std::string::npos ? quote : declaration.find(declaration[quote], quote + 1);
        if (close == std::string::npos || declaration.substr(quote + 1, close - quote - 1) != "utf-8") {
            fault_ = BiString::of(kNotUtf8Encoding);
        }
    }

    void read_text(std::string_view raw) {
        if (!xml_text(raw)) fault_ = fill_both(kBadTextReference, {error_excerpt(raw)});
    }

    // The namespace a prefix stands for where the reader is; empty when
    // none is declared.
    std::string_view namespace_of(std::string_view prefix) const {
        if (prefix == "xml") return kXmlNamespace;
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
            if (it->prefix == prefix) return it->uri;
        }
        return {};
    }

    void open_element() {
        ++at_;  // "<"
        const std::size_t name_start = at_;
        while (at_ < t_.size() && !ends_svg_tag_name(t_[at_])) ++at_;
        const std::string_view name = t_.substr(name_start, at_ - name_start);
        const bool self_closing = read_attributes();
        if (fault_) return;
        const std::size_t depth = open_.size() + 1;
        if (++cost_.elements > kSvgMostElements) {
            fault_ = too_many_in_drawing(kElements, cost_.elements, kSvgMostElements);
            return;
        }
        if (depth > kSvgMostDepth) {
            fault_ = fill_both(kTooDeeplyNested, {std::to_string(kSvgMostDepth)});
            return;
        }
        for (const auto& a : attributes_) {
            if (a.name != "xmlns" && !a.name.starts_with("xmlns:")) continue;
            // A drawing program declares a handful; each name is looked up
            // among them.
            if (++declarations_ > kSvgMostNamespaceDeclarations) {
                fault_ = too_many_in_drawing(kNamespaces, declarations_, kSvgMostNamespaceDeclarations);
                return;
            }
            bindings_.push_back({a.name == "xmlns" ? std::string() : std::string(a.name.substr(6)), a.value, depth});
        }
        read_element(name);
        if (self_closing) {
            drop_bindings(depth);
        } else {
            open_.push_back(depth);
        }
    }

    void read_element(std::string_view name) {
        const std::size_t colon = name.find(':');
        const std::string_view prefix = colon == std::string_view::npos ? std::string_view{} : name.substr(0, colon);
        const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
        const std::string_view uri = namespace_of(prefix);
        if (cost_.elements == 1 && (uri != kSvgNamespace || local != "svg")) {
            fault_ = fill_both(kNotSvgRoot, {error_excerpt(name)});
            return;
        }
        if (uri == kSvgNamespace) {
            const auto role = svg_element_role(local);
            if (!role) {
                fault_ = fill_both(kElementRefused, {error_excerpt(local)});
                return;
            }
            for (const auto& a : attributes_) {
                read_attribute(local, *role, a);
                if (fault_) return;
            }
        } else if (!editor_namespace(uri)) {
            // Elements of other namespaces may be pages or style sheets of
            // another language, which the engine would apply.
            fault_ = fill_both(kElementRefused, {error_excerpt(name)});
        }
    }

    void read_attribute(std::string_view element, SvgElementRole role, const SvgTagAttribute& a) {
        if (a.name == "xmlns" || a.name.starts_with("xmlns:")) return;
        const std::size_t colon = a.name.find(':');
        if (colon != std::string_view::npos) {
            const std::string_view uri = namespace_of(a.name.substr(0, colon));
            if (uri == kXmlNamespace || editor_namespace(uri)) return;
            const bool link = uri == kXlinkNamespace && a.name.substr(colon + 1) == "href";
            if (uri != kSvgNamespace && !link) {
                // Names of other namespaces, or of none declared: the
                // engine may read a name without its prefix.
                fault_ = refused_svg_attribute(a.name, element);
                return;
            }
        }
        const std::string_view local = colon == std::string_view::npos ? a.name : a.name.substr(colon + 1);
        if (auto fault = svg_attribute_fault(element, role, local, a.value, cost_.path_numbers)) fault_ = std::move(fault);
    }

    // The tag's attributes into attributes_, values decoded; whether the
    // tag closes itself.
    bool read_attributes() {
        attributes_.clear();
        written_names_.clear();
        bool self_closing = false;
        while (at_ < t_.size() && !fault_) {
            const char c = t_[at_];
            if (svg_tag_space(c)) {
                ++at_;
            } else if (c == '>') {
                ++at_;
                break;
            } else if (c == '/') {
                self_closing = true;
                ++at_;
            } else {
                read_one_attribute();
                self_closing = false;
            }
        }
        return self_closing;
    }

    void read_one_attribute() {
        const std::size_t start = at_;
        while (at_ < t_.size() && !ends_svg_tag_name(t_[at_])) ++at_;
        const std::string_view name = t_.substr(start, at_ - start);
        while (at_ < t_.size() && svg_tag_space(t_[at_])) ++at_;
        if (at_ >= t_.size() || t_[at_] != '=') {
            if (at_ == start) ++at_;  // a stray character: never stand still
            return;
        }
        ++at_;
        while (at_ < t_.size() && svg_tag_space(t_[at_])) ++at_;
        if (at_ >= t_.size() || (t_[at_] != '"' && t_[at_] != '\'')) return;
        const char quote = t_[at_++];
        const std::size_t end = t_.find(quote, at_);
        const std::size_t stop = end == std::string_view::npos ? t_.size() : end;
        const std::string_view raw = t_.substr(at_, stop - at_);
        at_ = end == std::string_view::npos ? t_.size() : end + 1;
        auto value = xml_text(raw);
        if (!value) {
            fault_ = fill_both(kBadAttributeReference, {error_excerpt(name), error_excerpt(raw)});
            return;
        }
        // A name given twice makes the parser refuse the drawing; which
        // of the two a lenient reader would take is not guessed here.
        if (!written_names_.insert(name).second) {
            fault_ = fill_both(kRepeatedAttribute, {error_excerpt(name)});
            return;
        }
        attributes_.push_back({name, std::move(*value)});
    }

    void close_element() {
        if (open_.empty()) return;
        drop_bindings(open_.back());
        open_.pop_back();
    }

    void drop_bindings(std::size_t depth) {
        while (!bindings_.empty() && bindings_.back().depth >= depth) bindings_.pop_back();
    }

    std::string_view t_;
    std::size_t at_ = 0;
    SvgCost cost_;
    std::vector<std::size_t> open_;  // the depth of each open element
    std::size_t declarations_ = 0;
    std::vector<SvgNamespaceBinding> bindings_;
    std::vector<SvgTagAttribute> attributes_;
    std::set<std::string_view> written_names_;  // this tag's attribute names, prefixes and all
    std::optional<BiString> fault_;
};

}  // namespace

std::expected<SvgCost, BiString> measure_svg(std::string_view text) { return SvgReader(text).run(); }

void SkinCost::add(const SvgCost& drawing, std::size_t drawing_bytes, std::size_t times) {
    pictures += times;
    bytes += times * drawing_bytes;
    elements += times * drawing.elements;
    path_numbers += times * drawing.path_numbers;
}

std::expected<void, BiString> check_skin_cost(const SkinCost& total) {
    if (total.pictures > kSkinMostPictures) {
        return std::unexpected(too_many_in_skin(kPicturesAtOnce, total.pictures, kSkinMostPictures));
    }
    if (total.bytes > kSkinMostBytes) {
        return std::unexpected(fill_both(kSkinTooLarge, {std::to_string(total.bytes / 1024),
                                                         std::to_string(kSkinMostBytes / 1024)}));
    }
    if (total.elements > kSkinMostElements) {
        return std::unexpected(too_many_in_skin(kElements, total.elements, kSkinMostElements));
    }
    if (total.path_numbers > kSkinMostPathNumbers) {
        return std::unexpected(too_many_in_skin(kPathNumbers, total.path_numbers, kSkinMostPathNumbers));
    }
    return {};
}

}  // namespace norvik::pet

// Turns demo documents into PDF files. For each document, demo_page_content builds the page's
// drawing operators as text, with every string passing through to_win_ansi and then literal;
// write_demo_pdf wraps that text in a page with three fonts and saves it. The encoding declared in
// standard_font has to match the bytes to_win_ansi produces, and the font names in the content
// have to match the keys in the page's resources. Errors travel back as text, qpdf's exceptions
// included.
#define POINTERHOLDER_TRANSITION 4  // qpdf: std::shared_ptr, no deprecation noise
#include "app/demo/demo_pdf.h"

#include <array>

#include <fmt/format.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/text_util.h"
#include "core/unicode_text.h"

namespace norvik::app {
namespace fs = std::filesystem;
namespace {

// The characters of WinAnsiEncoding at 0x80..0x9F; 0 marks an unused code.
constexpr std::array<char32_t, 32> kHighCodes{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// ASCII and U+00A0 to U+00FF keep their number as the code: è, U+00E8, becomes 0xE8. Others are
// searched in kHighCodes, where the position gives the code: the euro sign, U+20AC, is at index 0
// and becomes 0x80.
std::optional<unsigned char> win_ansi_code(char32_t cp) {
    if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    for (std::size_t i = 0; i < kHighCodes.size(); ++i) {
        // The test for 0 keeps U+0000 from matching an unused slot.
        if (kHighCodes[i] != 0 && kHighCodes[i] == cp) return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

// A PDF literal string: the delimiters and the backslash escaped, every byte
// outside printable ASCII written in octal.
std::string literal(std::string_view bytes) {
    std::string out = "(";
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '(' || b == ')' || b == '\\') {
            out += '\\';
            out += ch;
        } else if (b < 0x20 || b > 0x7E) {
            // Three digits every time, so a digit that follows in the text isn't read as part of
            // the escape: byte 0xE8 becomes \350.
            out += fmt::format("\\{:03o}", b);
        } else {
            out += ch;
        }
    }
    out += ')';
    return out;
}

constexpr const char* kBannerIt =
    "Documento di esempio della modalità demo di Norvik: nomi, indirizzi e importi sono inventati.";
constexpr const char* kBannerEn =
    "Sample document from Norvik demo mode: names, addresses and amounts are made up.";

// Font resource names: heading, body, the padded amount lines.
constexpr std::string_view kBold = "/F1", kBody = "/F2", kMono = "/F3";

std::expected<void, std::string> add_text(std::string& out, std::string_view font, std::string_view size,
                                          std::string_view y, std::string_view text) {
    // Converted before anything is appended, so a failed line leaves `out` as it was.
    auto bytes = to_win_ansi(text);
    if (!bytes) return std::unexpected(bytes.error());
    // Tm sets an absolute position, 56 points from the left edge and y points up from the bottom,
    // so no line depends on the one before it.
    out += fmt::format("BT {} {} Tf 1 0 0 1 56 {} Tm {} Tj ET\n", font, size, y, literal(*bytes));
    return {};
}

QPDFObjectHandle standard_font(QPDF& pdf, std::string_view base) {
    // An indirect object is written once in the file and referred to from the font dictionary.
    return pdf.makeIndirectObject(QPDFObjectHandle::parse(
        fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /{} /Encoding /WinAnsiEncoding >>", base)));
}

}  // namespace

std::expected<std::string, std::string> to_win_ansi(std::string_view utf8) {
    if (!is_valid_utf8(utf8)) return std::unexpected(std::string("testo non UTF-8"));
    std::string out;
    out.reserve(utf8.size());
    std::string bad;
    for_each_char(utf8, [&](char32_t cp) {
        if (const auto code = win_ansi_code(cp)) {
            out += static_cast<char>(*code);
            return true;
        }
        // Returning false ends the walk, so the message names the first character that can't be
        // encoded.
        bad = fmt::format("carattere U+{:04X} fuori da WinAnsiEncoding", static_cast<std::uint32_t>(cp));
        return false;
    });
    if (!bad.empty()) return std::unexpected(bad);
    return out;
}

std::expected<std::string, std::string> demo_page_content(const DemoDocument& doc, Language lang) {
    std::string out;
    if (auto ok = add_text(out, kBold, "17", "770", doc.heading); !ok) return std::unexpected(ok.error());
    // Each line sits 18 points below the previous one: the first at 735, the second at 717, the
    // tenth at 573.
    int y = 735;
    for (const auto& line : doc.lines) {
        if (!line.empty()) {
            // Four spaces in a row mark a line padded into columns, which line up only in a
            // fixed-width font.
            const auto font = line.find("    ") != std::string::npos ? kMono : kBody;
            if (auto ok = add_text(out, font, "10.5", std::to_string(y), line); !ok) return std::unexpected(ok.error());
        }
        // Outside the test, so an empty line draws nothing but still takes its 18 points.
        y -= 18;
    }
    if (auto ok = add_text(out, kBody, "8", "48", lang == Language::it ? kBannerIt : kBannerEn); !ok) {
        return std::unexpected(ok.error());
    }
    return out;
}

std::expected<fs::path, std::string> write_demo_pdf(const fs::path& folder, const DemoDocument& doc, Language lang) {
    const fs::path file = folder / doc.file_name;
    // Built before the output file is opened: a character that can't be encoded leaves no
    // half-made PDF behind.
    auto content = demo_page_content(doc, lang);
    if (!content) return std::unexpected(fill("{}: {}", {file.string(), content.error()}));
    // qpdf reports failures by throwing; they become the same "{path}: {why}" text as the other
    // errors.
    try {
        QPDF pdf;
        pdf.emptyPDF();
        auto fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey(std::string(kBold), standard_font(pdf, "Helvetica-Bold"));
        fonts.replaceKey(std::string(kBody), standard_font(pdf, "Helvetica"));
        fonts.replaceKey(std::string(kMono), standard_font(pdf, "Courier"));
        auto resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        // A4 portrait: 210 x 297 mm.
        auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595.28 841.89] >>"));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, *content));
        // false appends the page at the end instead of putting it first.
        QPDFPageDocumentHelper(pdf).addPage(page, false);
        QPDFWriter writer(pdf, file.c_str());
        writer.write();
    } catch (const std::exception& e) {
        return std::unexpected(fill("{}: {}", {file.string(), e.what()}));
    }
    return file;
}

std::expected<std::vector<fs::path>, std::string> write_demo_documents(const fs::path& drop_folder, Language lang,
                                                                       std::chrono::year_month_day today) {
    std::error_code ec;
    fs::create_directories(drop_folder, ec);
    if (ec) return std::unexpected(fill("{}: {}", {drop_folder.string(), ec.message()}));
    std::vector<fs::path> written;
    for (const auto& doc : build_demo_documents(lang, today)) {
        auto file = write_demo_pdf(drop_folder, doc, lang);
        if (!file) return std::unexpected(file.error());
        written.push_back(std::move(*file));
    }
    return written;
}

}  // namespace norvik::app

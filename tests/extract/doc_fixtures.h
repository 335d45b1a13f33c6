#pragma once
// Small documents made by the tests themselves: PDFs with and without a text
// layer, pictures of text lines, Word packages, and encrypted PDFs.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace norvik::test {

// The folder of the PDF helper this build made.
std::filesystem::path pdf_helper_folder();

// One page per entry; each page's lines drawn as real text (a text layer).
// A4 unless another size in points is given.
// Each page `height_step_pt` taller than the one before (0: all alike), so that
// a page can be told by its size.
void make_text_pdf(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& pages,
                   double width_pt = 595, double height_pt = 842, double height_step_pt = 0);

// The same lines, but each page is a picture only (a scan without a text layer).
void make_scanned_pdf(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& pages);

// A PNG of the lines, black on white, at about 200 dpi for 12 pt text.
void make_text_png(const std::filesystem::path& path, const std::vector<std::string>& lines);

// The lines drawn into an RGBA buffer (straight alpha), as the OCR takes it.
struct RgbaPicture {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
RgbaPicture render_text_rgba(const std::vector<std::string>& lines);

// A PDF whose last page keeps the PDF library busy for as long as one likes while
// the file stays tiny: the page draws form 0, form k draws form k+1 twice, down to
// `depth` levels, so 2^depth forms are interpreted. `plain_pages` quick pages with
// a black square come before it.
void make_nested_forms_pdf(const std::filesystem::path& path, int depth, int plain_pages = 0);

// Eight MiB of PDF words in no order behind a PDF header: no document at all, but
// the PDF library spends minutes looking for one before it gives up.
void make_slow_garbage_pdf(const std::filesystem::path& path);

// A copy of a PDF that opens only with the user password "segreta".
void encrypt_pdf(const std::filesystem::path& in, const std::filesystem::path& out);

struct ZipMember {
    std::string name;
    std::string data;
    bool store = false;  // stored instead of deflated
};
void make_zip(const std::filesystem::path& path, const std::vector<ZipMember>& members);

// A Word package whose main part is the given XML.
void make_docx(const std::filesystem::path& path, const std::string& document_xml);

// A main part of paragraphs, one <w:p><w:r><w:t> each.
std::string docx_body(const std::vector<std::string>& paragraphs);

}  // namespace norvik::test

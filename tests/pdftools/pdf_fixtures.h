#pragma once
// Files the PDF tools' tests make and read back: PDFs with numbered pages,
// JPEGs with an Exif orientation, PNGs with transparency; the standard tools
// (qpdf, poppler-utils, ImageMagick) check what the tools wrote.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace norvik::test {

struct ToolRun {
    int status = -1;
    std::string out;  // standard output
};

// Runs a program (no shell) and collects its standard output.
ToolRun run_tool(const std::vector<std::string>& argv);

// A PDF whose page i reads "<label> i".
void make_pdf(const std::filesystem::path& path, int pages, const std::string& label = "Pagina");

// A JPEG of ImageMagick's, with an Exif block carrying `orientation` (none for 0).
void make_jpeg(const std::filesystem::path& path, int width, int height, int orientation = 0,
               const std::string& colour = "red");

// A PNG whose left half is fully transparent and right half opaque blue.
void make_alpha_png(const std::filesystem::path& path, int width, int height);

// Any picture ImageMagick can make: `convert <args...> <path>`.
void convert_picture(const std::filesystem::path& path, const std::vector<std::string>& args);

int pdf_pages(const std::filesystem::path& pdf);
// Width and height in points of every page, from pdfinfo.
std::vector<std::pair<double, double>> pdf_page_sizes(const std::filesystem::path& pdf);
// The text of every page, in order, from pdftotext.
std::vector<std::string> pdf_page_texts(const std::filesystem::path& pdf);
// The PDF version in the header ("1.7").
std::string pdf_version(const std::filesystem::path& pdf);
bool qpdf_finds_no_errors(const std::filesystem::path& pdf);
// The data of every JPEG image, as pdfimages -j writes them out.
std::vector<std::string> embedded_jpegs(const std::filesystem::path& pdf);
// The colour of one pixel of a rendered page (pdftoppm at 10 dpi).
std::array<int, 3> page_pixel(const std::filesystem::path& pdf, int page, double x_fraction, double y_fraction);

// Within the rounding of a renderer.
bool near_colour(const std::array<int, 3>& got, const std::array<int, 3>& want);

std::string sha256_of(const std::filesystem::path& file);

}  // namespace norvik::test

namespace norvik::test {

// A one-page PDF with a text field named "nome" (an interactive form).
void make_form_pdf(const std::filesystem::path& path);
// The names of the form fields, from qpdf's JSON.
std::vector<std::string> form_field_names(const std::filesystem::path& pdf);
// A PNG of only its header chunks (no pixels): a claimed size for the limits.
void make_png_header_only(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height);
// A PDF without pages.
void make_empty_pdf(const std::filesystem::path& path);

}  // namespace norvik::test

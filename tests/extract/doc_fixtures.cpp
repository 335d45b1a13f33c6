// Builds the input documents of the extraction tests at run time: cairo draws text lines as PDF
// text or as pixels, libzip packs Word packages, and qpdf encrypts an existing PDF. The PDFs meant
// to strain a reader are written byte by byte instead, from numbered objects or from pseudo-random
// words. Text pages and pictures share one drawing routine, so a scan and a text PDF of the same
// lines look alike. Failures that are checked for throw std::runtime_error, which ends the calling
// test.
#define POINTERHOLDER_TRANSITION 4  // qpdf: use std::shared_ptr, no deprecation noise
#include "extract/doc_fixtures.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <zip.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace norvik::test {
namespace {

constexpr double kFontSize = 12.0;  // points
constexpr double kLineGap = 20.0;   // points

void draw_lines(cairo_t* cr, const std::vector<std::string>& lines, double scale) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kFontSize * scale);
    double y = 72 * scale;
    for (const auto& line : lines) {
        cairo_move_to(cr, 60 * scale, y);
        cairo_show_text(cr, line.c_str());
        y += kLineGap * scale;
    }
}

// Returns a surface that the caller must destroy. The size in pixels is cut, not rounded: 595 x
// 842 points at 200/72 give 1652 x 2338.
cairo_surface_t* page_picture(const std::vector<std::string>& lines, double width_pt, double height_pt, double scale) {
    const int w = static_cast<int>(width_pt * scale);
    const int h = static_cast<int>(height_pt * scale);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(image);
    // A new RGB24 surface starts out black, and the text is black too, so the white ground must
    // come first.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    draw_lines(cr, lines, scale);
    cairo_destroy(cr);
    // Pending drawing has to reach the memory before anyone reads the pixels directly.
    cairo_surface_flush(image);
    return image;
}

void check(cairo_status_t status, const char* what) {
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(std::string(what) + ": " + cairo_status_to_string(status));
}

}  // namespace

std::filesystem::path pdf_helper_folder() { return NORVIK_PDF_HELPER_DIR; }

void make_text_pdf(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& pages,
                   double width_pt, double height_pt, double height_step_pt) {
    cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), width_pt, height_pt);
    cairo_t* cr = cairo_create(pdf);
    double height = height_pt;
    for (const auto& lines : pages) {
        // The size must be set before anything is drawn on the page. With a height of 842 and a
        // step of 10 the pages are 842, 852 and 862 points tall.
        cairo_pdf_surface_set_size(pdf, width_pt, height);
        height += height_step_pt;
        draw_lines(cr, lines, 1.0);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes out the rest of the file, so the status is read only afterwards; that way
    // it covers write errors too.
    cairo_surface_finish(pdf);
    check(cairo_surface_status(pdf), "pdf");
    cairo_surface_destroy(pdf);
}

void make_scanned_pdf(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& pages) {
    // Pixels per point for a 200 dpi scan.
    constexpr double kScale = 200.0 / 72.0;
    cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), 595, 842);
    cairo_t* cr = cairo_create(pdf);
    for (const auto& lines : pages) {
        cairo_surface_t* scan = page_picture(lines, 595, 842, kScale);
        // Save and restore keep the shrinking to this page; otherwise the factor 0.36 would
        // multiply up from page to page.
        cairo_save(cr);
        cairo_scale(cr, 1 / kScale, 1 / kScale);
        cairo_set_source_surface(cr, scan, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(scan);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(pdf);
    check(cairo_surface_status(pdf), "scanned pdf");
    cairo_surface_destroy(pdf);
}

void make_text_png(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    // Room for the top margin, the lines and a margin below: three lines give 72 + 60 + 40 = 172
    // points, with the last baseline at 112.
    const double height = 72 + kLineGap * static_cast<double>(lines.size()) + 40;
    cairo_surface_t* image = page_picture(lines, 595, height, 200.0 / 72.0);
    check(cairo_surface_write_to_png(image, path.c_str()), "png");
    cairo_surface_destroy(image);
}

RgbaPicture render_text_rgba(const std::vector<std::string>& lines) {
    const double height = 72 + kLineGap * static_cast<double>(lines.size()) + 40;
    cairo_surface_t* image = page_picture(lines, 595, height, 200.0 / 72.0);
    RgbaPicture out;
    out.width = static_cast<std::uint32_t>(cairo_image_surface_get_width(image));
    out.height = static_cast<std::uint32_t>(cairo_image_surface_get_height(image));
    // Rows may be padded, so the source steps by stride while the packed output steps by width *
    // 4.
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        for (std::uint32_t x = 0; x < out.width; ++x) {
            std::uint32_t word;
            // The pixel is a 32-bit word in the machine's byte order with red in bits 16 to 23.
            // Copying the whole word and shifting gives the same colours on either byte order.
            std::memcpy(&word, data + static_cast<std::size_t>(y) * stride + x * 4, 4);
            std::uint8_t* px = out.pixels.data() + (static_cast<std::size_t>(y) * out.width + x) * 4;
            px[0] = static_cast<std::uint8_t>(word >> 16);
            px[1] = static_cast<std::uint8_t>(word >> 8);
            px[2] = static_cast<std::uint8_t>(word);
            // RGB24 leaves the top byte undefined, so alpha is set here and not copied.
            px[3] = 255;
        }
    }
    cairo_surface_destroy(image);
    return out;
}

namespace {

// A PDF from its objects (numbered from 1, the first one the catalogue), with a correct cross-reference table.
void write_pdf_objects(const std::filesystem::path& path, const std::vector<std::string>& objects) {
    std::string data = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, as the table must point at its number. The first
        // offset is 9, the length of the header line.
        offsets.push_back(data.size());
        data += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = data.size();
    // The count includes entry 0, the head of the free list, so it is one more than the number of
    // objects.
    data += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        const std::string number = std::to_string(offset);
        // Each entry must be exactly 20 bytes, as readers find entries by multiplication: ten
        // digits, here 9 becomes 0000000009, then ten more characters.
        data += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    data += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << data;
}

std::string stream_object(const std::string& dictionary, const std::string& content) {
    // The length covers the content alone, not the line break before endstream.
    return "<< " + dictionary + " /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

}  // namespace

void make_nested_forms_pdf(const std::filesystem::path& path, int depth, int plain_pages) {
    // 1 catalogue, 2 page tree, then per plain page its page and content, then the
    // slow page, its content and the forms.
    const int pages = plain_pages + 1;
    // With two plain pages: pages 3 and 5, contents 4 and 6, slow page 7, its content 8, first
    // form 9. The push_back calls below must keep this order, since an object's number is its
    // place in the vector.
    const int slow_page = 3 + 2 * plain_pages;
    const int first_form = slow_page + 2;
    std::vector<std::string> objects;
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    const std::string box = "/MediaBox [0 0 200 200]";
    for (int i = 0; i < plain_pages; ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R " + box + " /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
        objects.push_back(stream_object("", "0 g 50 50 100 100 re f"));
    }
    objects.push_back("<< /Type /Page /Parent 2 0 R " + box + " /Contents " + std::to_string(slow_page + 1) +
                      " 0 R /Resources << /XObject << /F " + std::to_string(first_form) + " 0 R >> >> >>");
    objects.push_back(stream_object("", "q /F Do Q"));
    // Makes depth + 1 forms. Depth 3 gives four of them, and the last is drawn 2 * 2 * 2 = 8
    // times.
    for (int k = 0; k <= depth; ++k) {
        const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 200 200]";
        if (k < depth) {
            objects.push_back(stream_object(form + " /Resources << /XObject << /N " + std::to_string(first_form + k + 1) +
                                                " 0 R >> >>",
                                            "q /N Do Q q /N Do Q"));
        } else {
            objects.push_back(stream_object(form, "0 0 m 1 1 l S"));
        }
    }
    write_pdf_objects(path, objects);
}

void make_slow_garbage_pdf(const std::filesystem::path& path) {
    static const char* const words[] = {"1 0 obj ", "<< ",     ">> ",    "endobj\n", "stream\n", "trailer ",
                                        "/Root ",   "xref\n", "( ",     ") ",        "[ ",        "] "};
    std::string data = "%PDF-1.4\n";
    std::uint32_t x = 1;
    while (data.size() < (8u << 20)) {
        // A linear congruential generator with a fixed start, so each run writes the same bytes.
        // The word is picked from the higher bits, because the low ones repeat after a short
        // cycle.
        x = (x * 1103515245u + 12345u) & 0x7fffffffu;
        data += words[(x >> 16) % std::size(words)];
    }
    std::ofstream(path, std::ios::binary) << data;
}

void encrypt_pdf(const std::filesystem::path& in, const std::filesystem::path& out) {
    QPDF pdf;
    pdf.processFile(in.c_str());
    QPDFWriter writer(pdf, out.c_str());
    // The user password comes first, then the owner's. All permissions are granted, so that only
    // the missing password can stop a reader.
    writer.setR6EncryptionParameters("segreta", "proprietaria", true, true, true, true, true, true,
                                     qpdf_r3p_full, true);
    writer.write();
}

void make_zip(const std::filesystem::path& path, const std::vector<ZipMember>& members) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("zip_open");
    for (const auto& m : members) {
        // The 0 leaves ownership with the caller and libzip makes no copy: `members` must stay
        // alive and unchanged until zip_close reads it.
        zip_source_t* src = zip_source_buffer(archive, m.data.data(), m.data.size(), 0);
        // Without an overwrite flag a second member of the same name fails here.
        const zip_int64_t index = zip_file_add(archive, m.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) throw std::runtime_error("zip_file_add");
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), m.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
    }
    // The data is compressed and written only now, so most write errors show up here.
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
}

void make_docx(const std::filesystem::path& path, const std::string& document_xml) {
    make_zip(path, {{"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
                    {"word/document.xml", document_xml}});
}

std::string docx_body(const std::vector<std::string>& paragraphs) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    // Paragraphs go in unescaped: an & or < in one becomes markup, so callers must pass text that
    // is already valid XML.
    for (const auto& p : paragraphs) xml += "<w:p><w:r><w:t xml:space=\"preserve\">" + p + "</w:t></w:r></w:p>";
    return xml + "</w:body></w:document>";
}

}  // namespace norvik::test

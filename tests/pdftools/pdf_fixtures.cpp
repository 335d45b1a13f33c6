/*
 * Makes sample PDFs and pictures for the tests and reads back the files that the tools produce.
 * Much of it goes through run_tool, which starts a program found on the PATH and returns its
 * standard output and exit status; the readers then parse that text or the files the program left.
 * Bytes that need exact control, such as an Exif block or a PNG that only claims a size, are put
 * together by hand. Intermediate files lie beside the target or in a temporary folder and are
 * removed afterwards. Not every caller looks at the exit status, so a failed tool may show up only
 * as a missing file or an empty result.
 */
#include "pdftools/pdf_fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <cairo.h>

#include "core/sha256.h"
#include "extract/doc_fixtures.h"
#include "support/temp_dir.h"

extern char** environ;

namespace norvik::test {
namespace fs = std::filesystem;

// Throws only when the pipe or the program can't be started. A program that runs and fails is
// reported through the status, and the caller has to look at it.
ToolRun run_tool(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child in the order they are added. Standard error goes to
    // /dev/null, so warnings never mix with the output that the readers parse.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    // The pointers borrow the strings of argv, which outlive the call. posix_spawnp wants
    // non-const pointers and a null pointer at the end.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    ToolRun run;
    if (rc != 0) {
        ::close(pipe_fds[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    char buf[65536];
    // Reads to the end before waiting: a child with more output than the pipe holds would block
    // and never exit. The end comes only when every write end is closed, which is why the parent
    // closes its own right after the spawn.
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
        // A read interrupted by a signal is tried again; the end of the output or another error
        // ends the loop.
        if (n > 0) run.out.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program killed by a signal gets 128 plus its number, as in a shell: signal 9 gives 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

void make_pdf(const fs::path& path, int pages, const std::string& label) {
    std::vector<std::vector<std::string>> content;
    // Pages are numbered from 1, each with a single line of text: two pages with the label
    // "Pagina" read "Pagina 1" and "Pagina 2".
    for (int i = 1; i <= pages; ++i) content.push_back({label + " " + std::to_string(i)});
    make_text_pdf(path, content);
}

namespace {

// Low byte first: 0x0112 becomes the bytes 12 01.
std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); }

std::string exif_segment(int orientation) {
    // A little-endian TIFF block: the header points to offset 8, where a directory with one entry
    // begins. The entry is tag 0x0112, orientation, holding one 16-bit value padded to four bytes;
    // the final zero says that no directory follows.
    const std::string tiff = "II" + le16(42) + le32(8) + le16(1) + le16(0x0112) + le16(3) + le32(1) +
                             le16(static_cast<unsigned>(orientation)) + le16(0) + le32(0);
    // The explicit length keeps the two zero bytes, at which a plain C string would end.
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    // The length counts its own two bytes but not the marker: 6 + 26 + 2 = 34. JPEG stores it high
    // byte first, unlike the block inside.
    const auto length = static_cast<unsigned>(payload.size() + 2);
    return std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + payload;
}

}  // namespace

// The target goes last, where convert expects its output, and its extension picks the format.
void convert_picture(const fs::path& path, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"convert"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path.string());
    if (run_tool(argv).status != 0) throw std::runtime_error("convert failed for " + path.string());
}

void make_jpeg(const fs::path& path, int width, int height, int orientation, const std::string& colour) {
    fs::path plain = path;
    // The added ending keeps .jpg last, so convert still writes a JPEG. Its metadata is stripped,
    // which leaves the block inserted below as the only Exif data.
    plain += ".plain.jpg";
    convert_picture(plain, {"-size", std::to_string(width) + "x" + std::to_string(height), "xc:" + colour, "-strip",
                            "-quality", "85"});
    std::string bytes = read_file(plain);
    fs::remove(plain);
    // Offset 2 is just behind the two-byte start marker, so the Exif block becomes the first
    // segment.
    if (orientation != 0) bytes.insert(2, exif_segment(orientation));
    write_file(path, bytes);
}

void make_alpha_png(const fs::path& path, int width, int height) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(image);
    cairo_set_source_rgba(cr, 0, 0, 1, 1);
    // A new ARGB32 surface starts fully transparent, so only the right half is painted. The width
    // should be even: at 5 the edge falls at 2.5 and the middle column comes out half transparent.
    cairo_rectangle(cr, width / 2.0, 0, width / 2.0, height);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(image, path.c_str());
    cairo_surface_destroy(image);
}

// Gives -1 when qpdf ends with any status but 0, so a test sees a wrong count and not an exception
// from stoi.
int pdf_pages(const fs::path& pdf) {
    const auto run = run_tool({"qpdf", "--show-npages", pdf.string()});
    if (run.status != 0) return -1;
    return std::stoi(run.out);
}

std::vector<std::pair<double, double>> pdf_page_sizes(const fs::path& pdf) {
    // Without a page range pdfinfo prints one size for the first page only, on a line without a
    // number that the pattern below would not match. The high last page covers the whole document.
    const auto run = run_tool({"pdfinfo", "-f", "1", "-l", "100000", pdf.string()});
    std::vector<std::pair<double, double>> sizes;
    const std::regex line(R"(Page\s+\d+\s+size:\s+([0-9.]+) x ([0-9.]+) pts)");
    for (std::sregex_iterator it(run.out.begin(), run.out.end(), line), end; it != end; ++it) {
        sizes.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    }
    return sizes;
}

std::vector<std::string> pdf_page_texts(const fs::path& pdf) {
    const auto run = run_tool({"pdftotext", "-layout", pdf.string(), "-"});
    std::vector<std::string> pages;
    std::string current;
    // pdftotext ends each page with a form feed, so a blank page still gets its entry and index i
    // is page i + 1. Line breaks are dropped without a space in their place: two lines "a" and "b"
    // read "ab".
    for (char c : run.out) {
        if (c == '\f') {
            pages.push_back(current);
            current.clear();
        } else if (c != '\n' && c != '\r') {
            current += c;
        }
    }
    for (auto& p : pages) {
        const auto first = p.find_first_not_of(' ');
        const auto last = p.find_last_not_of(' ');
        p = first == std::string::npos ? "" : p.substr(first, last - first + 1);
    }
    return pages;
}

std::string pdf_version(const fs::path& pdf) {
    // The first eight bytes are "%PDF-" and three characters such as 1.7; a file that starts
    // otherwise gives an empty string.
    const std::string head = read_file(pdf).substr(0, 8);
    return head.starts_with("%PDF-") ? head.substr(5, 3) : "";
}

bool qpdf_finds_no_errors(const fs::path& pdf) { return run_tool({"qpdf", "--check", pdf.string()}).status == 0; }

std::vector<std::string> embedded_jpegs(const fs::path& pdf) {
    TempDir out("norvik-pdfimages");
    run_tool({"pdfimages", "-j", pdf.string(), (out.path() / "img").string()});
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(out.path())) files.push_back(e.path());
    // Directory order is unspecified; the names carry the image number, so sorting restores the
    // order in which pdfimages wrote them.
    std::sort(files.begin(), files.end());
    std::vector<std::string> data;
    for (const auto& f : files) {
        // With -j only the images stored as JPEG come out as .jpg; the others are written in other
        // formats and skipped.
        if (f.extension() == ".jpg") data.push_back(read_file(f));
    }
    return data;
}

std::array<int, 3> page_pixel(const fs::path& pdf, int page, double x_fraction, double y_fraction) {
    TempDir out("norvik-pdftoppm");
    const auto base = out.path() / "p";
    // With -singlefile no page number is added to the name, so the picture is p.png. At 10 dpi an
    // A4 page is only about 83 × 117 pixels.
    run_tool({"pdftoppm", "-r", "10", "-f", std::to_string(page), "-l", std::to_string(page), "-singlefile", "-png",
              pdf.string(), base.string()});
    fs::path png = base;
    png += ".png";
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    const int w = cairo_image_surface_get_width(image);
    const int h = cairo_image_surface_get_height(image);
    // Fractions count from the left and top edges; 1.0 would fall one past the last pixel and is
    // pulled back to it.
    const int x = std::min(w - 1, static_cast<int>(w * x_fraction));
    const int y = std::min(h - 1, static_cast<int>(h * y_fraction));
    const unsigned char* px = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image) + x * 4;
    // On a little-endian machine cairo stores a pixel as blue, green, red and a fourth byte, so
    // the order is turned round.
    const std::array<int, 3> rgb{px[2], px[1], px[0]};
    cairo_surface_destroy(image);
    return rgb;
}

bool near_colour(const std::array<int, 3>& got, const std::array<int, 3>& want) {
    for (int i = 0; i < 3; ++i) {
        // Each channel may be off by 3: 252 passes for 255, 251 doesn't.
        if (std::abs(got[i] - want[i]) > 3) return false;
    }
    return true;
}

std::string sha256_of(const fs::path& file) {
    const std::string bytes = read_file(file);
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.hex_digest();
}

}  // namespace norvik::test

#include <nlohmann/json.hpp>
#include <zlib.h>

namespace norvik::test {

void make_form_pdf(const fs::path& path) {
    // Written by hand with a wrong cross-reference table; qpdf rebuilds it.
    const std::string raw =
        "%PDF-1.7\n"
        "1 0 obj << /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DA (/Helv 0 Tf 0 g) >> >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
        "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [4 0 R] >> endobj\n"
        "4 0 obj << /Type /Annot /Subtype /Widget /FT /Tx /T (nome) /V (Anna) /Rect [100 700 300 720] /P 3 0 R >> "
        "endobj\n"
        "trailer << /Root 1 0 R /Size 5 >>\n%%EOF\n";
    fs::path rough = path;
    rough += ".rough.pdf";
    write_file(rough, raw);
    // The status is not looked at: qpdf reports a rebuilt table as a warning and then exits with a
    // nonzero status although the file is written.
    run_tool({"qpdf", rough.string(), path.string()});
    fs::remove(rough);
}

std::vector<std::string> form_field_names(const fs::path& pdf) {
    const auto run = run_tool({"qpdf", "--json", "--json-key=acroform", pdf.string()});
    std::vector<std::string> names;
    // With exceptions off, output that isn't JSON gives a discarded value and so an empty list.
    const auto json = nlohmann::json::parse(run.out, nullptr, false);
    if (json.is_discarded()) return names;
    for (const auto& f : json["acroform"]["fields"]) names.push_back(f.value("fullname", ""));
    return names;
}

namespace {

// PNG stores its numbers high byte first.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string png_chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    // The checksum covers the type and the data but not the length, and the length counts the data
    // alone: 13 for IHDR, whose whole chunk is 25 bytes.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
}

}  // namespace

void make_png_header_only(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    // Eight bits per channel and colour type 6, which is RGB with alpha; the three zeros are
    // compression, filter and interlacing. The explicit 5 keeps those zero bytes in the string.
    const std::string ihdr = be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
    // The pixel data is a token: only the header is ever read of such a picture.
    write_file(path, std::string("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", ihdr) +
                         png_chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
                         png_chunk("IEND", ""));
}

void make_empty_pdf(const fs::path& path) { run_tool({"qpdf", "--empty", path.string()}); }

}  // namespace norvik::test

/*
 * Checks a list of paths against limits on count, bytes and PNG pixels, then feeds each path in
 * order into one growing document and saves it. Combination owns that document and the source PDFs
 * it draws on, so it has to live until save_new_pdf has returned. An input that can't be used
 * yields a reason text and the loop goes on; a PDF that fails halfway first has its pages and form
 * fields taken back. What was used in the end decides between a refusal and a saved file.
 */
#include "pdftools/combine.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "accepted_paths/admission.h"
#include "core/language.h"
#include "core/text_util.h"
#include "core/unicode_text.h"
#include "pdftools/file_names.h"
#include "pdftools/image_page.h"
#include "pdftools/loggers.h"
#include "pdftools/pdf_input.h"
#include "pdftools/pdf_output.h"

namespace norvik::pdftools {
namespace {

constexpr BiText kTooManyFiles{"Sono troppi file insieme: al massimo {}.", "That's too many files at once: {} at most."};
constexpr BiText kTooMuchData{
    "Sono troppi dati insieme ({} GB): al massimo {} GB per volta. Dividi l'unione in più parti.",
    "That's too much data at once ({} GB): {} GB at most each time. Split the merge into several parts."};
constexpr BiText kPngTooLarge{
    "Le immagini PNG sono troppo grandi insieme ({} megapixel, al massimo {}): dividi l'unione in più parti.",
    "The PNG images are too large together ({} megapixels, {} at most): split the merge into several parts."};
constexpr BiText kNothingUsable{"Nessun file utilizzabile per il PDF. {}", "No usable files for the PDF. {}"};
// No space before the placeholder: the detail brings its own, as in " (b.pdf: file not found)",
// and an empty detail leaves the full stop right after the noun.
constexpr BiText kNeedTwo{"Per unire servono almeno due PDF leggibili{}.", "Merging needs at least two readable PDFs{}."};

// These reasons are shown after a file's name and a colon, so they start in lower case and carry
// no full stop.
constexpr BiText kNotPdfNorImageReason{"non è un PDF né un'immagine PNG o JPEG", "it's not a PDF or a PNG or JPEG image"};
constexpr BiText kProtectedReason{"è protetto da password", "it's password-protected"};
constexpr BiText kNotFoundReason{"file non trovato", "file not found"};
constexpr BiText kNotReadablePdf{"non è un PDF leggibile", "it's not a readable PDF"};
constexpr BiText kPagesNotCopied{"le sue pagine non si possono copiare", "its pages can't be copied"};
constexpr BiText kNotReadablePng{"non è un PNG leggibile ({})", "it's not a readable PNG ({})"};
constexpr BiText kNotReadableJpeg{"non è un JPEG leggibile", "it's not a readable JPEG"};
constexpr BiText kTooBig{"è troppo grande", "it's too big"};
constexpr BiText kImageUnusable{"immagine non utilizzabile ({})", "the image can't be used ({})"};

std::string image_unusable_text(std::string_view engine_error) {
    return fill(kImageUnusable.pick(), {engine_error});
}

// A file whose size can't be read counts as nothing here; it gets its own reason later, when the
// loop tries to open it.
std::uint64_t input_bytes(std::span<const std::filesystem::path> paths) {
    std::uint64_t total = 0;
    for (const auto& p : paths) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(p, ec);
        if (!ec) total += size;
    }
    return total;
}

// Sums PNG sizes before any picture is decoded. Files that don't open or show no size add nothing
// and are left for add_png to refuse.
std::uint64_t png_pixels(std::span<const std::filesystem::path> paths) {
    std::uint64_t total = 0;
    for (const auto& p : paths) {
        if (pdf_input_kind(p) != InputKind::image || has_jpeg_extension(p)) continue;
        auto file = platform::open_regular_file(p);
        if (!file) continue;
        // Widened before multiplying: 70000 by 70000 is 4.9 billion, more than 32 bits hold.
        if (auto size = read_png_size(*file)) total += std::uint64_t{size->width} * size->height;
    }
    return total;
}

// The new document and what went into it.
class Combination {
public:
    // Members are built in declaration order, so doc_ exists first, and empty() gives it a catalog
    // and page tree before either helper is attached to it.
    Combination() : pages_(empty(doc_)), forms_(doc_) {}

    // Each road answers the reason an input is left out, or nothing when it
    // gave its pages.
    std::optional<std::string> add_pdf(const std::filesystem::path& path);
    std::optional<std::string> add_jpeg(const std::filesystem::path& path);
    std::optional<std::string> add_png(const std::filesystem::path& path);

    QPDF& doc() { return doc_; }
    std::size_t page_count() { return pages_.getAllPages().size(); }

private:
    static QPDF& empty(QPDF& doc) {
        doc.emptyPDF();
        return doc;
    }
    void take_back_pages(std::size_t keep);
    void put_image_page(QPDFObjectHandle image, double width, double height, Rotation rotation);

    QPDF doc_;
    QPDFPageDocumentHelper pages_;
    QPDFAcroFormDocumentHelper forms_;
    // Copied pages read their data from these when the PDF is written.
    std::vector<std::unique_ptr<QPDF>> sources_;
};

// Adds all the pages of one PDF or, on failure, tries to put the new document back as it was, so
// that a half-copied input doesn't end up in the result.
std::optional<std::string> Combination::add_pdf(const std::filesystem::path& path) {
    auto opened = open_pdf(path);
    if (!opened) {
        switch (opened.error().kind) {
            case PdfError::Kind::Protected: return std::string(kProtectedReason.pick());
            case PdfError::Kind::Missing: return std::string(kNotFoundReason.pick());
            default: return std::string(kNotReadablePdf.pick());
        }
    }
    // The page count and the number of form fields are the marks to roll back to. Both must be
    // taken before the first addPage.
    const std::size_t noted = page_count();
    // A failed import must not leave stray form fields either.
    auto root = doc_.getRoot();
    const bool had_form = root.hasKey("/AcroForm");
    const int had_fields = had_form && root.getKey("/AcroForm").getKey("/Fields").isArray()
                               ? root.getKey("/AcroForm").getKey("/Fields").getArrayNItems()
                               : 0;
    try {
        // Thrown inside the try so that a PDF without pages takes the same way out as a failed
        // copy; this text reaches only the log.
        if (opened->pages.empty()) throw std::runtime_error("il PDF non ha pagine");
        QPDFAcroFormDocumentHelper from_forms(*opened->pdf);
        const bool with_forms = from_forms.hasAcroForm();
        for (auto& page : opened->pages) {
            pages_.addPage(page, false);
            if (with_forms) {
                // Each copy gets its own annotations and its fields join the new form.
                auto copied = doc_.copyForeignObject(page.getObjectHandle());
                // addPage has already copied this page, and qpdf remembers what it copied from
                // each source, so the handle above is that same copy and not a second page.
                forms_.fixCopiedAnnotations(copied, page.getObjectHandle(), from_forms);
            }
        }
    } catch (const std::exception& e) {
        pdftools_log()->warn("strumenti PDF: pagine non copiate da un file: {}", e.what());
        take_back_pages(noted);
        try {
            // Without a form before this input, the whole entry goes. Otherwise fields are cut
            // from the end, since new ones are appended: with 5 before and 8 now, the last 3 are
            // erased.
            if (!had_form) {
                root.removeKey("/AcroForm");
            } else if (auto fields = root.getKey("/AcroForm").getKey("/Fields"); fields.isArray()) {
                while (fields.getArrayNItems() > had_fields) fields.eraseItem(fields.getArrayNItems() - 1);
            }
            // The helper caches which annotations belong to which fields, and that no longer
            // matches after the cut.
            forms_.invalidateCache();
        } catch (const std::exception& inner) {
            pdftools_log()->warn("strumenti PDF: modulo non ripristinato: {}", inner.what());
        }
        return std::string(kPagesNotCopied.pick());
    }
    // Kept only on success; after a failure the source is released on return. Moving the pointer
    // leaves the QPDF object itself at the same address.
    sources_.push_back(std::move(opened->pdf));
    return std::nullopt;
}

// Removes pages from the end until `keep` are left: with 4 noted and 6 present, the last two go.
// Exceptions stop here because the caller is already handling one, and the loop over the inputs
// has no handler of its own.
void Combination::take_back_pages(std::size_t keep) {
    try {
        auto all = pages_.getAllPages();
        while (all.size() > keep) {
            pages_.removePage(all.back());
            all.pop_back();
        }
    } catch (const std::exception& e) {
        pdftools_log()->warn("strumenti PDF: pagina non tolta: {}", e.what());
    }
}

void Combination::put_image_page(QPDFObjectHandle image, double width, double height, Rotation rotation) {
    add_image_page(doc_, std::move(image), image_page_layout(width, height, rotation));
}

std::optional<std::string> Combination::add_jpeg(const std::filesystem::path& path) {
    auto file = platform::open_regular_file(path);
    if (!file) return file.error().message();
    // Shared because jpeg_image receives the open file along with the frame, and may hold on to it
    // beyond this function.
    auto shared = std::make_shared<const platform::RegularFile>(std::move(*file));
    JpegFileBytes bytes(*shared);
    if (auto err = bytes.load_head()) return err->message();
    const auto frame = scan_jpeg(bytes);
    // Asked before looking at the frame, so a failed read is reported with the system's message
    // and not as a bad JPEG.
    if (bytes.read_error()) return bytes.read_error()->message();
    if (!frame) return std::string(kNotReadableJpeg.pick());
    const std::uint64_t pixels = std::uint64_t{frame->width} * frame->height;
    // A picture with a zero side is refused here too, before a page is laid out from its size.
    if (pixels == 0 || pixels > kMostPicturePixels) return std::string(kTooBig.pick());
    const Rotation rotation = rotation_of_orientation(frame->orientation);
    const bool turned = rotation == Rotation::quarter || rotation == Rotation::three_quarters;
    try {
        auto image = jpeg_image(doc_, shared, *frame);
        if (!image) return std::string(kNotReadableJpeg.pick());
        // The layout gets the size as seen after turning: a 4000 by 3000 picture with a quarter
        // turn is passed as 3000 by 4000.
        put_image_page(*image, turned ? frame->height : frame->width, turned ? frame->width : frame->height, rotation);
    } catch (const std::exception& e) {
        return image_unusable_text(e.what());
    }
    return std::nullopt;
}

std::optional<std::string> Combination::add_png(const std::filesystem::path& path) {
    auto file = platform::open_regular_file(path);
    if (!file) return fill(kNotReadablePng.pick(), {file.error().message()});
    auto picture = decode_png_over_white(*file);
    if (!picture) {
        // The cause is nested in the PNG reason, giving for example "it's not a readable PNG (it's
        // too big)".
        return fill(kNotReadablePng.pick(), {picture.error().too_big ? kTooBig.pick() : picture.error().text});
    }
    // Read before the call below, which moves the picture away; arguments are evaluated in no
    // fixed order.
    const double width = picture->width;
    const double height = picture->height;
    try {
        put_image_page(flate_image(doc_, std::move(*picture)), width, height, Rotation::none);
    } catch (const std::exception& e) {
        return image_unusable_text(e.what());
    }
    return std::nullopt;
}

}  // namespace

// The checks run from cheapest to dearest: the count touches no file, the byte total asks only for
// sizes, the pixel total opens the PNGs. Duplicates aren't merged: a path given twice counts twice
// and is added twice.
std::expected<PdfResult, PdfError> build_combined_pdf(std::span<const std::filesystem::path> paths) {
    if (paths.size() > kMostPdfInputs) {
        return std::unexpected(PdfError::nothing(fill(kTooManyFiles.pick(), {std::to_string(kMostPdfInputs)})));
    }
    if (!paths.empty()) {
        const std::uint64_t bytes = input_bytes(paths);
        if (bytes > kMostInputBytes) {
            return std::unexpected(
                PdfError::nothing(fill(kTooMuchData.pick(), {gb_figure(bytes), gb_figure(kMostInputBytes)})));
        }
        const std::uint64_t pixels = png_pixels(paths);
        if (pixels > kMostPngPixels) {
            // Whole megapixels, rounded down: 151234567 pixels show as 151, against a limit of
            // 150.
            return std::unexpected(PdfError::nothing(fill(
                kPngTooLarge.pick(), {std::to_string(pixels / 1000000), std::to_string(kMostPngPixels / 1000000)})));
        }
    }
    // The optional lets construction sit in its own try block while the object lives on through
    // the loop and the save.
    std::optional<Combination> combination;
    try {
        combination.emplace();
    } catch (const std::exception& e) {
        return std::unexpected(PdfError::engine(e.what()));
    }
    std::vector<std::filesystem::path> used;
    std::size_t image_pages = 0;
    std::vector<FileProblem> skipped;
    for (const auto& path : paths) {
        std::optional<std::string> reason;
        const InputKind kind = pdf_input_kind(path);
        if (kind == InputKind::pdf) {
            reason = combination->add_pdf(path);
        } else if (kind == InputKind::image) {
            reason = has_jpeg_extension(path) ? combination->add_jpeg(path) : combination->add_png(path);
            // Counts only pictures that gave their page, so it can be compared with used.size()
            // below.
            if (!reason) ++image_pages;
        } else {
            reason = std::string(kNotPdfNorImageReason.pick());
        }
        if (reason) skipped.push_back({display_name(path), std::move(*reason)});
        else used.push_back(path);
    }
    // Also reached with an empty list of paths. Then there is no detail, and trimming removes the
    // space left before the placeholder.
    if (used.empty()) {
        const std::string detail = skipped.empty() ? "" : skipped.front().name + ": " + skipped.front().reason;
        return std::unexpected(PdfError::nothing(std::string(trim_unicode(fill(kNothingUsable.pick(), {detail})))));
    }
    // A single picture is fine, as it becomes a new one-page PDF; a single PDF would only be
    // copied. With a.pdf readable and b.pdf missing, the call is refused and the message gives
    // b.pdf's reason.
    if (used.size() == 1 && image_pages == 0) {
        const std::string detail =
            skipped.empty() ? "" : " (" + skipped.front().name + ": " + skipped.front().reason + ")";
        return std::unexpected(PdfError::nothing(fill(kNeedTwo.pick(), {detail})));
    }
    const bool all_images = image_pages == used.size();
    try {
        // Named after the first input that was used, which may not be the first one given, plus
        // the number of others: 2 when three were used.
        const std::string name = combined_name(used.front(), used.size() - 1, all_images);
        const auto pages = static_cast<std::uint32_t>(combination->page_count());
        return save_new_pdf(combination->doc(), used.front(), name, pages, std::move(skipped));
    } catch (const std::exception& e) {
        return std::unexpected(PdfError::engine(e.what()));
    }
}

}  // namespace norvik::pdftools

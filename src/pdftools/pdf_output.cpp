/*
 * Saves a qpdf document as a new file and describes the result. `unique_output_path` supplies the
 * open file to a callback, where `QPDFWriter` sends its bytes through a hashing pipeline. Digest
 * and size are read only after the writer has finished. Failures leave qpdf as exceptions and the
 * callback as `IoError`, and are then sorted into engine and file errors.
 */
#include "pdftools/pdf_output.h"

#include <optional>
#include <string>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/sha256.h"
#include "pdftools/file_names.h"
#include "platform/unique_output.h"

namespace norvik::pdftools {
namespace {

constexpr std::size_t kBufferBytes = 65536;

// A failed write of the new file, carried through qpdf as an exception.
struct OutputFailed {
    IoError error;
};

// The end of qpdf's output: bytes go through one 64 KiB buffer to the new
// file, and exactly the bytes written reach the SHA-256 and the count, so
// the digest is always that of the file on disk.
class HashingPipeline final : public Pipeline {
public:
    // The null next pipeline makes this the end of the chain. It keeps only a reference, so the
    // file must outlive it.
    explicit HashingPipeline(platform::OutputFile& file) : Pipeline("norvik-nuovo-pdf", nullptr), file_(file) {
        buffer_.reserve(kBufferBytes);
    }

    void write(unsigned char const* data, size_t len) override {
        while (len > 0) {
            // The buffer is flushed as soon as it is full, so there is always room here and the
            // loop advances. A single write of 70,000 bytes sends 65,536 to the file and leaves
            // 4,464 waiting.
            const std::size_t take = std::min(len, kBufferBytes - buffer_.size());
            buffer_.append(reinterpret_cast<const char*>(data), take);
            data += take;
            len -= take;
            if (buffer_.size() == kBufferBytes) flush();
        }
    }
    // Writes the last, partly filled buffer; without it the tail would be missing from the file,
    // the digest and the count.
    void finish() override { flush(); }

    std::string digest() { return hash_.hex_digest(); }
    std::uint64_t bytes() const { return bytes_; }
    bool hash_ok() const { return hash_.ok(); }

private:
    void flush() {
        if (buffer_.empty()) return;
        // The throw comes before the hash and the count change, so neither includes a block whose
        // write failed.
        if (auto ok = file_.write_all(buffer_.data(), buffer_.size()); !ok) throw OutputFailed{ok.error()};
        hash_.update(buffer_.data(), buffer_.size());
        bytes_ += buffer_.size();
        buffer_.clear();
    }

    platform::OutputFile& file_;
    std::string buffer_;
    Sha256 hash_;
    std::uint64_t bytes_ = 0;
};

}  // namespace

std::expected<PdfResult, PdfError> save_new_pdf(QPDF& doc, const std::filesystem::path& input,
                                                std::string_view file_name, std::uint32_t pages,
                                                std::vector<FileProblem> skipped) {
    // A bare name such as "a.pdf" has an empty parent path, hence ".".
    const std::filesystem::path folder = input.has_parent_path() ? input.parent_path() : std::filesystem::path(".");
    std::string digest;
    std::uint64_t size = 0;
    // The callback can only return an `IoError`, so this records outside it that the cause was
    // qpdf or the hash, not the disk.
    std::optional<std::string> engine_failure;
    auto written = platform::unique_output_path(folder, file_name, [&](platform::OutputFile& file)
                                                                        -> std::expected<void, IoError> {
        HashingPipeline out(file);
        try {
            QPDFWriter writer(doc);
            writer.setOutputPipeline(&out);
            // Made documents are new documents: always PDF 1.7.
            writer.forcePDFVersion("1.7");
            writer.write();
        } catch (const OutputFailed& f) {
            return std::unexpected(f.error);
        } catch (const std::exception& e) {
            engine_failure = e.what();
            return std::unexpected(IoError::with_text(std::errc::io_error, e.what()));
        }
        // A failed hash rejects the whole save, so no result carries an unusable digest.
        if (!out.hash_ok()) {
            engine_failure = "SHA-256 non disponibile";
            return std::unexpected(IoError::with_text(std::errc::io_error, *engine_failure));
        }
        digest = out.digest();
        size = out.bytes();
        return {};
    });
    if (!written) {
        // Checked first because an engine failure also arrives as an `IoError` in `written`.
        if (engine_failure) return std::unexpected(PdfError::engine(*engine_failure));
        return std::unexpected(PdfError::write(written.error()));
    }
    PdfResult result;
    result.file = *written;
    result.path = path_text(*written);
    result.name = display_name(*written);
    result.folder = display_name(folder);
    result.pages = pages;
    result.skipped = std::move(skipped);
    result.sha256 = std::move(digest);
    result.size = size;
    return result;
}

}  // namespace norvik::pdftools

#include "chat/attach/attachment.h"

#include "chat/picture/picture_text.h"
#include "core/language.h"
#include "core/log.h"
#include "core/text_util.h"
#include "core/unicode_text.h"
#include "extract/extract_text.h"
#include "extract/ocr/ocr.h"
#include "platform/texts.h"

namespace norvik::chat {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAttachTarget = "norvik_lib::chat::attach";
constexpr std::string_view kPictureTarget = "norvik_lib::chat::picture";

AttachError message(std::string_view it, std::string_view en) {
    return {AttachError::Kind::Message, std::string(pick(it, en))};
}

AttachError unreadable(std::string_view it, std::string_view en) {
    return {AttachError::Kind::Unreadable, std::string(pick(it, en))};
}

AttachError unsupported(const fs::path& path) { return {AttachError::Kind::Unsupported, lowercase_extension(path).value_or("")}; }

bool is_not_found(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

// The file's details, links followed: its size, or the error to answer with.
std::expected<std::uint64_t, AttachError> regular_file_size(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec) {
        if (is_not_found(ec)) return std::unexpected(AttachError{AttachError::Kind::Gone, {}});
        return std::unexpected(attach_open_error(ec));
    }
    if (!fs::is_regular_file(status)) return std::unexpected(AttachError{AttachError::Kind::Gone, {}});
    const auto size = fs::file_size(path, ec);
    if (ec) return std::unexpected(is_not_found(ec) ? AttachError{AttachError::Kind::Gone, {}} : attach_open_error(ec));
    return size;
}

std::string file_name(const fs::path& path) { return utf8_lossy(path.filename().native()); }

std::expected<AttachmentText, AttachError> read_document(const AttachRequest& r) {
    const auto size = regular_file_size(r.path);
    if (!size) return std::unexpected(size.error());
    if (!extract::is_supported_extension(r.path)) return std::unexpected(unsupported(r.path));
    if (*size > kMaxDocumentBytes) return std::unexpected(AttachError{AttachError::Kind::TooBig, {}});

    auto extracted = extract::extract_text(r.path, kAttachmentChars + 1, kAttachmentPages, r.pdf_folder);
    if (!extracted) {
        const auto& e = extracted.error();
        switch (e.kind) {
        case extract::ExtractErrorKind::Unsupported: return std::unexpected(AttachError{AttachError::Kind::Unsupported, e.text});
        case extract::ExtractErrorKind::Protected:
            return std::unexpected(unreadable("è protetto da password", "it's password-protected"));
        case extract::ExtractErrorKind::Damaged: return std::unexpected(unreadable("sembra danneggiato", "it looks damaged"));
        case extract::ExtractErrorKind::Stopped:
            return std::unexpected(unreadable("la lettura è stata interrotta da fuori, riprova",
                                              "reading was stopped from outside, try again"));
        case extract::ExtractErrorKind::Io:
            if (is_not_found(e.io)) return std::unexpected(AttachError{AttachError::Kind::Gone, {}});
            [[fallthrough]];
        case extract::ExtractErrorKind::Poppler:
            log::get(kAttachTarget)->warn("allegato della chat: {}", e.display());
            return std::unexpected(unreadable("errore di lettura", "read error"));
        }
    }
    if (!extract::has_enough_text(extracted->text)) return std::unexpected(AttachError{AttachError::Kind::NoText, {}});
    AttachmentText out;
    auto [text, cut] = cut_attachment_text(std::move(extracted->text));
    out.text = std::move(text);
    out.truncated = cut || (lowercase_extension(r.path) == "pdf" && extracted->pages >= kAttachmentPages);
    out.pages = std::max<std::uint32_t>(extracted->pages, 1);
    out.name = file_name(r.path);
    return out;
}

std::expected<AttachmentText, AttachError> read_picture(const AttachRequest& r) {
    extract::OcrEngine& engine = r.engine ? *r.engine : extract::system_ocr_engine();
    const auto languages = extract::ocr_supported_languages(r.ocr_languages, extract::ocr_available_languages(engine));
    const auto size = regular_file_size(r.path);
    if (!size) return std::unexpected(size.error());
    if (!is_image_extension(r.path)) return std::unexpected(unsupported(r.path));
    if (*size > kMaxPictureBytes) return std::unexpected(AttachError{AttachError::Kind::TooBig, {}});
    const auto ext = lowercase_extension(r.path);
    // This system has no HEIC reader: the file is not opened.
    if (ext == "heic" || ext == "heif") return std::unexpected(heic_refusal());

    auto recognized = recognize_picture(r.path, languages, engine);
    if (!recognized) {
        const auto& f = recognized.error();
        switch (f.kind) {
        case PictureFailure::Kind::Open: return std::unexpected(attach_open_error(f.io));
        case PictureFailure::Kind::Decode: return std::unexpected(picture_open_error(f.detail));
        case PictureFailure::Kind::Recognition: return std::unexpected(picture_ocr_error(f.ocr));
        }
    }
    std::string tidy = tidy_text_lines(*recognized);
    if (!has_letter_or_digit(tidy)) {
        return std::unexpected(message("Nell'immagine non trovo testo da leggere.", "I can't find any text to read in the image."));
    }
    AttachmentText out;
    auto [text, cut] = cut_attachment_text(std::move(tidy));
    out.text = std::move(text);
    out.truncated = cut;
    out.pages = 1;
    out.from_image = true;
    out.name = file_name(r.path);
    return out;
}

}  // namespace

std::string attach_error_text(const AttachError& e) {
    switch (e.kind) {
    case AttachError::Kind::Unsupported: return fill(pick("Non so leggere i file .{}", "I can't read .{} files"), {e.text});
    case AttachError::Kind::Gone: return std::string(pick("Il file non c'è più.", "The file is gone."));
    case AttachError::Kind::TooBig:
        return std::string(pick("Il file è troppo grande per leggerlo qui.", "The file is too big to read here."));
    case AttachError::Kind::NoText:
        return std::string(pick("Nel file non trovo testo da leggere.", "I can't find any text to read in the file."));
    case AttachError::Kind::Message: return e.text;
    case AttachError::Kind::Unreadable: return fill(pick("Non riesco a leggerlo: {}", "I can't read it: {}"), {e.text});
    }
    return e.text;
}

std::expected<AttachmentText, AttachError> read_attachment(const AttachRequest& request) {
    return request.picture ? read_picture(request) : read_document(request);
}

std::optional<std::string> lowercase_extension(const fs::path& path) {
    const std::string name = path.filename().native();
    if (name.empty() || name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return to_lower_unicode(utf8_lossy(std::string_view(name).substr(dot + 1)));
}

bool is_image_extension(const fs::path& path) {
    const auto ext = lowercase_extension(path);
    if (!ext) return false;
    for (const std::string_view e : {"jpg", "jpeg", "png", "tif", "tiff", "bmp", "heic", "heif"}) {
        if (*ext == e) return true;
    }
    return false;
}

AttachError attach_open_error(const std::error_code& error) {
    if (is_not_found(error)) return {AttachError::Kind::Gone, {}};
    log::get(kAttachTarget)->warn("allegato della chat non apribile: {}", error.message());
    return message("Non riesco ad aprire il file: controlla i permessi o chiudi il programma che lo sta usando.",
                   "I can't open the file: check the permissions or close the program that's using it.");
}

AttachError heic_refusal() {
    return message("Le foto HEIC le leggo solo sul Mac: salvala come JPG o PNG e riprova.",
                   "I can only read HEIC photos on a Mac: save it as JPG or PNG and try again.");
}

AttachError picture_open_error(std::string_view detail) {
    log::get(kPictureTarget)->warn("immagine della chat: {}", detail);
    return message("Non riesco ad aprire l'immagine: forse è danneggiata o in un formato che non conosco.",
                   "I can't open the image: maybe it's damaged or in a format I don't know.");
}

AttachError picture_ocr_error(const extract::OcrError& error) {
    switch (error.kind) {
    case extract::OcrErrorKind::EngineUnavailable:
        return message("Su questo computer manca il lettore di testo delle immagini (l'OCR di sistema).",
                       "This computer is missing the image text reader (the system OCR).");
    case extract::OcrErrorKind::LanguagesMissing:
        return {AttachError::Kind::Message,
                fill(pick("Per leggere le immagini l'OCR di sistema deve avere l'italiano o l'inglese: {}.",
                          "To read images the system OCR needs English or Italian: {}."),
                     {platform::texts::ocr_language_source.pick()})};
    case extract::OcrErrorKind::InvalidImage:
        log::get(kPictureTarget)->warn("OCR dell'immagine della chat: immagine non valida ({})", error.text);
        return message("Non riesco ad aprire l'immagine: forse è danneggiata o in un formato che non conosco.",
                       "I can't open the image: maybe it's damaged or in a format I don't know.");
    case extract::OcrErrorKind::Pdf:
    case extract::OcrErrorKind::Failed: break;
    }
    log::get(kPictureTarget)->warn("OCR dell'immagine della chat: {}", error.display());
    return message("Non sono riuscita a leggere il testo dell'immagine.", "I couldn't read the text in the image.");
}

std::string tidy_text_lines(std::string_view text) {
    std::string out;
    bool seen_text = false;
    bool pending_blank = false;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t lf = text.find('\n', pos);
        std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        pos = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
        std::size_t keep = 0, i = 0;
        while (i < line.size()) {
            if (!is_unicode_white_space(next_char(line, i))) keep = i;
        }
        line = line.substr(0, keep);
        if (line.empty()) {
            if (seen_text) pending_blank = true;
            continue;
        }
        if (seen_text) out += pending_blank ? "\n\n" : "\n";
        out.append(line);
        seen_text = true;
        pending_blank = false;
    }
    return std::string(trim_unicode(out));
}

bool has_letter_or_digit(std::string_view text) { return has_alnum_char(text); }

std::pair<std::string, bool> cut_attachment_text(std::string text) {
    const std::size_t kept = utf8_prefix(text, kAttachmentChars).size();
    if (kept == text.size()) return {std::move(text), false};
    text.resize(kept);
    return {std::move(text), true};
}

}  // namespace norvik::chat

/*
 * Takes one file from its path to an outcome in up to three steps: the text layer, OCR when that
 * text is too little, then the model. Text extraction and OCR run as blocking jobs, and a
 * cancellation check follows each of them before its result is used. A step that settles the file
 * returns its outcome at once, so the model is asked only when there is enough text. The OCR note
 * travels with the text into whatever outcome the model step produces, and detailed errors go to
 * the log while the user gets a plainer reason.
 */
#include "organizer/analyze_file.h"

#include <chrono>

#include "core/language.h"
#include "core/log.h"
#include "extract/extract_text.h"
#include "extract/ocr/ocr.h"
#include "llm/classify/classify.h"
#include "llm/llm_runtime.h"
#include "organizer/blocking_job.h"
#include "organizer/loggers.h"
#include "organizer/tidy_context.h"

namespace norvik::organizer {
namespace {

constexpr BiText kReadFailed{"Errore durante la lettura del file.", "Error while reading the file."};

LlmError to_llm_error(const classify::ClassifyError& e) {
    using K = classify::ClassifyErrorKind;
    switch (e.kind) {
        case K::ModelMissing: return LlmError::model_missing();
        case K::Start: return LlmError::start(e.text);
        case K::Http: return LlmError::http(e.text);
        case K::Timeout: return LlmError::timeout(e.text);
        case K::Json: return LlmError::json(e.text);
        case K::Io: break;
    }
    // Io leaves the switch by `break` to arrive here, so a kind that matches no case also becomes
    // an I/O error and the function returns a value on each path.
    return LlmError::io_error(IoError::with_text(std::errc::io_error, e.text));
}

struct TextAndNote {
    std::string text;
    OcrNote note;
};

// Step 2: the text of a scanned PDF, or the outcome that ends the file.
asio::awaitable<std::variant<TextAndNote, ReadOutcome>> recognise(TidyContext& ctx, const AnalyzeRequest& r) {
    const auto extension = extract::extension_lowercase(r.path);
    // A file that is no PDF, or a request without OCR languages, ends here with an empty note: OCR
    // was not tried, so there is no failure to report.
    if (extension != "pdf" || r.ocr_languages.empty()) co_return NotAnalysed{ItemStatus::no_text, {}};
    const auto started = std::chrono::steady_clock::now();
    extract::OcrPdfOptions options;
    options.engine = ctx.ocr_engine;
    options.pdf_helper_folder = ctx.pdf_helper_folder;
    // The job owns copies of all it needs, because it may still be running after the caller has
    // dropped this coroutine and the request with it.
    auto recognition = [path = r.path, langs = r.ocr_languages, limits = r.limits, options] {
        return extract::ocr_pdf(path, langs, limits.max_chars, limits.max_pages, options);
    };
    auto job = co_await blocking_job(ctx.runtime, std::move(recognition));
    co_await end_if_cancelled();
    // Two layers can fail. The outer one means the job itself broke off, and its text goes only to
    // the log while the note carries the general OCR message; the inner one is an error reported
    // by the OCR, whose kind selects the message.
    if (!job) {
        commands_log()->error("{}: OCR interrotto: {}", r.display_name, job.error());
        co_return NotAnalysed{ItemStatus::no_text,
                              {OcrNote::Kind::failed, extract::ocr_error_message(extract::OcrErrorKind::Failed)}};
    }
    if (!*job) {
        const auto& e = job->error();
        commands_log()->warn("{}: OCR: {}", r.display_name, e.display());
        co_return NotAnalysed{ItemStatus::no_text, {OcrNote::Kind::failed, extract::ocr_error_message(e.kind)}};
    }
    // OCR that ran but found too little text is no failure, so the note stays empty, unlike in the
    // two cases above.
    if (!extract::has_enough_text((*job)->text)) {
        commands_log()->info("{}: OCR senza testo utile", r.display_name);
        co_return NotAnalysed{ItemStatus::no_text, {}};
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    commands_log()->info("{}: OCR di {} pagine in {} ms", r.display_name, (*job)->pages, elapsed);
    co_return TextAndNote{std::move((*job)->text), {OcrNote::Kind::used, {}}};
}

// Step 3: one request frame of the model runtime, with one retry after the
// runtime cleared a dead or hung server.
asio::awaitable<std::expected<classify::Classification, LlmError>> classify_once_or_twice(TidyContext& ctx,
                                                                                         const std::string& name,
                                                                                         const std::string& text) {
    // `use` lives until this coroutine ends, so it spans both attempts and the recovery between
    // them.
    auto use = co_await ModelUse::begin(ctx.model.llm, false);
    auto model = ctx.model_access.chat_model ? ctx.model_access.chat_model() : nullptr;
    if (!model) co_return std::unexpected(LlmError::model_missing());
    // The lambda refers to `model`, `name` and `text` instead of copying them, so it has to be
    // awaited while this frame is alive, as both calls below do.
    auto attempt = [&]() -> asio::awaitable<std::expected<classify::Classification, LlmError>> {
        auto got = co_await classify::classify_document(*model, name, text);
        if (!got) co_return std::unexpected(to_llm_error(got.error()));
        co_return std::move(*got);
    };
    auto result = co_await attempt();
    if (result) co_return result;
    // `recover` decides from the first error whether a second attempt is made. If it says no, the
    // first error goes on to `stop_unresponsive`; if the retry fails too, `result` has been
    // overwritten and the second error goes there. Either way that last error is what the caller
    // receives, whatever `stop_unresponsive` answers.
    const bool retry = co_await ctx.model_access.recover(result.error());
    if (retry) {
        log::get("norvik_lib::llm")->warn("llama-server non ha risposto per {} ({}): lo riavvio e riprovo", name,
                                          result.error().display());
        result = co_await attempt();
        if (result) co_return result;
    }
    // A server that has just timed out is switched off, so the next start is a fresh one.
    const bool stopped = co_await ctx.model_access.stop_unresponsive(result.error());
    (void)stopped;
    co_return result;
}

}  // namespace

// Gives the reason in the UI language, without the error's own details, which analyze_file logs.
// Only the unsupported-format message depends on `path`.
std::string extract_error_reason(const extract::ExtractError& error, const std::filesystem::path& path) {
    using K = extract::ExtractErrorKind;
    switch (error.kind) {
        case K::Unsupported: return extract::unsupported_format_message(path);
        case K::Protected: return std::string(pick("Protetto da password.", "Password-protected."));
        case K::Damaged: return std::string(pick("File danneggiato o illeggibile.", "Damaged or unreadable file."));
        case K::Stopped:
            return std::string(pick("Lettura interrotta: il lettore dei PDF è stato chiuso da fuori. Riprova.",
                                    "Reading stopped: the PDF reader was closed from outside. Try again."));
        case K::Io:
            return std::string(pick("Impossibile aprire il file: potrebbe essere stato spostato o mancano i permessi.",
                                    "Can't open the file: it may have been moved, or access is denied."));
        case K::Poppler:
            return std::string(
                pick("Lettura dei PDF non disponibile: reinstalla Norvik.", "PDF reading unavailable: reinstall Norvik."));
    }
    return std::string(kReadFailed.pick());
}

asio::awaitable<std::expected<ReadOutcome, LlmError>> analyze_file(TidyContext& ctx, AnalyzeRequest r) {
    // Step 1: the text layer.
    auto extraction = [path = r.path, limits = r.limits, helper = ctx.pdf_helper_folder] {
        return extract::extract_text(path, limits.max_chars, limits.max_pages, helper);
    };
    // As with OCR, the outer error is a job that broke off and the inner one an extraction error.
    // Both make the file Unreadable, but only the inner one has a kind from which a specific
    // reason can be chosen.
    auto extracted = co_await blocking_job(ctx.runtime, std::move(extraction));
    co_await end_if_cancelled();
    if (!extracted) {
        commands_log()->error("{}: estrazione interrotta: {}", r.display_name, extracted.error());
        co_return Unreadable{std::string(kReadFailed.pick())};
    }
    if (!*extracted) {
        const auto& e = extracted->error();
        commands_log()->warn("{}: {}", r.display_name, e.display());
        co_return Unreadable{extract_error_reason(e, r.path)};
    }
    // The note keeps its default value when the text layer is enough; only recognise() replaces
    // it.
    TextAndNote input;
    if (extract::has_enough_text((*extracted)->text)) {
        input.text = std::move((*extracted)->text);
    } else {
        auto recognised = co_await recognise(ctx, r);
        if (auto* done = std::get_if<ReadOutcome>(&recognised)) co_return std::move(*done);
        input = std::move(std::get<TextAndNote>(recognised));
    }

    // Step 3: the model.
    auto result = co_await classify_once_or_twice(ctx, r.display_name, input.text);
    // The note is passed on here and in the failure cases below, so the use of OCR stays on record
    // even when the model gives no usable answer.
    if (result) co_return Analysed{{std::move(result->analysis), std::move(result->folder_name), result->category}, input.note};
    const LlmError& e = result.error();
    switch (e.kind) {
        case LlmError::Kind::Http:
        case LlmError::Kind::Timeout:
            commands_log()->error("{}: il modello non ha risposto ({}): lo segno da verificare", r.display_name, e.text);
            co_return NoAnswer{e.text, input.note};
        case LlmError::Kind::Json:
            commands_log()->warn("{}: {}: lo segno da verificare", r.display_name, e.display());
            co_return NotAnalysed{ItemStatus::llm_failed, input.note};
        // Http, Timeout and Json errors count against this file alone and become outcomes. The
        // remaining kinds mean the model runtime is broken, so they are returned as an error for
        // the caller to handle.
        default:
            co_return std::unexpected(e);
    }
}

}  // namespace norvik::organizer

/*
 * Runs the commands of the PDF tools page as coroutines, with combine_inputs and undo_created_pdf
 * shared by the picture offer. Paths sent for combining, extracting or inspecting are first
 * admitted against the accepted paths; the file work then runs as a blocking job through run_job
 * and comes back as a value or a sentence for the user. A successful build passes through
 * remember_created_pdf, which records the PDF in tools.created. Showing and undoing look there
 * first and refuse a PDF that is not recorded. Callers keep the PdfTools alive until the coroutine
 * ends.
 */
#include "pdftools/run/tool_commands.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "accepted_paths/admission.h"
#include "core/folder_texts.h"
#include "core/language.h"
#include "core/text_util.h"
#include "pdftools/combine.h"
#include "pdftools/discard.h"
#include "pdftools/extract.h"
#include "pdftools/file_names.h"
#include "pdftools/input_report.h"
#include "pdftools/loggers.h"
#include "platform/locations.h"

namespace norvik::pdftools {
namespace {

constexpr BiText kInterrupted{"Operazione interrotta: riprova.", "The operation was interrupted: try again."};
constexpr BiText kReadInterrupted{"Lettura dei file interrotta: riprova.",
                                  "Reading the files was interrupted: try again."};
constexpr BiText kNotMadeHere{"Questo PDF non è stato creato in questa sessione.",
                              "This PDF wasn't created in this session."};
constexpr BiText kNotMadeHereStays{"Questo PDF non è stato creato in questa sessione: resta dov'è.",
                                   "This PDF wasn't created in this session: it stays where it is."};
// With the whole folder: the card names the folder alone, and that name may
// be that of another folder of the user's.
constexpr BiText kResultCannotOpen{"Impossibile aprirlo da qui: è accanto agli originali, in {}.",
                                   "It can't be opened from here: it's next to the originals, in {}."};
constexpr BiText kDeleted{"PDF eliminato.", "PDF deleted."};
constexpr BiText kTrashed{"PDF spostato nel Cestino.", "PDF moved to the Trash."};
constexpr BiText kPortablePick{"Nella versione portatile trascina i file in questa finestra.",
                               "In the portable version, drag the files into this window."};
constexpr BiText kDialogClosed{"Il dialogo si è chiuso male: riprova.", "The dialog closed unexpectedly: try again."};

constexpr BiText kChoosePdf{"Scegli il PDF", "Choose the PDF"};
constexpr BiText kChooseImages{"Scegli le immagini", "Choose the images"};
constexpr BiText kImagesFilter{"Immagini", "Images"};
constexpr BiText kChooseBoth{"Scegli PDF e immagini", "Choose PDFs and images"};
constexpr BiText kBothFilter{"PDF e immagini", "PDFs and images"};

// "*.[pP][dD][fF]": the dialog's patterns compare letter case.
std::string any_case_pattern(std::string_view ext) {
    std::string out = "*.";
    for (char c : ext) {
        out += '[';
        out += c;
        // Holds for the letters a to z alone: 'p' is 112, and 112 − 97 + 65 = 80, which is 'P'.
        // Extensions must be passed in lower case.
        out += static_cast<char>(c - 'a' + 'A');
        out += ']';
    }
    return out;
}

// The made PDF a page's text names: the accepted path it stands for (a name
// that is not text arrives as its marked text), else the text itself.
std::filesystem::path made_pdf_of(const PdfTools& tools, const std::string& text) {
    return tools.accepted->resolve(text).value_or(std::filesystem::path(text));
}

// Runs a blocking job; an exception out of it (or a cancelled pool) is the
// interruption, carried as its text.
template <class F>
asio::awaitable<std::expected<std::invoke_result_t<F&>, std::string>> run_job(PdfTools& tools, F job) {
    // The wait itself is inside the try, so what the job throws surfaces here. A failure the job
    // returns as a value is passed on inside the outer expected, which keeps the two apart.
    try {
        co_return co_await tools.runtime.run_blocking(std::move(job));
    } catch (const std::exception& e) {
        co_return std::unexpected(std::string(e.what()));
    }
}

// A one-shot answer from the dialog's thread; a callback dropped uncalled
// closes the channel, which the waiting command reads as "closed badly".
using PickChannel = asio::experimental::concurrent_channel<void(asio::error_code, PickAnswer)>;

// Shared by the copies of the dialog's callback; its destructor runs when the last copy is gone,
// which is how a callback dropped uncalled is noticed.
class PickReply {
public:
    explicit PickReply(std::shared_ptr<PickChannel> channel) : channel_(std::move(channel)) {}
    ~PickReply() {
        if (!answered_) channel_->try_send(asio::error::eof, PickAnswer{});
    }
    // A copy would have its own `answered_` and could report a closed dialog after the original
    // had answered.
    PickReply(const PickReply&) = delete;
    PickReply& operator=(const PickReply&) = delete;
    // The first answer counts and later ones are ignored. The flag is a plain bool, so calls must
    // not overlap.
    void answer(PickAnswer a) {
        if (answered_) return;
        answered_ = true;
        channel_->try_send(asio::error_code{}, std::move(a));
    }

private:
    std::shared_ptr<PickChannel> channel_;
    bool answered_ = false;
};

}  // namespace

// Unwraps two layers: the outer error is an interrupted job, the inner one a failure the PDF code
// reported. Both are logged in detail, while the user gets a sentence in their language.
std::expected<PdfResult, std::string> remember_created_pdf(PdfTools& tools, JobOutcome outcome) {
    if (!outcome) {
        pdftools_run_log()->error("strumenti PDF interrotti: {}", outcome.error());
        return std::unexpected(std::string(kInterrupted.pick()));
    }
    if (!*outcome) {
        pdftools_run_log()->warn("strumenti PDF: {}", debug_form(outcome->error()));
        // Touches the pet only while it is still reading, so an animation started meanwhile goes
        // on.
        if (tools.neighbours.pet.is_reading()) tools.neighbours.pet.set_anim(PetAnim::idle);
        return std::unexpected(pdf_error_text(outcome->error()));
    }
    PdfResult result = std::move(**outcome);
    pdftools_run_log()->info("strumenti PDF: creato {} ({} pagine, {} saltati)", result.path, result.pages,
                             result.skipped.size());
    // The digest and size are recorded with the path, for undo to tell whether the file changed
    // since.
    tools.created.add({result.file, result.sha256, result.size});
    // Adds the PDF to the accepted paths, which made_pdf_of resolves against when the page names
    // it again.
    tools.accepted->accept(std::vector<std::filesystem::path>{result.file});
    // The page sends this text back to show or undo the PDF.
    result.path = tools.accepted->page_text(result.file);
    tools.neighbours.pet.play_for(PetAnim::happy, 2500);
    return result;
}

// Does no admission of its own: pdf_combine admits the paths first, and the picture offer starts
// from admitted ones.
asio::awaitable<std::expected<PdfResult, std::string>> combine_inputs(PdfTools& tools,
                                                                      std::vector<std::filesystem::path> paths) {
    // Jobs are named before they are awaited: GCC 12 destroys a temporary
    // argument of a coroutine twice.
    auto job = [paths = std::move(paths)] { return build_combined_pdf(paths); };
    auto outcome = co_await run_job(tools, std::move(job));
    co_return remember_created_pdf(tools, std::move(outcome));
}

asio::awaitable<ToolAnswer> pdf_combine(PdfTools& tools, std::vector<std::string> paths) {
    auto admitted = admit_pdf_inputs(*tools.accepted, paths);
    if (!admitted) co_return std::unexpected(admitted.error());
    auto made = co_await combine_inputs(tools, std::move(*admitted));
    if (!made) co_return std::unexpected(made.error());
    co_return to_json(*made);
}

asio::awaitable<ToolAnswer> pdf_extract(PdfTools& tools, std::string path, std::string pages) {
    // Admission works on a list, so the single path is wrapped in one. The front() below needs a
    // successful admission to hold at least one path.
    const std::vector<std::string> one{path};
    auto admitted = admit_pdf_inputs(*tools.accepted, one);
    if (!admitted) co_return std::unexpected(admitted.error());
    // Owns copies of the path and the page text, so the job does not depend on `admitted`.
    auto job = [source = admitted->front(), pages = std::move(pages)] { return extract_pages(source, pages); };
    auto outcome = co_await run_job(tools, std::move(job));
    auto made = remember_created_pdf(tools, std::move(outcome));
    if (!made) co_return std::unexpected(made.error());
    co_return to_json(*made);
}

asio::awaitable<ToolAnswer> pdf_inspect(PdfTools& tools, std::vector<std::string> paths) {
    auto admitted = admit_pdf_inputs(*tools.accepted, paths);
    if (!admitted) co_return std::unexpected(admitted.error());
    // Takes both lists along: the admitted paths to read, and the page's own texts so that a row
    // can carry the text that was sent. `paths` is moved only now, after admission has read it.
    auto job = [admitted = std::move(*admitted), texts = std::move(paths)] { return inspect_inputs(admitted, texts); };
    auto rows = co_await run_job(tools, std::move(job));
    // Covers the job as a whole; trouble with a single file travels in that row's `problem`
    // instead.
    if (!rows) {
        pdftools_run_log()->error("strumenti PDF: lettura dei file interrotta: {}", rows.error());
        co_return std::unexpected(std::string(kReadInterrupted.pick()));
    }
    // Made an array from the start, so that no rows give [] and not null.
    auto out = nlohmann::ordered_json::array();
    for (const auto& row : *rows) out.push_back(to_json(row));
    co_return out;
}

// A word other than "extract" or "images" gets the dialog for both kinds, so an unknown one is not
// an error.
PickRequest pick_request(std::string_view what) {
    PickRequest r;
    // `multiple` keeps its default of false here, and pdf_pick reads it to keep a single path.
    if (what == "extract") {
        r.title = kChoosePdf.pick();
        r.filter_name = "PDF";
        r.patterns = {any_case_pattern("pdf")};
    } else if (what == "images") {
        r.title = kChooseImages.pick();
        r.filter_name = kImagesFilter.pick();
        r.patterns = {any_case_pattern("png"), any_case_pattern("jpg"), any_case_pattern("jpeg")};
        r.multiple = true;
    } else {
        r.title = kChooseBoth.pick();
        r.filter_name = kBothFilter.pick();
        r.patterns = {any_case_pattern("pdf"), any_case_pattern("png"), any_case_pattern("jpg"),
                      any_case_pattern("jpeg")};
        r.multiple = true;
    }
    return r;
}

asio::awaitable<ToolAnswer> pdf_pick(PdfTools& tools, std::string what) {
    // Refused before a dialog is asked for.
    if (tools.portable()) co_return std::unexpected(std::string(kPortablePick.pick()));
    const PickRequest request = pick_request(what);
    const bool single = !request.multiple;
    // Room for one message lets the answer arrive before the receive below has started, as when
    // the default picker drops its callback at once; with no room, try_send would fail and the
    // wait would never end.
    auto channel = std::make_shared<PickChannel>(co_await asio::this_coro::executor, 1);
    {
        // The inner block gives up this function's own share of the reply before the wait. If it
        // were still held, a dropped callback could not run the destructor, and the command would
        // wait for good.
        auto reply = std::make_shared<PickReply>(channel);
        // std::function needs a copyable callable, so the lambda holds the reply by shared
        // pointer.
        tools.neighbours.pick_files(request, [reply](PickAnswer answer) { reply->answer(std::move(answer)); });
    }
    auto [ec, answer] = co_await channel->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    // `ec` needs its own test: the closing message carries a default PickAnswer, which is an empty
    // list and would otherwise look like a cancelled dialog.
    if (ec || !answer) {
        if (!ec) pdftools_run_log()->warn("strumenti PDF: scelta dei file: {}", answer.error());
        co_return std::unexpected(std::string(kDialogClosed.pick()));
    }
    std::vector<std::filesystem::path> chosen;
    for (auto& p : *answer) {
        // Only paths of this computer's file system are kept.
        if (!p.is_absolute()) continue;
        chosen.push_back(std::move(p));
        // Counts kept paths, not offered ones: for a.pdf, /x/b.pdf and /x/c.pdf the relative first
        // is skipped, /x/b.pdf is kept and the loop ends.
        if (single) break;
    }
    // Accepting the choice lets the page send these files back to the other commands. A cancelled
    // dialog gets here with nothing chosen and answers with an empty list.
    tools.accepted->accept(chosen);
    co_return nlohmann::ordered_json(tools.accepted->page_texts(chosen));
}

asio::awaitable<ToolAnswer> pdf_show(PdfTools& tools, std::string path, bool reveal) {
    // The page's text serves to find the record; what is opened is the path stored in it.
    const auto entry = tools.created.find(made_pdf_of(tools, path));
    if (!entry) co_return std::unexpected(std::string(kNotMadeHere.pick()));
    // Both choices are PathAction members, so this binds to the one in `tools` without copying it.
    const auto& action = reveal ? tools.neighbours.tidy.reveal_in_explorer : tools.neighbours.shell_open;
    if (auto done = action(entry->path); !done) {
        pdftools_run_log()->warn("strumenti PDF, {}: {}", entry->path.string(), done.error());
        co_return std::unexpected(fill(kResultCannotOpen.pick(), {whole_folder_text(entry->path.parent_path())}));
    }
    // Success carries no data, so the page receives null.
    co_return nullptr;
}

// Returns the sentence to show in both cases, which lets pdf_undo and the picture offer use it
// alike.
asio::awaitable<std::expected<std::string, std::string>> undo_created_pdf(PdfTools& tools, std::filesystem::path path) {
    const auto entry = tools.created.find(path);
    if (!entry) co_return std::unexpected(std::string(kNotMadeHereStays.pick()));
    const auto demo = tools.demo_folder();
    // In a demo run the place decides: with the demo folder /demo/docs, /demo/docs/a.pdf is
    // deleted, while /home/a.pdf goes to the Trash unless the run is also portable.
    const bool delete_in_place = tools.portable() || (demo && platform::path_within(entry->path, *demo));
    // Carries its own copies of the record and the trash operation, as it runs away from this
    // coroutine.
    auto job = [pdf = *entry, delete_in_place, trash = tools.neighbours.tidy.send_to_recycle_bin] {
        return discard_created_pdf(pdf, delete_in_place, trash);
    };
    auto discarded = co_await run_job(tools, std::move(job));
    if (!discarded) {
        pdftools_run_log()->error("annullamento del PDF interrotto: {}", discarded.error());
        co_return std::unexpected(std::string(kInterrupted.pick()));
    }
    if (!*discarded) co_return std::unexpected(discarded->error());
    // Forgotten only once the file has been discarded, so after a failure the record is still
    // there for another try. A second undo after success is told the PDF wasn't created in this
    // session.
    tools.created.remove(entry->path);
    pdftools_run_log()->info("strumenti PDF: tolto {}", entry->path.string());
    // Follows the same flag the job was given, so the sentence matches what was asked of it.
    co_return std::string(delete_in_place ? kDeleted.pick() : kTrashed.pick());
}

asio::awaitable<ToolAnswer> pdf_undo(PdfTools& tools, std::string path) {
    // Turns the page's text back into a path first, because undo_created_pdf takes the path itself
    // and the picture offer already has one.
    std::filesystem::path made = made_pdf_of(tools, path);
    auto done = co_await undo_created_pdf(tools, std::move(made));
    if (!done) co_return std::unexpected(done.error());
    // The answer is a bare JSON string, the sentence to show, not an object.
    co_return nlohmann::ordered_json(*done);
}

}  // namespace norvik::pdftools

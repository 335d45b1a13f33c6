// The buttons of the chat's result cards and the attached document.
#include <filesystem>

#include "accepted_paths/accepted_paths.h"
#include "chat/attach/attachment.h"
#include "chat/chat_commands.h"
#include "chat/conversation/card_rules.h"
#include "core/folder_texts.h"
#include "core/language.h"
#include "core/log.h"
#include "core/unicode_text.h"
#include "extract/extract_text.h"
#include "store/call_archive.h"

namespace norvik::chat {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> fail(std::string_view it, std::string_view en) {
    return std::unexpected(std::string(pick(it, en)));
}

// The path of a file card that still names a regular file.
std::expected<fs::path, std::string> chat_card_target(ChatApp& app, std::int64_t id) {
    const auto path = app.state.with([&](ChatStateData& d) { return d.file_cards.find(id); });
    if (!path) return fail("Questa scheda non è più valida.", "This card is no longer valid.");
    std::error_code ec;
    // The error_code overload doesn't throw, and a missing or unreadable path simply fails the
    // comparison. status follows symbolic links, so a link to a regular file passes.
    if (fs::status(*path, ec).type() != fs::file_type::regular) {
        return fail("Il file non c'è più: forse l'hai spostato o rinominato.",
                    "The file is gone: maybe you moved or renamed it.");
    }
    return *path;
}

// Runs the blocking open or reveal through run_blocking and turns its outcome into text for the
// card. The app is held by reference across the co_await, so the caller must keep it alive; both
// callers do so with their own shared_ptr.
asio::awaitable<VoidResult> open_found_file(ChatApp& app, fs::path path, bool reveal) {
    struct Done {
        VoidResult result;
        std::string failure;  // the task itself failed
    };
    // Named before the co_await: GCC 12 destroys a capturing temporary there twice.
    auto job = [&app, path, reveal]() -> Done {
        try {
            return {reveal ? app.tidy.reveal_in_folder(path) : app.shell_open(path.string()), {}};
        } catch (const std::exception& e) {
            return {{}, e.what()};
        }
    };
    auto done = co_await app.runtime.run_blocking(std::move(job));
    // This test must come before the one on result: after an exception, result is default-built,
    // and a default expected<void> counts as success.
    if (!done.failure.empty()) co_return std::unexpected(done.failure);
    if (!done.result) {
        // The real error goes to the log only; the user gets a short text suited to what was
        // asked, reveal or open.
        log::get("norvik_lib::chat")->warn("apertura di un file trovato nel PC: {}", done.result.error());
        if (reveal) co_return std::unexpected(not_shown_in_folder_text(path));
        co_return fail("Non riesco ad aprirlo.", "I can't open it.");
    }
    co_return VoidResult{};
}

// Two leading slashes or backslashes are how network shares are written, and chat_attach accepts
// only files of this computer.
bool double_slash(std::string_view text) { return text.starts_with("//") || text.starts_with("\\\\"); }

nlohmann::json attached_json(const AttachmentText& doc) {
    nlohmann::json j;
    j["name"] = doc.name;
    j["pages"] = doc.pages;
    // Clamped before the narrowing cast, so an oversized length reports 4294967295 instead of
    // wrapping to a small number.
    j["chars"] = static_cast<std::uint32_t>(std::min<std::size_t>(utf8_length(doc.text), UINT32_MAX));
    j["truncated"] = doc.truncated;
    j["image_text"] = doc.from_image ? nlohmann::json(doc.text) : nlohmann::json(nullptr);
    return j;
}

}  // namespace

// The kind decides what the id means: for a document it goes to the tidy-up, for a file it is
// looked up in file_cards. A file that opens_directly rejects is shown in its folder, and the call
// still returns an error, because that text is how the user learns why it didn't open.
asio::awaitable<VoidResult> chat_open_hit(std::shared_ptr<ChatApp> app, search::HitKind kind, std::int64_t id) {
    switch (kind) {
    case search::HitKind::Note:
    case search::HitKind::Reminder: co_return fail("Questa scheda non si apre.", "This card doesn't open.");
    case search::HitKind::Document: co_return co_await app->tidy.open_document(id);
    case search::HitKind::File: break;
    }
    const auto path = chat_card_target(*app, id);
    if (!path) co_return std::unexpected(path.error());
    if (opens_directly(*path)) {
        auto opened = co_await open_found_file(*app, *path, false);
        if (opened) app->pet.play_for(ChatPet::Anim::read, 2500);
        co_return opened;
    }
    auto shown = co_await open_found_file(*app, *path, true);
    // A failed reveal returns its own error here, since the text below claims that the folder is
    // being shown.
    if (!shown) co_return shown;
    co_return fail("Questo tipo di file non lo apro da qui: te lo mostro nella cartella.",
                   "I don't open this type of file from here: I'm showing it in its folder.");
}

asio::awaitable<VoidResult> chat_reveal_hit(std::shared_ptr<ChatApp> app, search::HitKind kind, std::int64_t id) {
    switch (kind) {
    case search::HitKind::Note:
    case search::HitKind::Reminder: co_return fail("Questa scheda non ha una cartella.", "This card has no folder.");
    case search::HitKind::Document: co_return co_await app->tidy.reveal_document(id);
    case search::HitKind::File: break;
    }
    const auto path = chat_card_target(*app, id);
    if (!path) co_return std::unexpected(path.error());
    co_return co_await open_found_file(*app, *path, true);
}

// Deletes the note or reminder behind a card, provided the card is still listed in undoable_cards.
// If the archive call fails, the listing stays and the undo can be tried again.
asio::awaitable<VoidResult> chat_undo_hit(std::shared_ptr<ChatApp> app, search::HitKind kind, std::int64_t id) {
    const bool undoable = app->state.with([&](ChatStateData& d) { return d.undoable_cards.contains(kind, id); });
    if (!undoable) co_return fail("Questa scheda non si può più annullare.", "This card can no longer be undone.");
    auto remove = [kind, id](Store& s) {
        // Any kind other than Note is deleted as a reminder, so undoable_cards must hold notes and
        // reminders only.
        return kind == search::HitKind::Note ? s.delete_note_row(id) : s.delete_reminder_row(id);
    };
    const auto changed = co_await call_archive(app->runtime, app->store, std::move(remove));
    if (!changed) co_return std::unexpected(changed.error());
    // Forgotten before the result is examined, so a card whose row had already gone can't be
    // undone a second time either.
    app->state.with([&](ChatStateData& d) { d.undoable_cards.forget(kind, id); });
    if (!*changed) co_return fail("Non c'era più.", "It was already gone.");
    co_return VoidResult{};
}

// Checks the path, reads the file through run_blocking, and stores the text as the chat's
// document. The checks run from path form to acceptance to file type, so the user hears the most
// basic objection first, and nothing is read until all have passed.
asio::awaitable<std::expected<nlohmann::json, std::string>> chat_attach(std::shared_ptr<ChatApp> app,
                                                                       std::string path_text) {
    const std::string_view trimmed = trim_unicode(path_text);
    const std::optional<fs::path> accepted = app->accepted ? app->accepted->resolve(trimmed) : std::nullopt;
    // The raw text stands in for an unaccepted path only to choose between the two refusals below;
    // reading goes ahead only with the path that resolve returned. With no AcceptedPaths at all,
    // every file is refused.
    const fs::path path = accepted ? *accepted : fs::path(std::string(trimmed));
    // Both spellings are tested because the resolved path may differ from the text that was sent.
    if (trimmed.empty() || !path.is_absolute() || double_slash(trimmed) || double_slash(path.native())) {
        co_return fail("Trascinami un file di questo computer.", "Drag me a file from this computer.");
    }
    if (!accepted) {
        co_return fail("Uso solo i file che mi trascini o che scegli tu.",
                       "I only use files you drag onto me or pick yourself.");
    }
    const bool picture = is_image_extension(path);
    if (!picture && !extract::is_supported_extension(path)) {
        co_return std::unexpected(
            attach_error_text(AttachError{AttachError::Kind::Unsupported, lowercase_extension(path).value_or("")}));
    }
    AttachRequest request{path, app->pdf_folder, app->settings().ocr.languages, picture, nullptr};
    // A reading that ends after the bar closed belongs to a bar that is gone.
    const std::uint64_t generation = app->state.generation();
    // Three outcomes travel back: an empty result means the reading threw and failure holds the
    // text, an AttachError means it was refused or failed, and otherwise the document is there.
    struct Read {
        std::optional<std::expected<AttachmentText, AttachError>> result;
        std::string failure;
    };
    auto job = [request]() -> Read {
        try {
            return {read_attachment(request), {}};
        } catch (const std::exception& e) {
            return {std::nullopt, e.what()};
        }
    };
    Read read = co_await app->runtime.run_blocking(std::move(job));
    if (!read.result) co_return std::unexpected(read.failure);
    if (!*read.result) co_return std::unexpected(attach_error_text(read.result->error()));
    const AttachmentText& doc = **read.result;
    nlohmann::json reply = attached_json(doc);
    if (app->state.generation() != generation) co_return reply;  // nobody shows it any more; nothing is kept
    // Assigning replaces any document attached before, so the chat holds one at a time.
    app->state.with([&](ChatStateData& d) {
        d.document = ChatDocument{doc.name, doc.text, doc.pages, doc.truncated, doc.from_image};
    });
    {
        // The inner block releases the mutex before the pet is called.
        std::lock_guard lock(app->conversation.mutex);
        app->conversation.last_activity = std::chrono::steady_clock::now();
    }
    app->pet.play_for(ChatPet::Anim::read, 1500);
    co_return reply;
}

// Drops the stored document, then passes the conversation to forget_document_turns. With nothing
// attached the reset changes nothing, and the second call still runs.
void chat_detach(ChatApp& app) {
    app.state.with([](ChatStateData& d) { d.document.reset(); });
    forget_document_turns(app.conversation);
}

}  // namespace norvik::chat

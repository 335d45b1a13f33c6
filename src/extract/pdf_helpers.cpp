/*
 * Lends PDF helper processes to callers, one request and one reply at a time over a channel.
 * PdfHelper::lend takes an idle helper of the same program or starts a new one, and the destructor
 * puts it back for the next reading. A helper goes back only while its channel is in step: after a
 * failed exchange or an undecodable reply it is killed, and the PdfHelper that held it answers
 * further requests with an error. The idle list is shared by the whole process and guarded by its
 * own mutex.
 */
#include "extract/pdf_helpers.h"

#include <signal.h>

#include <mutex>
#include <vector>

#include "platform/process.h"

namespace norvik::extract {
namespace {

using Clock = std::chrono::steady_clock;

// Helpers kept idle at most; more readings at the same time start more helpers.
constexpr std::size_t kIdleHelpers = 2;
// A helper idle for longer is not used again: it ends itself after five minutes,
// and this leaves a wide margin before that.
constexpr auto kIdleReuse = std::chrono::minutes(1);
// Closing a document is a message the helper takes at once.
constexpr auto kCloseWait = std::chrono::seconds(1);

// Ends the process outright and collects it; how it ended, when that can be read.
std::optional<platform::ExitStatus> end_helper(platform::Helper& helper) {
    helper.channel = platform::MessageChannel();
    if (!helper.process) return std::nullopt;
    // A process that has already exited is not changed by the signal, so wait() still reports how
    // it ended by itself; ask() relies on this to explain a closed channel.
    helper.process->terminate(SIGKILL);
    auto status = helper.process->wait();
    helper.process.reset();
    return status;
}

bool has_ended(platform::Helper& helper) {
    if (!helper.process) return true;
    const auto status = helper.process->try_wait();
    // A failed query counts as ended too, so take() discards a helper whose state cannot be read.
    return !status || status->has_value();
}

// The helpers between two loans. Processes are ended outside the lock, because end_helper waits
// for them and would hold up other threads; the lock covers only the list and a check that does
// not wait.
class IdleHelpers {
public:
    ~IdleHelpers() {
        for (auto& idle : idle_) end_helper(idle.helper);
    }

    std::optional<platform::Helper> take(const std::filesystem::path& program) {
        std::vector<platform::Helper> stale;
        std::optional<platform::Helper> found;
        {
            std::lock_guard lock(mutex_);
            const auto now = Clock::now();
            for (auto it = idle_.begin(); it != idle_.end();) {
                // One ended meanwhile (from outside: idle helpers end only so) is no use.
                if (now - it->since > kIdleReuse || has_ended(it->helper)) {
                    stale.push_back(std::move(it->helper));
                    it = idle_.erase(it);
                } else {
                    ++it;
                }
            }
            // Searched from the back, so the helper used last goes out first and the others age
            // towards their end.
            for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
                if (it->program == program) {
                    found = std::move(it->helper);
                    // A reverse iterator's base() is one element further on: for the element at
                    // index 2 it points to 3, and that of the next reverse iterator to 2, the one
                    // to erase. Erasing invalidates the iterators, hence the break.
                    idle_.erase(std::next(it).base());
                    break;
                }
            }
        }
        for (auto& helper : stale) end_helper(helper);
        return found;
    }

    void give_back(std::filesystem::path program, platform::Helper helper) {
        std::optional<platform::Helper> surplus;
        {
            std::lock_guard lock(mutex_);
            // With two already idle, the one at the front, idle longest, makes room for the
            // newcomer, whatever program either belongs to.
            if (idle_.size() >= kIdleHelpers) {
                surplus = std::move(idle_.front().helper);
                idle_.erase(idle_.begin());
            }
            // Stamped under the lock and added at the end, which keeps the list in order of age.
            idle_.push_back({std::move(program), std::move(helper), Clock::now()});
        }
        if (surplus) end_helper(*surplus);
    }

private:
    struct Idle {
        std::filesystem::path program;
        platform::Helper helper;
        Clock::time_point since;
    };
    std::mutex mutex_;
    std::vector<Idle> idle_;  // oldest first
};

IdleHelpers& idle_helpers() {
    static IdleHelpers helpers;
    return helpers;
}

}  // namespace

std::expected<PdfHelper, PdfHelperError> PdfHelper::lend(const std::filesystem::path& folder) {
    std::filesystem::path dir = folder;
    if (dir.empty()) {
        auto executable = platform::current_executable();
        if (!executable) return std::unexpected(PdfHelperError{PdfHelperFailure::start, executable.error()});
        dir = executable->parent_path();
    }
    // The full path is also the key of the idle list, so a helper started from one folder is not
    // lent for another.
    std::filesystem::path program = dir / kPdfHelperName;
    if (auto idle = idle_helpers().take(program)) return PdfHelper(std::move(program), std::move(*idle));
    auto started = platform::start_helper(program);
    if (!started) {
        return std::unexpected(PdfHelperError{PdfHelperFailure::start,
                                              "impossibile avviare " + program.string() + ": " + started.error().message});
    }
    return PdfHelper(std::move(program), std::move(*started));
}

PdfHelper::PdfHelper(PdfHelper&& other) noexcept
    : program_(std::move(other.program_)), helper_(std::move(other.helper_)), document_open_(other.document_open_) {
    // A moved-from optional still holds a value; without the reset the other object's destructor
    // would hand an emptied helper to the idle list.
    other.helper_.reset();
}

// The helper sends no reply to a close request, so nothing is left in the channel that the next
// borrower could take for its own answer. If the close cannot be sent, the helper is ended rather
// than lent again with a document open.
PdfHelper::~PdfHelper() {
    if (!helper_) return;
    if (document_open_) {
        const auto sent = helper_->channel.send(encode_pdf_request({PdfRequestKind::close}), nullptr, Clock::now() + kCloseWait);
        if (!sent) {
            end_helper(*helper_);
            return;
        }
    }
    idle_helpers().give_back(std::move(program_), std::move(*helper_));
}

PdfHelperError PdfHelper::end(PdfHelperFailure kind, std::string text) {
    if (helper_) end_helper(*helper_);
    helper_.reset();
    return {kind, std::move(text)};
}

// Sending and receiving share one deadline. Any failure ends the helper, since a late reply left
// in the channel would otherwise be read as the answer to a later request.
std::expected<std::string, PdfHelperError> PdfHelper::ask(const PdfRequest& request, const platform::RegularFile* file,
                                                         Deadline deadline) {
    if (!helper_) return std::unexpected(PdfHelperError{PdfHelperFailure::broken, "lettore PDF già chiuso"});
    auto sent = helper_->channel.send(encode_pdf_request(request), file, deadline);
    if (sent) {
        auto reply = helper_->channel.receive(kPdfReplyLimit, deadline);
        if (reply) return std::move(reply->bytes);
        sent = std::unexpected(reply.error());
    }
    const platform::ChannelError error = sent.error();
    // Handled before the exit status is looked at: a helper that ran out of time is killed here,
    // and its status would tell only of that.
    if (error.kind == platform::ChannelFailure::timed_out) return std::unexpected(end(PdfHelperFailure::timed_out, error.describe()));
    // A helper that closed the channel is gone; its exit status says how.
    const auto status = end_helper(*helper_);
    helper_.reset();
    // The status counts only when the helper closed the channel itself; after other errors it may
    // merely show the SIGKILL sent by end_helper.
    const bool gone = error.kind == platform::ChannelFailure::closed && status;
    const std::string what = gone ? status->describe() : error.describe();
    if (gone && status->ended_from_outside()) return std::unexpected(PdfHelperError{PdfHelperFailure::stopped, what});
    return std::unexpected(PdfHelperError{PdfHelperFailure::broken, what});
}

std::expected<PdfTextReply, PdfHelperError> PdfHelper::read_text(const platform::RegularFile& file, std::uint64_t max_chars,
                                                                std::uint32_t max_pages, Deadline deadline) {
    auto bytes = ask({PdfRequestKind::text, max_chars, max_pages}, &file, deadline);
    if (!bytes) return std::unexpected(bytes.error());
    auto reply = decode_pdf_text_reply(*bytes);
    // The exchange itself worked, so ask() kept the helper; it is ended here to keep it from going
    // back to the idle list.
    if (!reply) return std::unexpected(end(PdfHelperFailure::broken, "risposta non valida"));
    return std::move(*reply);
}

std::expected<PdfOpenReply, PdfHelperError> PdfHelper::open(const platform::RegularFile& file, Deadline deadline) {
    // Set before asking, so the destructor sends a close even when the reply reports a failure
    // such as a missing password. If ask() fails, the helper is already gone and the destructor
    // has nothing to do.
    document_open_ = true;
    auto bytes = ask({PdfRequestKind::open}, &file, deadline);
    if (!bytes) return std::unexpected(bytes.error());
    auto reply = decode_pdf_open_reply(*bytes);
    if (!reply) return std::unexpected(end(PdfHelperFailure::broken, "risposta non valida"));
    return *reply;
}

std::expected<PdfRenderReply, PdfHelperError> PdfHelper::render(std::uint32_t page, Deadline deadline) {
    // No file goes along: the helper renders from the document that open() left with it.
    PdfRequest request{PdfRequestKind::render};
    request.page = page;
    auto bytes = ask(request, nullptr, deadline);
    if (!bytes) return std::unexpected(bytes.error());
    auto reply = decode_pdf_render_reply(*bytes);
    if (!reply) return std::unexpected(end(PdfHelperFailure::broken, "risposta non valida"));
    return std::move(*reply);
}

}  // namespace norvik::extract

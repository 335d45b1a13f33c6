/*
 * Runs both ends of a portable session, which share the journal file in the data folder and a
 * session id. begin_portable_session applies a journal left by an earlier run, writes its own,
 * then starts a second process with its pid and id. That process takes its arguments through
 * parse_cleaner_args and works in run_cleaner once the first has ended. Failures at the start
 * become notices for the caller, not errors that stop the run.
 */
#include "desktop/portable/portable_session.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "core/text_util.h"
#include "platform/detached_process.h"
#include "platform/regular_file.h"

namespace norvik::desktop {
namespace fs = std::filesystem;
namespace {

PortableNotice info(std::string text) { return {false, std::move(text)}; }
PortableNotice warning(std::string text) { return {true, std::move(text)}; }

// Written in place, without a temporary file: the cleaner reads it only
// after this process has ended. The name is the program's own: a FIFO there
// would hold the start in the open for good.
std::expected<void, std::string> write_in_place(const fs::path& file, const std::string& text,
                                                std::vector<PortableNotice>& notices) {
    auto opened = platform::open_own_file(file, platform::OwnFileMode::truncate);
    if (!opened) return std::unexpected(opened.error().message());
    if (opened->replaced) notices.push_back(info(platform::replaced_file_note(file, *opened->replaced)));
    const int fd = opened->file.fd();
    std::size_t done = 0;
    // write may take only part of the text or be interrupted by a signal, so it repeats until
    // every byte is out. A result of 0 counts as an I/O error, since repeating it could loop
    // forever.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::unexpected(std::string(std::strerror(n < 0 ? errno : EIO)));
        done += static_cast<std::size_t>(n);
    }
    // Closed by hand because some write errors show up only at close, and they must count as a
    // failed journal.
    if (::close(opened->file.release()) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return {};
}

}  // namespace

std::string make_session_id(std::uint32_t pid, std::chrono::system_clock::time_point now) {
    const auto since = now.time_since_epoch();
    // Counted in the 100 ns steps of a precise system clock, so that every id
    // ends in two zeros whatever finer clock this machine has. Ids written by
    // older versions end otherwise; they are only ever compared whole, so
    // their journals are still read and applied.
    const long long steps =
        since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
    // With pid 1234 and 1700000000123456789 ns, steps is 17000000001234567 and the id is
    // "1234-1700000000123456700".
    return std::to_string(pid) + "-" + std::to_string(steps * 100);
}

std::vector<PortableNotice> begin_portable_session(const CleanupPlaces& places, const fs::path& program) {
    std::vector<PortableNotice> notices;
    std::error_code ec;
    // This must come before write_in_place below, which truncates the same file and would lose the
    // earlier journal. symlink_status does not follow links, so a link under that name is not
    // taken for a journal.
    if (fs::is_regular_file(fs::symlink_status(places.data / kJournalFile, ec))) {
        (void)wait_webview_released(places.data, std::chrono::seconds(10), platform::files_held_under);
        if (auto summary = clean_registry_from_journal(places, std::nullopt)) {
            notices.push_back(info(fill("sessione precedente non chiusa del tutto: {}", {*summary})));
        }
    }
    if (const std::uint32_t n = remove_tray_icon_entries(places); n > 0) {
        notices.push_back(info(fill("icone del tray di sessioni precedenti rimosse: {}", {std::to_string(n)})));
    }
    const auto pid = static_cast<std::uint32_t>(::getpid());
    const std::string session = make_session_id(pid, std::chrono::system_clock::now());
    // Taken after the earlier clean-up, so that what it removed is not recorded as already there.
    // The same session string goes to the cleaner below, which passes it on when it applies the
    // journal.
    const Journal journal{session, places.machine, snapshot_webview_registry(places.user)};
    if (auto written = write_in_place(places.data / kJournalFile, journal_json(journal), notices); !written) {
        notices.push_back(warning(fill(
            "giornale del registro non scritto ({}): a fine sessione le chiavi di WebView2 restano", {written.error()})));
        // Without a journal of this session the cleaner would have nothing to work from, so it is
        // not started.
        return notices;
    }
    if (auto started = platform::spawn_detached(program, {"--fine-sessione", std::to_string(pid), session},
                                                places.portable_base);
        !started) {
        notices.push_back(warning(fill("processo di pulizia non avviato ({}): il registro si pulisce al prossimo avvio",
                                       {started.error()})));
        // The journal stays on disk, so the next start finds it and applies it in the first step
        // above.
        return notices;
    }
    notices.push_back(info(fill("registro sorvegliato: {} chiavi di WebView2 già presenti",
                                {std::to_string(journal.before.keys.size())})));
    return notices;
}

// Bad input leaves a field at its default instead of failing. "+42" gives parent 42, while "42x",
// "-1" and 4294967296, which is one too large for 32 bits, give none.
CleanerArgs parse_cleaner_args(const std::vector<std::string>& after_flag) {
    CleanerArgs args;
    if (!after_flag.empty()) {
        std::string_view text = after_flag[0];
        if (text.starts_with('+')) text.remove_prefix(1);
        std::uint32_t pid = 0;
        const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), pid);
        const bool digits_only = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
        if (digits_only && err == std::errc{} && end == text.data() + text.size()) args.parent = pid;
    }
    if (after_flag.size() > 1 && is_valid_utf8(after_flag[1])) args.session = after_flag[1];
    return args;
}

void run_cleaner(const CleanupPlaces& places, const CleanerArgs& args, std::chrono::seconds web_limit,
                 std::chrono::milliseconds pause, const HeldCheck& held) {
    // With no readable parent there is no process to wait for, and the work goes straight on to
    // the WebView2 wait.
    if (args.parent) platform::wait_for_process_end(*args.parent);
    // Running out of time here does not stop the clean-up; it only adds a remark to the log line.
    const bool released = wait_webview_released(places.data, web_limit, held);
    std::this_thread::sleep_for(pause);
    auto outcome = clean_registry_from_journal(places, args.session);
    if (!outcome) return;
    if (!released) *outcome += " (WebView2 ancora aperto dopo 60 s)";
    // The logs folder is not made here: without it the line is not written.
    const fs::path log = places.data / "logs" / kCleanLogFile;
    auto opened = platform::open_own_file(log, platform::OwnFileMode::append);
    if (!opened) return;
    const std::string line = fill("sessione {}: {}", {args.session, *outcome}) + "\n";
    // The result is dropped on purpose: this is the last step, and nothing depends on the line
    // being written.
    [[maybe_unused]] const ssize_t n = ::write(opened->file.fd(), line.data(), line.size());
}

}  // namespace norvik::desktop
